/*
 * Keeps the messages of one system in name order with one of them selected. append takes in a new
 * message, sorts the list again and notes the component; append and setSelected both keep the
 * index in _selected and the message's own selected flag on the same message. A message is looked
 * up by id and component together, since two components may send the same id.
 */
#include "TavMAVLinkSystem.h"

#include "TavMAVLinkMessage.h"

#include <algorithm>

TavMAVLinkSystem::TavMAVLinkSystem(QObject* parent, quint8 id)
    : QObject(parent)
    , _id(id)
    , _messages(this)
{
}

TavMAVLinkMessage* TavMAVLinkSystem::findMessage(uint32_t id, uint8_t componentId) const
{
    for (int i = 0; i < _messages.count(); ++i) {
        auto* message = _messages.value<TavMAVLinkMessage>(i);
        if (message->id() == id && message->cid() == componentId) {
            return message;
        }
    }
    return nullptr;
}

void TavMAVLinkSystem::append(TavMAVLinkMessage* message)
{
    TavMAVLinkMessage* selectedMessage = nullptr;
    if (_messages.count() > 0) {
        // Sorting can move the selected message, so it is remembered by pointer and its new index
        // looked up afterwards: with B selected at 0, adding A puts A at 0 and moves _selected to
        // 1.
        selectedMessage = _messages.value<TavMAVLinkMessage>(_selected);
    } else {
        message->setSelected(true);
    }

    QList<QObject*> sorted;
    for (int i = 0; i < _messages.count(); ++i) {
        sorted.append(_messages.get(i));
    }
    sorted.append(message);
    // Stable, so messages of equal name from different components keep their order of arrival.
    std::stable_sort(sorted.begin(), sorted.end(), [](const QObject* a, const QObject* b) {
        return static_cast<const TavMAVLinkMessage*>(a)->name() < static_cast<const TavMAVLinkMessage*>(b)->name();
    });
    _messages.replaceList(sorted);

    _addComponent(static_cast<int>(message->cid()));

    if (selectedMessage) {
        _selected = _messages.indexOf(selectedMessage);
        emit selectedChanged();
    }
}

void TavMAVLinkSystem::_addComponent(int componentId)
{
    // The names list has "Comp All" in front, so entry i of _compIDs belongs to entry i + 1 of
    // _compIDsStr.
    if (_compIDsStr.isEmpty()) {
        _compIDsStr.append(tr("Comp All"));
    }
    if (_compIDs.contains(componentId)) {
        return;
    }
    _compIDs.append(componentId);
    _compIDsStr.append(tr("Comp %1").arg(componentId));
    emit compIDsChanged();
}

void TavMAVLinkSystem::setSelected(int index)
{
    if (index < 0 || index >= _messages.count()) {
        return;
    }
    _selected = index;
    emit selectedChanged();
    for (int i = 0; i < _messages.count(); ++i) {
        _messages.value<TavMAVLinkMessage>(i)->setSelected(i == index);
    }
}

void TavMAVLinkSystem::deleteMessages()
{
    _messages.deleteAllAndClear();
    _selected = 0;
    emit selectedChanged();
}
