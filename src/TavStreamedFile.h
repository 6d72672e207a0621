#pragma once

#include <QString>

#include <functional>

class QFileDevice;

// A file written piece by piece as its data arrives (a log, a download, a
// copy), which no temporary file can stand in for. Its end is checked as a
// whole file's is: every byte Qt or the system still holds must reach the
// disk before the file counts as written.
//
// Qt hides the reason of a write that a full disk cut short ("Unknown
// error"): the rest is tried once more, which meets the refusal itself and
// gives the system's reason ("No space left on device", "File too large").
class TavStreamedFile
{
public:
    // Pushes what Qt buffers to the system. On failure, errorString holds the
    // system's reason.
    static bool flush(QFileDevice& file, QString& errorString);
    // Writes every byte, or fails with the system's reason.
    static bool write(QFileDevice& file, const char* data, qint64 size, QString& errorString);
    // The system's reason why a write into the file, or a seek that pushed
    // buffered bytes to the system, just failed.
    static QString writeError(QFileDevice& file);
    // Flushes, has the system put every byte on the disk and closes the file,
    // which is closed also when this fails.
    static bool finish(QFileDevice& file, QString& errorString);
    // Copies a file, with its permissions, to a path where no entry stands,
    // not even a dangling link. The copy is made under a hidden name beside
    // the target, private while it is made, and takes the target's name only
    // once whole on the disk: a copy cut short, by a full disk or by the
    // process ending, never stands under that name.
    static bool copy(const QString& from, const QString& to, QString& errorString);
    // Gives a file a new name where no entry stands, not even a dangling link;
    // an entry that comes there meanwhile is never replaced.
    static bool rename(const QString& from, const QString& to, QString& errorString);
    // Whether any entry stands at the path, a dangling link too.
    static bool nameTaken(const QString& path);
    // Removes what copies that ended part way left in the folder: only
    // regular files under the hidden names copy() gives to targets whose names
    // isTargetName accepts.
    static void removeUnfinishedCopies(const QString& folder, const std::function<bool(const QString&)>& isTargetName);
};
