#pragma once

#include <QString>

// Keeps a second instance of the program from starting for the same user.
// The signal is a lock on a file in the temporary folder: only the process
// that took it can let it go, and the kernel lets it go when that process
// dies, however it dies.
class RunGuard
{
public:
    explicit RunGuard(const QString& key);
    ~RunGuard();

    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    static QString hashKey(const QString& key, const QString& suffix);

    bool anotherInstanceRunning() const;
    bool acquire();
    void release();

private:
    int _openLockFile(int flags) const;

    const QString _lockFilePath;
    // The open file that carries this process's lock, -1 while it holds none.
    int _lockFile = -1;
};
