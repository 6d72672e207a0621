/*
 * Connects a simulated PX4 vehicle for each row, collects the setup and summary pages of all its
 * components, and loads each page once through a shared loader. Icons and URL schemes are checked
 * while collecting, before the first page is loaded. The custom power page gets a closer look: it
 * must be among the pages exactly when the row expects it, and its two text fields must show their
 * initial wording. The vehicle stays connected until the row's cleanup.
 */
#include "PX4SetupVehicle.h"

#include "AutoPilotPlugin.h"
#include "MultiVehicleManager.h"
#include "SetupPageLoader.h"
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

using Parameters = QList<SimulatedParameter>;

const QUrl customPowerPage(QStringLiteral("qrc:/qml/CustomPowerComponent.qml"));
constexpr auto px4Parameter = &PX4SetupVehicle::intParameter;

} // namespace

// Every page and icon a PX4 setup component names is a compiled-in
// resource, and every page loads in a QML engine while the vehicle it sets
// up is connected.
class PX4SetupPageLoadTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void namedPagesLoad_data();
    void namedPagesLoad();

private:
    PX4SetupVehicle _px4;
    SetupPageLoader _pages;
};

void PX4SetupPageLoadTest::cleanup()
{
    QVERIFY(_px4.close());
}

void PX4SetupPageLoadTest::namedPagesLoad_data()
{
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<bool>("withBridge");
    QTest::addColumn<Parameters>("parameters");
    // Whether the custom power page is expected; of the rows below, only the one that serves
    // COM_VBAT_EN expects it.
    QTest::addColumn<bool>("alarmFirmware");

    // Between them every page by type: a multirotor with every optional
    // component and the voltage alarm, a plane and a VTOL without either.
    const Parameters optional = {px4Parameter("SYS_AUTOSTART", 4001), px4Parameter("SYS_AUTOCONFIG", 0),
                                 px4Parameter("TRIG_MODE", 0),        px4Parameter("SYS_VEHICLE_RESP", 0),
                                 px4Parameter("SLNK_RADIO_CHAN", 80), px4Parameter("COM_VBAT_EN", 0)};
    QTest::newRow("quadrotor with every component") << int(MAV_TYPE_QUADROTOR) << true << optional << true;
    QTest::newRow("fixed wing") << int(MAV_TYPE_FIXED_WING) << false << Parameters{} << false;
    QTest::newRow("VTOL") << int(MAV_TYPE_VTOL_TILTROTOR) << false << Parameters{} << false;
}

void PX4SetupPageLoadTest::namedPagesLoad()
{
    QFETCH(int, vehicleType);
    QFETCH(bool, withBridge);
    QFETCH(Parameters, parameters);
    QFETCH(bool, alarmFirmware);

    PX4SetupVehicle::Options options;
    options.withBridge = withBridge;
    QVERIFY(_px4.connect(static_cast<MAV_TYPE>(vehicleType), PX4SetupVehicle::stableVersion, parameters, options));
    Vehicle* vehicle = _px4.vehicle();
    // Parameters being ready does not by itself show that the manager has made this vehicle the
    // active one, so the test waits for that before it loads a page.
    QTRY_COMPARE_WITH_TIMEOUT(tavApp()->toolbox()->multiVehicleManager()->activeVehicle(), vehicle,
                              TavTestWaits::arrivalMs);

    // A set, so that a page named by several components, or as both setup and summary, is loaded
    // once.
    QSet<QUrl> pages;
    for (const QVariant& entry : vehicle->autopilotPlugin()->vehicleComponents()) {
        auto* component = qobject_cast<VehicleComponent*>(entry.value<QObject*>());
        QVERIFY(component);
        const QString icon = component->iconResource();
        // Icons are named by a path without a scheme, while QFile finds compiled-in resources
        // under a leading colon: "/a/b.svg" is looked up as ":/a/b.svg".
        QVERIFY2(QFile::exists(QStringLiteral(":") + icon), qPrintable(icon));
        for (const QUrl& page : {component->setupSource(), component->summaryQmlSource()}) {
            // A component may name no page, as some do for certain vehicle types; an empty URL is
            // therefore skipped and not counted as a failure.
            if (!page.isEmpty()) {
                QCOMPARE(page.scheme(), QStringLiteral("qrc"));
                pages.insert(page);
            }
        }
    }
    QCOMPARE(pages.contains(customPowerPage), alarmFirmware);
    for (const QUrl& page : qAsConst(pages)) {
        // The item is destroyed at the end of each pass, so pages do not pile up and none outlives
        // the vehicle, which is closed in cleanup().
        const std::unique_ptr<QObject> item = _pages.load(page);
        QVERIFY2(item, qPrintable(page.toString()));
        if (page != customPowerPage) {
            continue;
        }
        // Before any reading and any save.
        QObject* voltage = item->findChild<QObject*>(QStringLiteral("liveVoltageText"));
        QObject* result = item->findChild<QObject*>(QStringLiteral("resultText"));
        QVERIFY(voltage);
        QVERIFY(result);
        QCOMPARE(voltage->property("text").toString(), QStringLiteral("实时电压：等待有效电压数据"));
        QCOMPARE(result->property("text").toString(), QStringLiteral("阈值尚未填写时，定制报警默认关闭。"));
    }
}

TAV_REGISTER_APP_TEST(PX4SetupPageLoadTest)
#include "PX4SetupPageLoadTest.moc"
