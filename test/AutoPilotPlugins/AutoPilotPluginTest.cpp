#include "AutoPilotPlugin.h"

#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "GenericAutoPilotPlugin.h"
#include "LogCapture.h"
#include "ParameterManager.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleComponent.h"
#include "VehicleParameterWrite.h"
#include "VehicleTestHelpers.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

namespace {

const QString doneParameter = QStringLiteral("SETUP_DONE");
const QString otherParameter = QStringLiteral("SETUP_OTHER");
const QString marker = QStringLiteral("marker");
// Upper bounds that only end a hung test.
constexpr int setupParameterWaitMs = 60000;

// Set up exactly when SETUP_DONE is not 0; it also watches a parameter
// that does not decide, and one the vehicle does not have.
class FixtureComponent : public VehicleComponent
{
public:
    using VehicleComponent::VehicleComponent;

    QString name() const override { return QStringLiteral("Fixture"); }
    QString description() const override { return QString(); }
    QString iconResource() const override { return QString(); }
    bool requiresSetup() const override { return true; }
    bool setupComplete() const override
    {
        return _vehicle->parameterManager()
                   ->getParameter(ParameterManager::defaultComponentId, doneParameter)
                   ->rawValue()
                   .toInt() != 0;
    }
    QUrl setupSource() const override { return QUrl(); }
    QUrl summaryQmlSource() const override { return QUrl(); }
    QStringList setupCompleteTriggerList() const override
    {
        return {doneParameter, otherParameter, QStringLiteral("NOT_ON_VEHICLE")};
    }
};

// A plugin whose list holds the fixture component, and optionally an entry
// that is no component ahead of it.
class FixturePlugin : public GenericAutoPilotPlugin
{
public:
    FixturePlugin(Vehicle* vehicle, bool withStrayEntry)
        : GenericAutoPilotPlugin(vehicle, vehicle)
    {
        if (withStrayEntry) {
            _components.append(QVariant::fromValue(new QObject(this)));
        }
        component = _addComponent<FixtureComponent>(_components);
    }

    const QVariantList& vehicleComponents() override { return _components; }

    FixtureComponent* component = nullptr;

private:
    QVariantList _components;
};

QObject* rootChild(const char* objectName)
{
    return tavApp()->qmlAppEngine()->rootObjects().first()->findChild<QObject*>(QLatin1String(objectName));
}

} // namespace

// The setup framework on a live vehicle: the folded completeness, the
// message and the request to show the setup tool at parameters-ready, and
// the trigger chain from a parameter change to the plugin.
class AutoPilotPluginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void emptyListCompletesWithoutMessage();
    void incompleteComponentAsksForSetupOnce();
    void triggerChangeKeepingCompletenessRaisesNothingAtPlugin();
    void strayEntryWarnsOncePerWalk();
    void summaryButtonIsNotShipped();

private:
    // Sets the parameter as the user does and waits until the vehicle has it.
    bool _setOnVehicle(const QString& name, int value);
    Fact* _parameter(const QString& name) const;

    ConnectedSimulatedVehicle _connection;
};

void AutoPilotPluginTest::initTestCase()
{
    QVERIFY(tavApp()->_initNormalBoot());
    // Recorded, not read off the dialog: a later notice may have taken the
    // dialog from the one under test.
    const TavTestApplication::ShownMessages shown;
    _connection.setSimulatedSetUp([](SimulatedVehicle& simulated) {
        simulated.setParameters({{doneParameter, MAV_PARAM_TYPE_INT32, 0}, {otherParameter, MAV_PARAM_TYPE_INT32, 0}});
    });
    QVERIFY(_connection.connect(MAV_AUTOPILOT_GENERIC, MAV_TYPE_QUADROTOR));
    ParameterManager* manager = _connection.vehicle()->parameterManager();
    QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady(), setupParameterWaitMs);
    // The vehicle's own plugin has no components: complete, and nothing
    // was shown when the parameters came.
    QVERIFY(_connection.vehicle()->autopilotPlugin()->setupComplete());
    QVERIFY(!shown.texts().contains(QString::fromLatin1(AutoPilotPlugin::setupRequiredMessage())));
}

void AutoPilotPluginTest::cleanupTestCase()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void AutoPilotPluginTest::init()
{
    tavApp()->showAppMessage(marker);
    QTRY_COMPARE_WITH_TIMEOUT(TavTestApplication::shownMessage(), marker, TavTestWaits::arrivalMs);
    QVERIFY(_setOnVehicle(doneParameter, 0));
}

bool AutoPilotPluginTest::_setOnVehicle(const QString& name, int value)
{
    return VehicleParameterWrite::setAndConfirm(_parameter(name), value);
}

Fact* AutoPilotPluginTest::_parameter(const QString& name) const
{
    return _connection.vehicle()->parameterManager()->getParameter(ParameterManager::defaultComponentId, name);
}

void AutoPilotPluginTest::emptyListCompletesWithoutMessage()
{
    GenericAutoPilotPlugin plugin(_connection.vehicle(), nullptr);
    QSignalSpy completeSpy(&plugin, &AutoPilotPlugin::setupCompleteChanged);
    QSignalSpy setupToolSpy(rootChild("connectionDialog"), SIGNAL(opened()));

    plugin.parametersReadyPreChecks();

    QVERIFY(plugin.setupComplete());
    QCOMPARE(completeSpy.count(), 1);
    QCOMPARE(TavTestApplication::shownMessage(), marker);
    QCOMPARE(setupToolSpy.count(), 0);
}

void AutoPilotPluginTest::incompleteComponentAsksForSetupOnce()
{
    FixturePlugin plugin(_connection.vehicle(), false);
    QSignalSpy completeSpy(&plugin, &AutoPilotPlugin::setupCompleteChanged);
    QSignalSpy setupToolSpy(rootChild("connectionDialog"), SIGNAL(opened()));
    // Recorded, not read off the dialog: a late notice of the vehicle may
    // take the dialog after it.
    const TavTestApplication::ShownMessages shown;

    plugin.parametersReadyPreChecks();

    QVERIFY(!plugin.setupComplete());
    QCOMPARE(completeSpy.count(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        shown.texts().contains(QStringLiteral("One or more vehicle components require setup prior to flight.")),
        TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(setupToolSpy.count(), 1, TavTestWaits::arrivalMs);

    // The user completes the setup: the vehicle takes the value, and the
    // plugin turns complete once.
    _parameter(doneParameter)->setRawValue(1);
    QTRY_COMPARE_WITH_TIMEOUT(completeSpy.count(), 1, TavTestWaits::arrivalMs);
    QVERIFY(plugin.setupComplete());
    QTRY_COMPARE_WITH_TIMEOUT(_connection.simulated()->parameterValue(doneParameter), std::optional<double>(1),
                              setupParameterWaitMs);
    QCOMPARE(completeSpy.count(), 1);
    QCOMPARE(setupToolSpy.count(), 1);
}

void AutoPilotPluginTest::triggerChangeKeepingCompletenessRaisesNothingAtPlugin()
{
    QVERIFY(_setOnVehicle(doneParameter, 1));
    FixturePlugin plugin(_connection.vehicle(), false);
    plugin.parametersReadyPreChecks();
    QVERIFY(plugin.setupComplete());
    QSignalSpy componentSpy(plugin.component, &VehicleComponent::setupCompleteChanged);
    QSignalSpy pluginSpy(&plugin, &AutoPilotPlugin::setupCompleteChanged);

    QVERIFY(_setOnVehicle(otherParameter, _parameter(otherParameter)->rawValue().toInt() + 1));

    QCOMPARE(componentSpy.count(), 1);
    QCOMPARE(pluginSpy.count(), 0);
    QCOMPARE(TavTestApplication::shownMessage(), marker);
}

void AutoPilotPluginTest::strayEntryWarnsOncePerWalk()
{
    FixturePlugin plugin(_connection.vehicle(), true);
    const QString warning = QStringLiteral("AutoPilotPlugin::_recalcSetupComplete Incorrectly typed VehicleComponent");
    LogCapture log;

    plugin._recalcSetupComplete();
    QCOMPARE(log.lines(QtWarningMsg, warning).count(), 1);
    // The walk went on past the stray entry to the incomplete component.
    QVERIFY(!plugin.setupComplete());

    plugin.parametersReadyPreChecks();
    // One walk to fold, one to connect: each warns once.
    QCOMPARE(log.lines(QtWarningMsg, warning).count(), 3);
    QSignalSpy pluginSpy(&plugin, &AutoPilotPlugin::setupCompleteChanged);
    _parameter(doneParameter)->setRawValue(1);
    QTRY_COMPARE_WITH_TIMEOUT(pluginSpy.count(), 1, TavTestWaits::arrivalMs);
    QCOMPARE(log.lines(QtWarningMsg, warning).count(), 4);
}

void AutoPilotPluginTest::summaryButtonIsNotShipped()
{
    FixturePlugin plugin(_connection.vehicle(), false);
    QQuickItem parent;
    LogCapture log;

    plugin.component->addSummaryQmlComponent(tavApp()->qmlAppEngine()->rootContext(), &parent);
    plugin.component->addSummaryQmlComponent(nullptr, &parent);

    QVERIFY(parent.childItems().isEmpty());
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("VehicleComponentSummaryButton.qml")).count(), 1);
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("Internal error")).count(), 1);
}

TAV_REGISTER_APP_TEST(AutoPilotPluginTest)
#include "AutoPilotPluginTest.moc"
