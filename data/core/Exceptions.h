#pragma once
// Every failure type of the program, in one place. A failure is an exception carrying a
// message text: it ends the handler that raised it and reaches the application error box
// (controls/Application).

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

// Failures of the data layer that its callers tell apart.

// A result that the dataset cannot take (a requested column missing, a value that does
// not fit its column). The dataset reports it under its own name.
class ELoadRefused : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// The link died before the command's first statement left the client: nothing reached
// the server, so the worker may reconnect and run the command once more.
class ELinkLostBeforeSend : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// The command ended without the server's answer (the deadline, the user's cancel, or the
// link died); the engine that threw it is closed already, and its transaction with it.
class ENoAnswer : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};

// An update or delete that did not find exactly its row (nothing was changed): none
// matched its row condition, or more than one did.
class ERowNotLocated : public EDatabaseError
{
public:
    ERowNotLocated(QString message, bool noneMatched = true)
        : EDatabaseError(std::move(message)), m_noneMatched(noneMatched)
    {
    }
    bool noneMatched() const { return m_noneMatched; }

private:
    bool m_noneMatched;
};

// The answer to a write's COMMIT never came (the link died, the deadline passed or the
// user cancelled after COMMIT was sent): whether the server stored the write is unknown.
// Its message is unconfirmedWriteMessage().
class EUnconfirmedWrite : public EDatabaseError
{
public:
    using EDatabaseError::EDatabaseError;
};
