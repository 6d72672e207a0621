#include "RunGuard.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

// A second process for the single-instance tests.
//   RunGuardProbe <key> try    prints "acquired" or "refused" and exits
//   RunGuardProbe <key> hold   acquires, prints "holding", waits for stdin to close
//   RunGuardProbe <key> crash  acquires, prints "holding" and aborts without releasing
int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <key> try|hold|crash\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    RunGuard guard(QString::fromLocal8Bit(argv[1]));
    const QByteArray mode(argv[2]);
    const bool acquired = guard.acquire();

    QTextStream out(stdout);
    if (mode == "try" || !acquired) {
        out << (acquired ? "acquired" : "refused") << Qt::endl;
        return acquired ? 0 : 1;
    }
    out << "holding" << Qt::endl;
    if (mode == "crash") {
        std::abort();
    }
    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    input.readAll();
    return 0;
}
