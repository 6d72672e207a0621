#include "RunGuard.h"

#include "TavLoggingCategory.h"

#include <QCryptographicHash>

TAV_LOGGING_CATEGORY(RunGuardLog, "RunGuardLog")

RunGuard::RunGuard(const QString& key)
    : _key(key)
    , _lockKey(hashKey(key, QStringLiteral("_memLockKey")))
    , _sharedMemoryKey(hashKey(key, QStringLiteral("_sharedmemKey")))
    , _sharedMemory(_sharedMemoryKey)
    , _lock(_lockKey, 1)
{
    _lock.acquire();
    _dropUnheldSegment();
    _lock.release();
}

RunGuard::~RunGuard()
{
    release();
}

QString RunGuard::hashKey(const QString& key, const QString& suffix)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(key.toUtf8());
    hash.addData(suffix.toUtf8());
    return QString::fromLatin1(hash.result().toHex());
}

bool RunGuard::anotherInstanceRunning()
{
    if (_sharedMemory.isAttached()) {
        return false;
    }
    _lock.acquire();
    const bool isRunning = !_dropUnheldSegment();
    _lock.release();
    return isRunning;
}

bool RunGuard::acquire()
{
    // Decided by the creation alone, in one locked step: in a new temporary
    // folder the key file, and with it the key, exists only from the creation
    // on, so a check made before it meets nothing.
    _lock.acquire();
    const bool created = _createSegment();
    _lock.release();
    if (!created) {
        release();
        return false;
    }
    return true;
}

void RunGuard::release()
{
    _lock.acquire();
    if (_sharedMemory.isAttached()) {
        _sharedMemory.detach();
    }
    _lock.release();
}

// Segments outlive their processes: an instance that died leaves its segment
// with no attachment, and Qt removes a segment when its last attachment
// detaches. Attaching and detaching once therefore drops such a segment and
// leaves one that a live instance holds. Answers whether no segment is left.
// Called with the lock held.
bool RunGuard::_dropUnheldSegment() const
{
    {
        QSharedMemory segment(_sharedMemoryKey);
        segment.attach();
    }
    QSharedMemory segment(_sharedMemoryKey);
    if (segment.attach()) {
        return false;
    }
    return segment.error() == QSharedMemory::NotFound;
}

// Qt keys the segment by ftok() of a key file in the temporary folder, which
// takes only the low 16 bits of the file's inode. A key file made here can so
// get the key of a segment that an instance which died left under an older
// key file; only a live holder refuses the start. Called with the lock held.
bool RunGuard::_createSegment()
{
    for (int drops = 0; !_sharedMemory.create(_segmentSize); ++drops) {
        if (_sharedMemory.error() != QSharedMemory::AlreadyExists || drops == _maxStaleSegmentDrops ||
            !_dropUnheldSegment()) {
            qCWarning(RunGuardLog) << "Single-instance segment not created on" << _sharedMemory.nativeKey()
                                   << _sharedMemory.errorString();
            return false;
        }
    }
    return true;
}
