// A deliberate leak in a slot called by Qt's event loop. The sanitizer build runs this
// program and expects LeakSanitizer to report it: a suppression broad enough to hide a
// leak whose allocation stack passes through Qt's frames (as every slot's does) would
// also hide our own leaks, and this check then fails.

#include <QCoreApplication>
#include <QTimer>
#include <cstring>

namespace
{

char *volatile lastBuffer = nullptr;

void leakABuffer()
{
    char *buffer = new char[248];
    std::memset(buffer, 1, 248);
    lastBuffer = buffer;
    lastBuffer = nullptr; // nothing refers to it any more
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTimer::singleShot(0, &application, [] {
        leakABuffer();
        QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
