#pragma once

#include <QtGlobal>

class QString;

// Decompresses whole gzip files (firmware images). The input is untrusted, so
// the output is bounded.
namespace TavZlib {

// Far above any firmware image; stops a small file from filling the disk.
constexpr qint64 maxOutputBytes = 256 * 1024 * 1024;

// True when the first gzip member was decoded to its end and written. Data
// after that member is ignored. On a failure the output file is left as it
// was, or not made.
bool inflateGzipFile(const QString& inputFile, const QString& outputFile);

} // namespace TavZlib
