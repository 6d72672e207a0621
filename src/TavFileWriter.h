#pragma once

#include <QString>

#include <functional>

class QByteArray;
class QFileDevice;
class QIODevice;

// The one way a whole file is written. The new bytes go to a temporary file
// beside the target, which replaces the target only once every byte has
// reached the disk; on any failure the earlier file stays exactly as it was
// and no temporary file is left behind.
//
// QSaveFile alone is not enough: it buffers what is written, and a full disk
// is met only by the flush inside commit(), whose failure commit() does not
// count; a write cut short by a full disk returns a short count without an
// error. Either way it renamed a cut file over the earlier one and reported
// success.
class TavFileWriter
{
public:
    // The writer puts the file's whole content into the device before it
    // returns; a stream it writes through must be flushed or destroyed by then.
    using Writer = std::function<void(QIODevice&)>;

    // On failure, errorString holds the system's reason ("No space left on
    // device", "File too large", "Permission denied", ...). Where opened is
    // given, it tells whether the file could be opened, for a caller that
    // words a refused open and a failed write differently.
    static bool write(const QString& path, const Writer& writer, QString& errorString, bool* opened = nullptr);
    static bool write(const QString& path, const QByteArray& bytes, QString& errorString, bool* opened = nullptr);
    // The whole content of a file the program holds in memory at once (a
    // settings or cache file), written to the target as above. A new target
    // takes the source's permissions: a copy of a private file stays private.
    static bool copy(const QString& source, const QString& target, QString& errorString);
    // Every byte into a file another writer opened and renames (the
    // QSaveFile that QSettings hands its format), on the disk before this
    // returns: the other writer renames only after a success.
    static bool writeSynced(QFileDevice& file, const QByteArray& bytes, QString& errorString);

    // How written bytes are made to reach the disk: fsync, unless a test
    // makes the disk refuse them.
    static int (*syncCall)(int fd);
};
