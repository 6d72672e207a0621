#pragma once

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

// Keeps a second instance of the program from starting for the same user.
// The existence of a small shared-memory segment is the signal; a system
// semaphore serialises the attach/create/detach steps between processes.
class RunGuard
{
public:
    explicit RunGuard(const QString& key);
    ~RunGuard();

    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    static QString hashKey(const QString& key, const QString& suffix);

    bool anotherInstanceRunning();
    bool acquire();
    void release();

private:
    bool _dropUnheldSegment() const;
    bool _createSegment();

    static constexpr int _segmentSize = 8;
    // Each drop makes Qt remove the key file, and the next one can land on
    // an inode of yet another dead instance's key file.
    static constexpr int _maxStaleSegmentDrops = 8;

    const QString _key;
    const QString _lockKey;
    const QString _sharedMemoryKey;
    QSharedMemory _sharedMemory;
    QSystemSemaphore _lock;
};
