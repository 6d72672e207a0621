#pragma once

#include <QByteArray>
#include <QString>

// Firmware files as the firmware servers deliver them, made by the tests.
namespace FirmwareTestFiles {

// Bytes that show where each one came from, so a shifted or cut copy is seen.
QByteArray pattern(int size, int seed = 0);

// One Intel-hex record line with its checksum, off by checksumError.
QByteArray ihxRecord(int type, quint16 address, const QByteArray& data, int checksumError = 0);
QByteArray ihxEnd();

// A ".px4" or ".apj" file holding the image for the board.
QByteArray px4Image(const QByteArray& image, quint32 boardId);

// Writes the file and returns its path; stops the test run when it cannot.
QString write(const QString& path, const QByteArray& content);

} // namespace FirmwareTestFiles
