/*
 * Stores the name and autostart id that QML reads later.
 */
#include "Airframe.h"

Airframe::Airframe(const QString& name, int autostartId, QObject* parent)
    : QObject(parent)
    , _name(name)
    , _autostartId(autostartId)
{
}
