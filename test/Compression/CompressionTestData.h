#pragma once

#include <QByteArray>
#include <QString>

#include <lzma.h>

// Compressed fixtures made in the test with liblzma and zlib, so no tool or
// stored file is needed.
namespace CompressionTestData {

// Incompressible but reproducible bytes.
QByteArray pseudoRandomBytes(int size);

QByteArray xzCompress(const QByteArray& data, lzma_check check = LZMA_CHECK_CRC64);
// An xz stream of that many zero bytes, encoded without holding them.
QByteArray xzOfZeros(qint64 size);

// windowBits as for deflateInit2.
constexpr int gzipWindowBits = 31;
constexpr int zlibWindowBits = 15;
QByteArray deflateCompress(const QByteArray& data, int windowBits, int level = 6);
QByteArray gzipOfZeros(qint64 size);

bool writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);

} // namespace CompressionTestData
