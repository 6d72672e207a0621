/*
 * Keeps one destruction watch per owner in a hash and announces only the hash's change between
 * empty and non-empty.
 */
#include "TavSuspension.h"

TavSuspension::TavSuspension(QObject* parent)
    : QObject(parent)
{
}

void TavSuspension::suspend(const QObject* owner)
{
    if (!owner || _owners.contains(owner)) {
        return;
    }
    _owners.insert(owner, connect(owner, &QObject::destroyed, this, [this, owner] { resume(owner); }));
    if (_owners.size() == 1) {
        emit suspendedChanged(true);
    }
}

void TavSuspension::resume(const QObject* owner)
{
    // A destroyed owner comes through here too: its pointer is only a hash key and is not
    // followed.
    const auto entry = _owners.find(owner);
    if (entry == _owners.end()) {
        return;
    }
    disconnect(entry.value());
    _owners.remove(owner);
    if (_owners.isEmpty()) {
        emit suspendedChanged(false);
    }
}
