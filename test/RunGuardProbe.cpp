#include "RunGuard.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

// One start per line on stdin, each in the temporary folder that the line
// names: the guard made, acquired and let go as the program's own is.
int startRounds(const QString& key, QFile& input, QTextStream& out)
{
    for (QByteArray folder = input.readLine().trimmed(); !folder.isEmpty(); folder = input.readLine().trimmed()) {
        qputenv("TMPDIR", folder);
        {
            RunGuard guard(key);
            const bool acquired = guard.acquire();
            out << (acquired ? "holding" : "refused") << Qt::endl;
            if (acquired) {
                input.readLine();
            }
        }
        out << "ended" << Qt::endl;
    }
    return 0;
}

} // namespace

// A second process for the single-instance tests.
//   RunGuardProbe <key> try     prints "acquired" or "refused" and exits
//   RunGuardProbe <key> hold    acquires, prints "holding", waits for stdin to close
//   RunGuardProbe <key> crash   acquires, prints "holding" and aborts without releasing
//   RunGuardProbe <key> rounds  for each line naming a temporary folder, makes a
//                               guard there and prints "holding" or "refused";
//                               a refused guard ends at once, a holding one
//                               at the next line; each end prints "ended"
int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <key> try|hold|crash|rounds\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    const QString key = QString::fromLocal8Bit(argv[1]);
    const QByteArray mode(argv[2]);
    QTextStream out(stdout);
    // Unbuffered, so that a line is read as soon as it comes, not once a
    // whole buffer is full.
    QFile input;
    input.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered);
    if (mode == "rounds") {
        return startRounds(key, input, out);
    }

    RunGuard guard(key);
    const bool acquired = guard.acquire();
    if (mode == "try" || !acquired) {
        out << (acquired ? "acquired" : "refused") << Qt::endl;
        return acquired ? 0 : 1;
    }
    out << "holding" << Qt::endl;
    if (mode == "crash") {
        std::abort();
    }
    input.readAll();
    return 0;
}
