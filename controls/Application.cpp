#include "Application.h"

#include "CommandWaitIndicator.h"
#include "ModalMessageBox.h"
#include "SysUtils.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdio>
#include <dlfcn.h>
#include <system_error>

TApplication *Application = nullptr;

namespace
{

const QStringList bundledFontFiles = {QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"),
                                      QStringLiteral("/usr/share/wine/fonts/tahomabd.ttf")};

// The message of a failure that is not one of the standard exceptions.
QString unknownFailureText()
{
    return QCoreApplication::translate("TApplication", "Unknown failure");
}

QString messageOf(const std::exception &failure)
{
    if (const auto *own = dynamic_cast<const Exception *>(&failure))
        return own->Message();
    return QString::fromUtf8(failure.what());
}

// The innermost non-empty message of `failure` and the failures nested in it; the
// failure's own message when none inside has one.
QString innermostMessage(const std::exception_ptr &failure)
{
    QString own;
    std::exception_ptr inner;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        own = messageOf(e);
        if (const auto *nested = dynamic_cast<const std::nested_exception *>(&e))
            inner = nested->nested_ptr();
    } catch (const std::nested_exception &nested) {
        own = unknownFailureText();
        inner = nested.nested_ptr();
    } catch (...) {
        own = unknownFailureText();
    }
    if (inner) {
        const QString innerText = innermostMessage(inner);
        if (!innerText.isEmpty())
            return innerText;
    }
    return own;
}

// A message ending in a character that sorts after "." gets a full stop.
QString withFullStop(QString text)
{
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += u'.';
    return text;
}

// The cut is made at a line's end where one is near, never inside a surrogate pair.
QString cutText(const QString &text)
{
    qsizetype end = std::min(text.size(), boxTextCharacters);
    qsizetype lineEnd = -1;
    for (int line = 0; line < boxTextLines; ++line) {
        lineEnd = text.indexOf(QLatin1Char('\n'), lineEnd + 1);
        if (lineEnd < 0 || lineEnd >= end)
            break;
        if (line == boxTextLines - 1)
            end = lineEnd;
    }
    if (end < text.size() && end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

void showErrorBox(const QString &text)
{
    MessageBoxRequest request;
    request.icon = QMessageBox::Critical;
    request.caption = applicationTitle();
    request.text = text;
    request.buttons = QMessageBox::Ok;
    request.defaultButton = QMessageBox::Ok;
    request.escapeButton = QMessageBox::Ok;
    execModalMessageBox(request);
}

// fontconfig reads its configuration (dozens of XML files) the first time a font is
// needed, which takes milliseconds. Qt's font database on Linux loads fontconfig, so the
// library is already in the process: reading the configuration on another thread while
// QApplication starts takes that time off the way to the first paint. fontconfig is
// thread-safe and keeps the first configuration that is complete. Without fontconfig
// (another platform) there is nothing to read and no thread starts.
void readFontConfiguration()
{
    void *library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return;
    using FcInitFunction = int (*)();
    if (const auto init = reinterpret_cast<FcInitFunction>(dlsym(library, "FcInit")))
        init();
    dlclose(library);
}

std::jthread startFontConfigReader()
{
    try {
        return std::jthread(readFontConfiguration);
    } catch (const std::system_error &) {
        return std::jthread(); // no thread to spare: Qt reads the configuration when needed
    }
}

void loadBundledFonts()
{
    for (const QString &file : bundledFontFiles)
        if (QFile::exists(file))
            QFontDatabase::addApplicationFont(file);
}

void centreOnScreen(QWidget *form)
{
    const QScreen *screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize frame = form->frameGeometry().size().expandedTo(form->size());
    form->move(area.x() + (area.width() - frame.width()) / 2,
               area.y() + (area.height() - frame.height()) / 2);
}

} // namespace

QString applicationTitleFor(const QString &executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

QString applicationTitle()
{
    if (!QCoreApplication::instance())
        return QString();
    const QString path = QCoreApplication::applicationFilePath();
    if (!path.isEmpty())
        return applicationTitleFor(path);
    const QStringList arguments = QCoreApplication::arguments();
    return arguments.isEmpty() ? QString() : applicationTitleFor(arguments.first());
}

bool isSilentStop(std::exception_ptr failure)
{
    if (!failure)
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort &) {
        return true;
    } catch (...) {
        return false;
    }
}

QString errorBoxText(std::exception_ptr failure)
{
    if (!failure || isSilentStop(failure))
        return QString();
    return withFullStop(innermostMessage(failure));
}

QString errorBoxShownText(const QString &text)
{
    const QString shown = cutText(text);
    if (shown.size() == text.size())
        return text;
    return shown + QCoreApplication::translate(
                       "TApplication",
                       "\n\n[...] The message is longer (%1 characters); the whole of it is on "
                       "standard error.")
                       .arg(text.size());
}

void HandleException(std::exception_ptr failure) noexcept
{
    try {
        if (!failure || isSilentStop(failure))
            return;
        const QString text = errorBoxText(failure);
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            const QString shown = errorBoxShownText(text);
            if (shown != text)
                std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            showErrorBox(shown);
        } else
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    } catch (...) {
        // Nothing may leave the error box: the failure has been reported as far as it can be.
    }
}

TApplication::TApplication(int &argc, char **argv)
    : m_fontConfigReader(startFontConfigReader()), m_app(argc, argv)
{
    Application = this;
    QApplication::setQuitOnLastWindowClosed(true);
    installCommandWaitIndicator();
    if (m_fontConfigReader.joinable())
        m_fontConfigReader.join();
    loadBundledFonts();
}

TApplication::~TApplication()
{
    destroyMainForm();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Initialize() {}

int TApplication::Run()
{
    if (m_mainForm && !m_terminated) {
        centreOnScreen(m_mainForm);
        m_mainForm->show();
        QApplication::exec();
    }
    destroyMainForm();
    return 0;
}

void TApplication::Terminate()
{
    m_terminated = true;
    QCoreApplication::quit();
}

void TApplication::destroyMainForm()
{
    QWidget *form = m_mainForm;
    m_mainForm = nullptr;
    if (m_clearMainFormReference)
        m_clearMainFormReference();
    m_clearMainFormReference = nullptr;
    delete form;
}
