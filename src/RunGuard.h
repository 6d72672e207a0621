#pragma once

#include <QString>

#include <vector>

// Keeps a second instance of the program from starting for the same user.
// The signal is a lock on a file in a folder only this user can write, the
// runtime folder, and on one in the temporary folder, which every start
// finds: only the process that took a lock can let it go, and the kernel
// lets it go when that process dies, however it dies. Only a live instance
// stops a start: a lock that cannot be had for any other reason lets the
// start go on unguarded, so that no other user and no odd temporary folder
// can keep the program shut.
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
    // A folder, or a lock file in it: open, or -1 with the reason in failure.
    // A lock file that is not there and not to be made is neither:
    // descriptor -1 and no failure.
    struct Opened {
        int descriptor = -1;
        QString path;
        QString failure;
    };

    // The folders the lock is kept in, each open: the runtime folder when it
    // is what it must be, and the temporary folder.
    std::vector<Opened> _openFolders() const;
    // Closes the folder.
    Opened _openLockFile(const Opened& folder, int createFlag) const;

    const QString _lockFileName;
    QString _problem;
    // The open files that carry this process's locks, with their paths for
    // the log of their release; none while it holds none.
    std::vector<Opened> _lockFiles;
};
