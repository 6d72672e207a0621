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
    static constexpr int _segmentSize = 8;

    const QString _key;
    const QString _lockKey;
    const QString _sharedMemoryKey;
    QSharedMemory _sharedMemory;
    QSystemSemaphore _lock;
};
