#include "TavMAVLinkMessageField.h"

#include "TavMAVLinkMessage.h"

TavMAVLinkMessageField::TavMAVLinkMessageField(TavMAVLinkMessage* parent, const QString& name, const QString& type)
    : QObject(parent)
    , _message(parent)
    , _name(name)
    , _type(type)
{
}

QString TavMAVLinkMessageField::label() const
{
    return _message->name() + QStringLiteral(": ") + _name;
}

void TavMAVLinkMessageField::setSelectable(bool selectable)
{
    if (selectable == _selectable) {
        return;
    }
    _selectable = selectable;
    emit selectableChanged();
}

void TavMAVLinkMessageField::updateValue(const QString& value, double number)
{
    _number = number;
    if (value == _value) {
        return;
    }
    _value = value;
    emit valueChanged();
}
