#include "TavStreamedFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <sys/resource.h>

// A copy that ends part way because its process is killed, as when the
// program ends during the copy of a telemetry log.
//   TavStreamedFileCopyProbe <from> <to> <bytes>
// copies with no file of the process allowed to grow past the size given:
// the system kills the process (SIGXFSZ) at the write that would pass it.
// Exits 0 when the copy is done, 1 when it failed, 2 on wrong arguments.
int main(int argc, char* argv[])
{
    if (argc != 4) {
        return 2;
    }
    bool ok = false;
    const qlonglong bytes = QByteArray(argv[3]).toLongLong(&ok);
    if (!ok || bytes < 0) {
        return 2;
    }
    // The kill leaves no core file behind in the test's folders.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    rlimit fileSize{};
    ::getrlimit(RLIMIT_FSIZE, &fileSize);
    fileSize.rlim_cur = static_cast<rlim_t>(bytes);
    if (::setrlimit(RLIMIT_FSIZE, &fileSize) != 0) {
        return 2;
    }
    std::signal(SIGXFSZ, SIG_DFL);
    QString errorString;
    return TavStreamedFile::copy(QFile::decodeName(argv[1]), QFile::decodeName(argv[2]), errorString) ? 0 : 1;
}
