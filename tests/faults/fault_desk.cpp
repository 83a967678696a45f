// A desk for the fault tests, run as its own process against the settings in its
// environment (CADASTRO_*), driving the real record form:
//
//   fault_desk burst     saves new rows one after another, for ever: "&Novo", a code,
//                        "&Gravar"; each id is written to standard output (unbuffered) as
//                        soon as its success notice has been shown. Stops at the first
//                        failure, with its message on standard error and status 1.
//   fault_desk session   creates the form, then "&Novo", "&Gravar" and "&Atualizar"; writes
//                        every dialog it was shown to standard output and ends.
//   fault_desk given-up  creates the form, writes "ready" and waits for a line on standard
//                        input (the test freezes the server meanwhile); presses
//                        "&Atualizar", whose command is given up, and writes the dialogs it
//                        was shown. Then it ends its QApplication, writes "ended", waits for
//                        a line on standard input (the test thaws the server: the driver
//                        given up on comes back meanwhile) and returns 0 from main.

#include "DBEdit.h"
#include "FormDriver.h"
#include "U_Cadastro.h"

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <memory>

namespace
{

const QString saved = QStringLiteral("notice: Registro salvo com sucesso!");

void printLines(const QStringList &lines, std::FILE *to)
{
    for (const QString &line : lines)
        std::fprintf(to, "%s\n", line.toUtf8().constData());
    std::fflush(to);
}

int burst(TFrm_cadastro &form, DialogAnswerer &dialogs)
{
    dialogs.takeSeen();
    for (int code = 1;; ++code) {
        click(form.bt_novo);
        QTest::keyClicks(form.db_cod, QString::number(code));
        const QString id = form.id->text();
        click(form.bt_gravar);
        const QStringList seen = dialogs.takeSeen();
        if (seen != QStringList{saved}) {
            printLines(seen, stderr);
            return 1;
        }
        std::printf("%s\n", id.toUtf8().constData());
        std::fflush(stdout);
    }
}

int session(TFrm_cadastro &form, DialogAnswerer &dialogs)
{
    click(form.bt_novo);
    QTest::keyClicks(form.db_cod, QStringLiteral("7"));
    click(form.bt_gravar);
    click(form.bt_atualizar);
    QTest::qWait(50);
    printLines(dialogs.takeSeen(), stdout);
    return 0;
}

void waitForInputLine()
{
    char line[64];
    if (!std::fgets(line, sizeof line, stdin))
        std::fprintf(stderr, "standard input ended\n");
}

int givenUp(TFrm_cadastro &form, DialogAnswerer &dialogs)
{
    click(form.bt_novo); // opens the register
    click(form.bt_cancelar);
    dialogs.takeSeen();
    std::printf("ready\n");
    waitForInputLine();
    click(form.bt_atualizar);
    QTest::qWait(50);
    printLines(dialogs.takeSeen(), stdout);
    return 0;
}

int runDesk(const QString &mode)
{
    DialogAnswerer dialogs;
    auto form = std::make_unique<TFrm_cadastro>();
    Frm_cadastro = form.get();
    form->show();
    if (!QTest::qWaitForWindowActive(form.get()))
        std::fprintf(stderr, "the record form did not become active\n");
    int status = 0;
    if (mode == QLatin1String("burst"))
        status = burst(*form, dialogs);
    else if (mode == QLatin1String("session"))
        status = session(*form, dialogs);
    else
        status = givenUp(*form, dialogs);
    form.reset();
    Frm_cadastro = nullptr;
    return status;
}

} // namespace

int main(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!QStringList{"burst", "session", "given-up"}.contains(mode)) {
        std::fprintf(stderr, "usage: fault_desk burst|session|given-up\n");
        return 2;
    }
    int status = 0;
    {
        QApplication app(argc, argv);
        status = runDesk(mode);
    }
    if (mode == QLatin1String("given-up")) {
        std::printf("ended\n");
        waitForInputLine();
    }
    return status;
}
