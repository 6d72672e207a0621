#pragma once

#include <QString>

// Keeps a second instance of the program from starting for the same user.
// The signal is a lock on a file in a folder only this user can write: only
// the process that took it can let it go, and the kernel lets it go when that
// process dies, however it dies. Only a live instance stops a start: a lock
// that cannot be had for any other reason lets the start go on unguarded, so
// that no other user and no odd temporary folder can keep the program shut.
class RunGuard
{
public:
    enum class Start {
        // This process holds the lock.
        Guarded,
        // A live instance holds it.
        Refused,
        // The lock could not be had: problem() tells why.
        Unguarded,
    };

    explicit RunGuard(const QString& key);
    ~RunGuard();

    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;

    static QString hashKey(const QString& key, const QString& suffix);

    bool anotherInstanceRunning() const;
    Start acquire();
    void release();
    // Why the last acquire went on unguarded: the path and the system's
    // reason. Empty otherwise.
    QString problem() const { return _problem; }

private:
    // The lock file, open and checked to be this user's own, or -1 with the
    // reason in failure. A file that is not there and not to be made is
    // neither: descriptor -1 and no failure.
    struct LockFile {
        int descriptor = -1;
        QString path;
        QString failure;
    };

    LockFile _openLockFile(int createFlag) const;
    int _openFolder(QString& path, QString& failure) const;

    const QString _lockFileName;
    // The file whose lock this process holds, for the log of its release.
    QString _lockFilePath;
    QString _problem;
    // The open file that carries this process's lock, -1 while it holds none.
    int _lockFile = -1;
};
