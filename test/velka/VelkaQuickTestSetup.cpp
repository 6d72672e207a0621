/*
 * Exposes the wait bound to QML as a root-context property.
 */
#include "VelkaQuickTestSetup.h"

#include "TavTestWaits.h"

#include <QQmlContext>
#include <QQmlEngine>

// Qt Quick Test invokes this slot by name, so keep it.
void VelkaQuickTestSetup::qmlEngineAvailable(QQmlEngine* engine)
{
    engine->rootContext()->setContextProperty(QStringLiteral("arrivalMs"), TavTestWaits::arrivalMs);
}
