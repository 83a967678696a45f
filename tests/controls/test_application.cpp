// The application object: the main form's life, the end of the run, the bundled fonts.

#include "Application.h"
#include "Exceptions.h"
#include "ModalAnswer.h"

#include <QFile>
#include <QFontDatabase>
#include <QTest>

namespace
{

class MainForm : public QWidget
{
public:
    explicit MainForm(QWidget *parent) : QWidget(parent) { resize(200, 100); }
    ~MainForm() override { ++destroyed; }
    static int destroyed;
};
int MainForm::destroyed = 0;

MainForm *Frm_main = nullptr;

} // namespace

class ApplicationTest : public QObject
{
    Q_OBJECT
private slots:
    void bundledTahomaIsLoaded();
    void runEndsWhenTheMainFormCloses();
    void terminateEndsTheRunAfterTheHandler();
};

void ApplicationTest::bundledTahomaIsLoaded()
{
    if (!QFile::exists(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf")))
        QSKIP("fonts-wine is not installed");
    QVERIFY(QFontDatabase::families().contains(QStringLiteral("Tahoma")));
}

void ApplicationTest::runEndsWhenTheMainFormCloses()
{
    MainForm::destroyed = 0;
    Application->CreateForm(Frm_main);
    QCOMPARE(Application->MainForm(), Frm_main);

    // A failure while the form is created is shown, and the form still runs afterwards.
    {
        ModalAnswer answer(pressOk);
        HandleException(std::make_exception_ptr(Exception(QStringLiteral("Login failed"))));
        QVERIFY(answer.seen().seen);
    }

    bool shownByRun = false;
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
    TApplication application(argc, argv);
    Application->Initialize();
    ApplicationTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_application.moc"
