#pragma once

#include <QtGlobal>

class QString;

// Decompresses whole .xz files. Vehicles serve their metadata compressed, so
// the input is untrusted: the decoder's memory and the output are bounded.
namespace TavLZMA {

// Every xz preset decodes within this (-9 needs about 65 MiB).
constexpr quint64 memoryLimitBytes = 128 * 1024 * 1024;
// Far above any metadata file; stops a small file from filling the disk.
constexpr qint64 maxOutputBytes = 256 * 1024 * 1024;

// True when the whole xz stream was decoded and written. On a failure the
// output file is left as it was, or not made.
bool inflateLZMAFile(const QString& inputFile, const QString& outputFile);

} // namespace TavLZMA
