#pragma once

#include "QmlObjectListModel.h"

#include <QList>
#include <QObject>
#include <QStringList>

class TavMAVLinkMessage;

// The inspected messages of one system, sorted by name, and its components.
class TavMAVLinkSystem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(quint8 id READ id CONSTANT)
    Q_PROPERTY(QmlObjectListModel* messages READ messages CONSTANT)
    Q_PROPERTY(QList<int> compIDs READ compIDs NOTIFY compIDsChanged)
    Q_PROPERTY(QStringList compIDsStr READ compIDsStr NOTIFY compIDsChanged)
    Q_PROPERTY(int selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    TavMAVLinkSystem(QObject* parent, quint8 id);

    quint8 id() const { return _id; }
    QmlObjectListModel* messages() { return &_messages; }
    QList<int> compIDs() const { return _compIDs; }
    QStringList compIDsStr() const { return _compIDsStr; }
    int selected() const { return _selected; }

    void setSelected(int index);
    // The message of the id from the component; null when none came yet.
    TavMAVLinkMessage* findMessage(uint32_t id, uint8_t componentId) const;
    void append(TavMAVLinkMessage* message);
    void deleteMessages();

signals:
    void compIDsChanged();
    void selectedChanged();

private:
    void _addComponent(int componentId);

    quint8 _id;
    QmlObjectListModel _messages;
    QList<int> _compIDs;
    QStringList _compIDsStr;
    int _selected = 0;
};
