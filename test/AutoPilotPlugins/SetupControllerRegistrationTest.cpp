/*
 * Checks that asking the plugin manager for a firmware plugin leaves its setup-page controllers
 * creatable from QML. Each row pairs an autopilot with type names, and the test then has an engine
 * instantiate each name from a one-line document.
 */
#include "FirmwarePlugin.h"
#include "FirmwarePluginManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

// The setup-page controllers each firmware family makes known to QML when
// its plugin is built.
class SetupControllerRegistrationTest : public QObject
{
    Q_OBJECT

private slots:
    void pluginsRegisterTheirControllers_data();
    void pluginsRegisterTheirControllers();
};

void SetupControllerRegistrationTest::pluginsRegisterTheirControllers_data()
{
    QTest::addColumn<int>("autopilot");
    QTest::addColumn<QStringList>("types");

    QTest::newRow("ArduPilot") << int(MAV_AUTOPILOT_ARDUPILOTMEGA)
                               << QStringList{"RadioComponentController", "APMFlightModesComponentController",
                                              "APMAirframeComponentController", "APMSensorsComponentController",
                                              "APMFollowComponentController", "APMSubMotorComponentController"};
    QTest::newRow("PX4") << int(MAV_AUTOPILOT_PX4)
                         << QStringList{"RadioComponentController", "PX4SimpleFlightModesController",
                                        "AirframeComponentController", "SensorsComponentController",
                                        "PowerComponentController"};
}

void SetupControllerRegistrationTest::pluginsRegisterTheirControllers()
{
    QFETCH(int, autopilot);
    QFETCH(QStringList, types);
    // This has to come before the components below are compiled, since building the plugin
    // registers the types. QML registrations are process-wide, so the engine created afterwards
    // sees them.
    QVERIFY(tavApp()->toolbox()->firmwarePluginManager()->firmwarePluginForAutopilot(autopilot, MAV_TYPE_QUADROTOR));
    QQmlEngine engine;

    for (const QString& type : types) {
        QQmlComponent component(&engine);
        // For RadioComponentController the document is the import line followed by
        // "RadioComponentController {}", so compiling resolves the name and create() runs the
        // constructor.
        component.setData(QStringLiteral("import Tavrion.Controllers 1.0\n%1 {}").arg(type).toUtf8(), QUrl());
        const std::unique_ptr<QObject> controller(component.create());
        // create() returns null when the name is unknown or not creatable, and the component's
        // error text then gives the reason.
        QVERIFY2(controller, qPrintable(component.errorString()));
    }
}

TAV_REGISTER_APP_TEST(SetupControllerRegistrationTest)
#include "SetupControllerRegistrationTest.moc"
