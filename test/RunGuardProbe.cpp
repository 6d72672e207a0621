#include "RunGuard.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>

namespace {

const char* answer(RunGuard::Start start)
{
    switch (start) {
    case RunGuard::Start::Guarded:
        return "acquired";
    case RunGuard::Start::Refused:
        return "refused";
    case RunGuard::Start::Unguarded:
        return "unguarded";
    }
    return "unknown";
}

// One start per line on stdin, each in the folder that the line names as
// VARIABLE=folder (XDG_RUNTIME_DIR or TMPDIR): the guard made, acquired and
// let go as the program's own is.
int startRounds(const QString& key, QFile& input, QTextStream& out)
{
    for (QByteArray line = input.readLine().trimmed(); !line.isEmpty(); line = input.readLine().trimmed()) {
        const int separator = line.indexOf('=');
        qputenv(line.left(separator).constData(), line.mid(separator + 1));
        {
            RunGuard guard(key);
            const RunGuard::Start start = guard.acquire();
            out << (start == RunGuard::Start::Guarded ? "holding" : answer(start)) << Qt::endl;
            if (start == RunGuard::Start::Guarded) {
                input.readLine();
            }
        }
        out << "ended" << Qt::endl;
    }
    return 0;
}

} // namespace

// A second process for the single-instance tests.
//   RunGuardProbe <key> try     prints "acquired", "refused" or "unguarded" and exits
//   RunGuardProbe <key> hold    acquires, prints "holding", waits for stdin to close
//   RunGuardProbe <key> crash   acquires, prints "holding" and aborts without releasing
//   RunGuardProbe <key> rounds  for each line VARIABLE=folder, makes a guard
//                               with that folder and prints "holding",
//                               "refused" or "unguarded"; a guard not holding
//                               ends at once, a holding one at the next line;
//                               each end prints "ended"
// hold and crash print what try prints when they do not acquire.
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
    const RunGuard::Start start = guard.acquire();
    if (mode == "try" || start != RunGuard::Start::Guarded) {
        out << answer(start) << Qt::endl;
        return start == RunGuard::Start::Refused ? 1 : 0;
    }
    out << "holding" << Qt::endl;
    if (mode == "crash") {
        std::abort();
    }
    input.readAll();
    return 0;
}
