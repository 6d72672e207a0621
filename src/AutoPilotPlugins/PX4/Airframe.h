/*
 * Carries a name and an autostart id to QML as read-only properties.
 */
#pragma once

#include <QObject>
#include <QString>

// One airframe of the airframe page's list.
class Airframe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(int autostartId READ autostartId CONSTANT)

public:
    Airframe(const QString& name, int autostartId, QObject* parent);

    QString text() const { return _name; }
    int autostartId() const { return _autostartId; }

private:
    // Const, as the CONSTANT properties above promise QML values that stay the same.
    const QString _name;
    const int _autostartId;
};
