#pragma once

#include <QObject>
#include <QString>

// One entry of the actions a joystick button can be given.
class AssignableButtonAction : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString action READ action CONSTANT)
    Q_PROPERTY(bool canRepeat READ canRepeat CONSTANT)

public:
    AssignableButtonAction(const QString& action, bool canRepeat, QObject* parent);

    QString action() const { return _action; }
    bool canRepeat() const { return _canRepeat; }

private:
    const QString _action;
    const bool _canRepeat;
};
