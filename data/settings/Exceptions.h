#pragma once
// Failures of the program are exceptions carrying a message text. They end the
// handler that raised them and reach the application error box (controls/Application).

#include <QString>
#include <exception>

// Base of every failure the program raises itself.
class Exception : public std::exception
{
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &Message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The silent stop: the application error box drops it without showing anything (Abort(),
// or a save the user chose to leave in editing).
class EAbort : public Exception
{
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

// A failure of the data layer: the dataset's own checks, the driver or the server.
class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
};

// A text that cannot be converted to the value asked for (StrToInt, an integer field).
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};
