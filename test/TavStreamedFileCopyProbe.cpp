#include "TavStreamedFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>

namespace {

// As on a network share or a user-space file system: renames refuse the
// flag that keeps an existing name, and files take no second name.
bool refuseLinksAndExclusiveRenames()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, 0, 4),
        // The flags' low half, on a little-endian machine; plain renames pass.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
#ifdef __NR_link
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_link, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

// A copy that ends part way because its process is killed, as when the
// program ends during the copy of a telemetry log.
//   TavStreamedFileCopyProbe <from> <to> <bytes> [no-links]
// copies with no file of the process allowed to grow past the size given:
// the system kills the process (SIGXFSZ) at the write that would pass it.
// With no-links the copy is made on a file system without hard links or
// exclusive renames.
// Exits 0 when the copy is done, 1 when it failed, 2 on wrong arguments.
int main(int argc, char* argv[])
{
    if (argc != 4 && argc != 5) {
        return 2;
    }
    if (argc == 5 && (QByteArray(argv[4]) != "no-links" || !refuseLinksAndExclusiveRenames())) {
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
