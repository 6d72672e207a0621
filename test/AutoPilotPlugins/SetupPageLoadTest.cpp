#include "ArduPilotSetupVehicle.h"

#include "AutoPilotPlugin.h"
#include "MotorComponent.h"
#include "MultiVehicleManager.h"
#include "SetupPageLoader.h"
#include "SitlParameters.h"
#include "SyslinkComponent.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "Vehicle.h"
#include "VehicleComponent.h"

#include <QFile>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

// QML's TextInput.Password.
constexpr int passwordEchoMode = 2;

// The resource file behind a component's icon path.
QString iconFile(const QString& iconResource)
{
    return QStringLiteral(":") + iconResource;
}

} // namespace

// Every page and icon an ArduPilot or common setup component names is a
// compiled-in resource, and every page loads in a QML engine while the
// vehicle it sets up is connected.
class SetupPageLoadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void namedPagesLoad_data();
    void namedPagesLoad();

private:
    ArduPilotSetupVehicle _vehicle;
    SetupPageLoader _pages;
};

void SetupPageLoadTest::initTestCase()
{
    if (SitlParameters::load(QStringLiteral("Copter")).isEmpty()) {
        QSKIP("Built without the ArduPilot data folder");
    }
}

void SetupPageLoadTest::cleanup()
{
    QVERIFY(_vehicle.close());
}

void SetupPageLoadTest::namedPagesLoad_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<ArduPilotSetupVehicle::Version>("version");

    // Between them every page by type: a copter with its bridge, a boat's
    // unsupported pages and a submarine's own.
    QTest::newRow("copter with Wi-Fi bridge") << int(MAV_TYPE_QUADROTOR) << "Copter" << ArduPilotSetupVehicle::Version{4, 5, 0};
    QTest::newRow("boat") << int(MAV_TYPE_SURFACE_BOAT) << "Rover" << ArduPilotSetupVehicle::Version{4, 5, 0};
    QTest::newRow("submarine") << int(MAV_TYPE_SUBMARINE) << "Sub" << ArduPilotSetupVehicle::Version{4, 5, 0};
    QTest::newRow("helicopter") << int(MAV_TYPE_HELICOPTER) << "Copter" << ArduPilotSetupVehicle::Version{4, 5, 0};
}

void SetupPageLoadTest::namedPagesLoad()
{
    QFETCH(int, vehicleType);
    QFETCH(QString, kind);
    QFETCH(ArduPilotSetupVehicle::Version, version);

    QVERIFY(_vehicle.connect(static_cast<MAV_TYPE>(vehicleType), kind, version, {}, vehicleType == MAV_TYPE_QUADROTOR));
    Vehicle* vehicle = _vehicle.vehicle();
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), vehicle,
                              TavTestWaits::arrivalMs);
    AutoPilotPlugin* plugin = vehicle->autopilotPlugin();

    QList<VehicleComponent*> components;
    for (const QVariant& entry : plugin->vehicleComponents()) {
        components.append(qobject_cast<VehicleComponent*>(entry.value<QObject*>()));
    }
    // The common components the PX4 plugin will offer.
    components.append(new SyslinkComponent(vehicle, plugin, plugin));
    components.append(new MotorComponent(vehicle, plugin, plugin));

    QSet<QUrl> pages;
    for (VehicleComponent* component : qAsConst(components)) {
        QVERIFY2(QFile::exists(iconFile(component->iconResource())), qPrintable(component->iconResource()));
        for (const QUrl& page : {component->setupSource(), component->summaryQmlSource()}) {
            if (!page.isEmpty()) {
                QCOMPARE(page.scheme(), QStringLiteral("qrc"));
                pages.insert(page);
            }
        }
    }
    for (const QUrl& page : qAsConst(pages)) {
        const std::unique_ptr<QObject> item = _pages.load(page);
        QVERIFY2(item, qPrintable(page.toString()));
        // The Wi-Fi page never shows a password in clear.
        if (page == QUrl(QStringLiteral("qrc:/qml/ESP8266Component.qml"))) {
            for (const char* field : {"wifiPasswordField", "wifiPasswordStaField"}) {
                QObject* input = item->findChild<QObject*>(QLatin1String(field));
                QVERIFY2(input, field);
                QCOMPARE(input->property("echoMode").toInt(), passwordEchoMode);
            }
        }
    }
    QCOMPARE(pages.contains(QUrl(QStringLiteral("qrc:/qml/ESP8266Component.qml"))),
             vehicleType == MAV_TYPE_QUADROTOR);
}

TAV_REGISTER_APP_TEST(SetupPageLoadTest)
#include "SetupPageLoadTest.moc"
