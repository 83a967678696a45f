// The application object: the main form's life, the end of the run, the bundled fonts.

#include "Application.h"
#include "Exceptions.h"
#include "ModalAnswer.h"

#include <QFile>
#include <QFontDatabase>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace
{

// A bare form whose destructor counts destructions, so the tests can tell that ending a run
// deleted the main form exactly once.
class MainForm : public QWidget
{
public:
    explicit MainForm(QWidget *parent) : QWidget(parent) { resize(200, 100); }
    ~MainForm() override { ++destroyed; }
    static int destroyed;
};
// The count is set back to zero at the start of each test that creates a form, because both run
// tests create one in the same process.
int MainForm::destroyed = 0;

// The form pointer handed to CreateForm; the tests expect CreateForm to fill it and the end of a
// run to set it back to nullptr.
MainForm *Frm_main = nullptr;

} // namespace

class ApplicationTest : public QObject
{
    Q_OBJECT
private slots:
    void bundledTahomaIsLoaded();
    void runEndsWhenTheMainFormCloses();
    void terminateEndsTheRunAfterTheHandler();
    void longMessagesAreCutToFitTheScreen_data();
    void longMessagesAreCutToFitTheScreen();
};

// Rows on both sides of the cut: a line of 1 << 20 = 1,048,576 characters and 100,000 short lines
// must be cut, while a short message and one of boxTextCharacters - 1 characters must reach the
// box unchanged.
void ApplicationTest::longMessagesAreCutToFitTheScreen_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("cut");

    QTest::newRow("short") << QStringLiteral("Login failed") << false;
    QTest::newRow("a 1 MB line from a server") << QString(1 << 20, QLatin1Char('x')) << true;
    QString lines;
    for (int i = 0; i < 100000; ++i)
        lines += QStringLiteral("line %1\n").arg(i);
    QTest::newRow("100,000 lines") << lines << true;
    QTest::newRow("just fits") << QString(boxTextCharacters - 1, QLatin1Char('y')) << false;
}

// A server's 1 MB message: the box shows its start and says where the rest is, its OK
// button on the screen; the whole text goes to standard error.
void ApplicationTest::longMessagesAreCutToFitTheScreen()
{
    QFETCH(QString, message);
    QFETCH(bool, cut);

    QTemporaryFile capture;
    QVERIFY(capture.open());
    // Standard error is flushed before it is pointed at the temporary file, so output buffered
    // earlier does not land in the capture; dup keeps the old descriptor so it can be put back
    // afterwards.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    QRect boxFrame;
    QRect okButton;
    // The answer runs inside the box's own modal loop, so the geometry is read while the box is
    // still on screen, before OK closes it.
    ModalAnswer answer([&](QMessageBox *box) {
        boxFrame = box->frameGeometry();
        QAbstractButton *ok = box->button(QMessageBox::Ok);
        okButton = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        pressOk(box);
    });
    HandleException(std::make_exception_ptr(Exception(message)));
    // Flushed again before the descriptor is restored, so everything the handler wrote reaches the
    // capture file.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);

    QVERIFY(answer.seen().seen);
    const QString shown = answer.seen().text;
    const QString expected = errorBoxText(std::make_exception_ptr(Exception(message)));
    // Only an uncut message equals the full errorBoxText; the size and line limits leave room for
    // 100 characters and two lines beyond the cut for the note about standard error.
    QCOMPARE(shown == expected, !cut);
    QVERIFY(shown.size() <= boxTextCharacters + 100);
    QVERIFY(shown.count(QLatin1Char('\n')) <= boxTextLines + 2);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(screen.contains(okButton),
             qPrintable(QStringLiteral("OK at %1,%2").arg(okButton.x()).arg(okButton.y())));
    QVERIFY(boxFrame.height() <= screen.height());
    capture.seek(0);
    const QByteArray written = capture.readAll();
    // A cut message is written to standard error whole, as the full box text plus a newline; an
    // uncut one writes nothing there.
    if (cut) {
        QVERIFY(shown.startsWith(message.left(100)));
        QVERIFY(shown.endsWith(QStringLiteral("characters); the whole of it is on standard error.")));
        QCOMPARE(written, expected.toLocal8Bit() + '\n');
    } else {
        QVERIFY(written.isEmpty());
    }
}

void ApplicationTest::bundledTahomaIsLoaded()
{
    // Skipped rather than failed where the font file is absent, since the family can only be
    // loaded from that file.
    if (!QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf")))
        QSKIP("fonts-wine is not installed");
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Tahoma")));
}

void ApplicationTest::runEndsWhenTheMainFormCloses()
{
    MainForm::destroyed = 0;
    // The first form created becomes the application's main form.
    Application->CreateForm(Frm_main);
    QCOMPARE(Application->MainForm(), Frm_main);

    // A failure while the form is created is shown, and the form still runs afterwards.
    {
        ModalAnswer answer(pressOk);
        HandleException(std::make_exception_ptr(Exception(QStringLiteral("Login failed"))));
        QVERIFY(answer.seen().seen);
    }

    bool shownByRun = false;
    // The single shot fires inside Run's loop, after Run has shown the form; with the form as
    // context the call is dropped if the form is already gone.
    QTimer::singleShot(0, Frm_main, [&] {
        shownByRun = Frm_main->isVisible();
        Frm_main->close();
    });
    QCOMPARE(Application->Run(), 0);
    QVERIFY(shownByRun);
    QCOMPARE(Frm_main, nullptr);
    QCOMPARE(MainForm::destroyed, 1);
}

void ApplicationTest::terminateEndsTheRunAfterTheHandler()
{
    MainForm::destroyed = 0;
    Application->CreateForm(Frm_main);
    bool handlerFinished = false;
    // Terminate is called from inside a handler; the handler must still run to its end, and only
    // then does Run return 0 with the form deleted.
    QTimer::singleShot(0, Frm_main, [&] {
        Application->Terminate();
        handlerFinished = true;
    });
    QCOMPARE(Application->Run(), 0);
    QVERIFY(handlerFinished);
    QCOMPARE(Frm_main, nullptr);
    QCOMPARE(MainForm::destroyed, 1);
}

int main(int argc, char *argv[])
{
    // The application object is built and initialized before any test slot runs, so Application
    // and the bundled fonts exist for all of them.
    TApplication application(argc, argv);
    Application->Initialize();
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_application.moc"
