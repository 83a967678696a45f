// The smallest Qt Widgets program that shows a window: the yardstick for the program's
// start-up. Notes its first paint as "bench-first-paint <ns>" (monotonic clock) and quits.
//
// With the argument "--label" the window also holds one text label, which is the least
// a window that draws text has to do before its first paint (the font configuration,
// the font database and one font engine).

#include "Measure.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>

namespace
{

class FirstPaint : public QObject
{
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && watched->isWidgetType()) {
            m_seen = true;
            std::printf("bench-first-paint %lld\n", static_cast<long long>(measure::nowNs()));
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
        return false;
    }

private:
    bool m_seen = false;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    FirstPaint firstPaint;
    application.installEventFilter(&firstPaint);
    QWidget window;
    window.resize(723, 354);
    window.setWindowTitle(QStringLiteral("minimal"));
    if (argc > 1 && std::strcmp(argv[1], "--label") == 0)
        (new QLabel(QStringLiteral("Cadastro de Companhia Aérea"), &window))->move(10, 10);
    window.show();
    return application.exec();
}
