#include "RunGuard.h"

#include <QCryptographicHash>

RunGuard::RunGuard(const QString& key)
    : _key(key)
    , _lockKey(hashKey(key, QStringLiteral("_memLockKey")))
    , _sharedMemoryKey(hashKey(key, QStringLiteral("_sharedmemKey")))
    , _sharedMemory(_sharedMemoryKey)
    , _lock(_lockKey, 1)
{
    // On systems where segments outlive their processes, attaching and
    // detaching once drops a segment that a crashed owner left behind.
    _lock.acquire();
    {
        QSharedMemory staleSegment(_sharedMemoryKey);
        staleSegment.attach();
    }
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
    const bool isRunning = _sharedMemory.attach();
    if (isRunning) {
        _sharedMemory.detach();
    }
    _lock.release();
    return isRunning;
}

bool RunGuard::acquire()
{
    if (anotherInstanceRunning()) {
        return false;
    }
    _lock.acquire();
    const bool created = _sharedMemory.create(_segmentSize);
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
