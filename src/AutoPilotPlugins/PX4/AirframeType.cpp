/*
 * Builds a type's list of airframes as objects that QML can read.
 */
#include "AirframeType.h"

#include "Airframe.h"

AirframeType::AirframeType(const QString& name, const QString& imageResource, QObject* parent)
    : QObject(parent)
    , _name(name)
    , _imageResource(imageResource)
{
}

Airframe* AirframeType::addAirframe(const QString& name, int autostartId)
{
    auto* airframe = new Airframe(name, autostartId, this);
    // The variant holds only the pointer; the airframe's lifetime follows its parent, this type.
    _airframes.append(QVariant::fromValue(airframe));
    return airframe;
}
