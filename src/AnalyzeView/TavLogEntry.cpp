/*
 * Holds the displayed state of one log; each setter stores its value and then emits the change
 * signal, even when the value is the same, so bindings that read it back see the new one.
 */
#include "TavLogEntry.h"

#include "TavMapEngine.h"

TavLogEntry::TavLogEntry(uint id, QObject* parent)
    : QObject(parent)
    , _id(id)
    , _status(tr("Pending"))
{
}

QString TavLogEntry::sizeStr() const
{
    return TavMapEngine::byteSizeToString(_size);
}

void TavLogEntry::setTime(const QDateTime& time)
{
    _time = time;
    emit timeChanged();
}

void TavLogEntry::setSize(uint size)
{
    _size = size;
    emit sizeChanged();
}

void TavLogEntry::setReceived(bool received)
{
    _received = received;
    emit receivedChanged();
}

void TavLogEntry::setSelected(bool selected)
{
    _selected = selected;
    emit selectedChanged();
}

void TavLogEntry::setStatus(const QString& status)
{
    _status = status;
    emit statusChanged();
}
