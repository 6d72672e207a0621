#pragma once

#include <QtGlobal>

#include <sys/resource.h>

// While it lives, no file of this process grows past the size given, as on a
// full disk: a write beyond it fails with "File too large" instead of raising
// SIGXFSZ. The limit is the whole process's, threads included.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();

    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit _previous{};
    void (*_previousHandler)(int) = nullptr;
};
