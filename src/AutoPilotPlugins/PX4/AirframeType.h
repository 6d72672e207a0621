/*
 * Gives QML one group of airframes with its name and picture. addAirframe() fills the list one
 * airframe at a time.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

class Airframe;

// One airframe type of the airframe page, with its airframes, which it owns.
class AirframeType : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString imageResource READ imageResource CONSTANT)
    Q_PROPERTY(QVariantList airframes READ airframes CONSTANT)

public:
    AirframeType(const QString& name, const QString& imageResource, QObject* parent);

    QString name() const { return _name; }
    QString imageResource() const { return _imageResource; }
    QVariantList airframes() const { return _airframes; }

    // Call it before QML reads airframes: the property is CONSTANT, so later additions raise no
    // signal.
    Airframe* addAirframe(const QString& name, int autostartId);

private:
    const QString _name;
    const QString _imageResource;
    QVariantList _airframes;
};
