// The program's start-up, exactly as its entry point runs it, with one addition: an
// event filter that notes the record form's first paint on standard output
// ("bench-first-paint <ns>", monotonic clock) and then ends the run by closing the form.
// The entry point's command-line step is left out: started without arguments, as from
// the menu, it parses nothing (app/CommandLine.cpp).
//
// With the argument "--load", the register is opened once the form has
// painted (every row of the configured database), and the time at which the form is
// closed is noted as "bench-quit <ns>", so that the caller can time the way out.

#include "ADOQuery.h"
#include "Application.h"
#include "Measure.h"
#include "U_Cadastro.h"

#include <QEvent>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace
{

void note(const char *what)
{
    std::printf("%s %lld\n", what, static_cast<long long>(measure::nowNs()));
    std::fflush(stdout);
}

class FirstPaint : public QObject
{
public:
    explicit FirstPaint(bool loadRegister) : m_loadRegister(loadRegister) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && Frm_cadastro && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == Frm_cadastro) {
            m_seen = true;
            note("bench-first-paint");
            QTimer::singleShot(0, [this] { afterFirstPaint(); });
        }
        return false;
    }

private:
    void afterFirstPaint() const
    {
        if (m_loadRegister) {
            guarded([] { Frm_cadastro->Q_Cadastro->Open(); });
            std::printf("bench-rows %d\n", Frm_cadastro->Q_Cadastro->RecordCount());
        }
        note("bench-quit");
        Frm_cadastro->close();
    }

    bool m_loadRegister;
    bool m_seen = false;
};

} // namespace

int main(int argc, char *argv[])
{
    const bool loadRegister = argc > 1 && std::strcmp(argv[1], "--load") == 0;
    TApplication application(argc, argv);
    FirstPaint firstPaint(loadRegister);
    QCoreApplication::instance()->installEventFilter(&firstPaint);
    Application->Initialize();
    Application->MainFormOnTaskBar = true;
    Application->CreateForm(Frm_cadastro);
    return Application->Run();
}
