/*
 * Lowers the soft file size limit with SIGXFSZ ignored, then undoes both in reverse order, so the
 * signal stays ignored while the low limit holds.
 */
#include "FileSizeLimit.h"

#include <csignal>

FileSizeLimit::FileSizeLimit(qint64 bytes)
    : _previousHandler(std::signal(SIGXFSZ, SIG_IGN))
{
    ::getrlimit(RLIMIT_FSIZE, &_previous);
    rlimit limit = _previous;
    // The hard limit stays as it was, which lets the destructor raise the soft one again.
    limit.rlim_cur = static_cast<rlim_t>(qMax<qint64>(0, bytes));
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit()
{
    ::setrlimit(RLIMIT_FSIZE, &_previous);
    std::signal(SIGXFSZ, _previousHandler);
}
