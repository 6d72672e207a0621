#pragma once

#include <QObject>
#include <QString>

class TavMAVLinkMessage;

// One field of an inspected message: its last value as text.
class TavMAVLinkMessageField : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(QString value READ value NOTIFY valueChanged)
    Q_PROPERTY(bool selectable READ selectable NOTIFY selectableChanged)

public:
    TavMAVLinkMessageField(TavMAVLinkMessage* parent, const QString& name, const QString& type);

    QString name() const { return _name; }
    QString label() const;
    QString type() const { return _type; }
    QString value() const { return _value; }
    bool selectable() const { return _selectable; }
    double number() const { return _number; }

    void setSelectable(bool selectable);
    void updateValue(const QString& value, double number);

signals:
    void valueChanged();
    void selectableChanged();

private:
    TavMAVLinkMessage* _message;
    QString _name;
    QString _type;
    QString _value;
    double _number = 0.0;
    bool _selectable = true;
};
