#pragma once

#include "TavFileWriter.h"

#include <cerrno>
#include <unistd.h>

// While it lives, the whole-file writer's every sync fails, as on a disk
// that took the bytes into its cache and then could not store them.
class RefusedSync
{
public:
    RefusedSync() { TavFileWriter::syncCall = &_refuse; }
    ~RefusedSync() { TavFileWriter::syncCall = &::fsync; }

    RefusedSync(const RefusedSync&) = delete;
    RefusedSync& operator=(const RefusedSync&) = delete;

private:
    static int _refuse(int /*fd*/)
    {
        errno = EIO;
        return -1;
    }
};
