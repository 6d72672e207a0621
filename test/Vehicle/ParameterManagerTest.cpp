#include "ParameterManager.h"

#include "BringUpTestSetUp.h"
#include "ConnectedSimulatedVehicle.h"
#include "FTPManager.h"
#include "FirmwarePlugin.h"
#include "FirmwarePluginFactory.h"
#include "MultiVehicleManager.h"
#include "ParameterCache.h"
#include "ParameterEditorController.h"
#include "SimulatedFtpServer.h"
#include "SimulatedPX4Parameters.h"
#include "SimulatedParameterPackage.h"
#include "SimulatedParameterHandler.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTime>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

using namespace VehicleTestHelpers;

namespace {

using ValueType = FactMetaData::ValueType_t;

constexpr int vehicleId = ConnectedSimulatedVehicle::systemId;
// Upper bounds that only end a hung test.
constexpr int readyTimeoutMs = TavTestWaits::arrivalMs;
constexpr int lossyReadyTimeoutMs = 120000;
constexpr int waitTimeoutMs = TavTestWaits::arrivalMs;
// Bounds the waits a test may expire, should a wait never end.
constexpr int maxExpiredWaits = 40;
constexpr int heldTimeoutMs = 600000;
// A read silence time-out that only a vehicle sending no value at all meets.
constexpr int shortSilenceMs = 2000;
// An autopilot no real family claims, served by the plugin below.
constexpr int renamingAutopilot = MAV_AUTOPILOT_AEROB;

// So long that only a hung download meets them: a download whose answers
// all come never waits one out, and the tests of the time-outs expire each
// wait themselves. None races a shortened time-out against the simulated
// vehicle: on a busy machine an answer on loopback can come late and be
// taken for a lost one.
ParameterManager::Timing heldTiming()
{
    ParameterManager::Timing timing;
    timing.initialListTimeoutMsecs = heldTimeoutMs;
    timing.waitingParamTimeoutMsecs = heldTimeoutMs;
    timing.readSilenceTimeoutMsecs = heldTimeoutMs;
    return timing;
}

// For a link that loses values, whose losses only the time-outs find: the
// vehicle's own, so that a late answer is not taken for a lost one.
ParameterManager::Timing patientTiming()
{
    return ParameterManager::Timing();
}

enum class Wait { InitialList, WaitingParam };

bool waitPending(const ParameterManager* manager, Wait wait)
{
    return wait == Wait::InitialList ? manager->initialListTimeoutPending() : manager->waitingParamTimeoutPending();
}

// Ends the manager's waits of that kind as their time-outs would, until
// done(): each once quiet(waits ended so far) says that no answer is on its
// way, so that a late answer is never taken for a lost one. False when
// neither a wait nor done() comes.
bool expireWaitsUntil(ParameterManager* manager, Wait wait, const std::function<bool(int)>& quiet,
                      const std::function<bool()>& done)
{
    for (int expired = 0; expired < maxExpiredWaits; ++expired) {
        const bool due = QTest::qWaitFor(
            [&] { return done() || (quiet(expired) && waitPending(manager, wait)); }, waitTimeoutMs);
        if (!due) {
            qWarning() << "no wait to expire after" << expired;
            return false;
        }
        if (done()) {
            return true;
        }
        if (wait == Wait::InitialList) {
            manager->expireInitialListTimeout();
        } else {
            manager->expireWaitingParamTimeout();
        }
    }
    return done();
}

// A plugin with rename tables and an offline-editing file of the test's
// choosing: major 4, minor 3 renames A to B, minor 2 renames B to C.
class RenamingPlugin : public FirmwarePlugin
{
public:
    const RemapParamNameMajorVersionMap& paramNameRemapMajorVersionMap() const override { return _remaps; }
    int remapParamNameHighestMinorVersion(int majorVersion) const override { return majorVersion == 4 ? 3 : 0; }
    QString offlineEditingParamFile(Vehicle* /*vehicle*/) override { return offlineFile; }

    QString offlineFile;

private:
    const RemapParamNameMajorVersionMap _remaps{
        {4, {{3, {{QStringLiteral("A"), QStringLiteral("B")}}}, {2, {{QStringLiteral("B"), QStringLiteral("C")}}}}}};
};

class RenamingPluginFactory : public FirmwarePluginFactory
{
public:
    FirmwarePlugin* firmwarePluginForAutopilot(int autopilotType, int /*vehicleType*/) override
    {
        return autopilotType == renamingAutopilot ? plugin() : nullptr;
    }
    QList<int> supportedFirmwareClasses() const override { return {renamingAutopilot}; }

    RenamingPlugin* plugin()
    {
        if (!_plugin) {
            _plugin = std::make_unique<RenamingPlugin>();
        }
        return _plugin.get();
    }

private:
    std::unique_ptr<RenamingPlugin> _plugin;
};

RenamingPluginFactory renamingPluginFactory;

// AUTOPILOT_VERSION's packing of major, minor, patch and type, of versions
// the plugins take without a warning.
uint32_t supportedFlightSwVersion(MAV_AUTOPILOT autopilot)
{
    return autopilot == MAV_AUTOPILOT_ARDUPILOTMEGA ? (4u << 24) | (5u << 16) | FIRMWARE_VERSION_TYPE_OFFICIAL
                                                    : (1u << 24) | (14u << 16) | FIRMWARE_VERSION_TYPE_OFFICIAL;
}

SimulatedParameter parameter(const QString& name, MAV_PARAM_TYPE type, double value)
{
    SimulatedParameter simulated;
    simulated.name = name;
    simulated.type = type;
    simulated.value = value;
    return simulated;
}

// 500 parameters of every type PARAM_VALUE carries, each with a value that
// tells a wrong byte or a lost sign apart.
QList<SimulatedParameter> mixedParameters(int count)
{
    static const MAV_PARAM_TYPE types[] = {MAV_PARAM_TYPE_UINT8, MAV_PARAM_TYPE_INT8,   MAV_PARAM_TYPE_UINT16,
                                           MAV_PARAM_TYPE_INT16, MAV_PARAM_TYPE_UINT32, MAV_PARAM_TYPE_INT32,
                                           MAV_PARAM_TYPE_REAL32};
    QList<SimulatedParameter> parameters;
    for (int i = 0; i < count; ++i) {
        const MAV_PARAM_TYPE type = types[i % 7];
        double value = 0;
        switch (type) {
        case MAV_PARAM_TYPE_UINT8:
            value = 255 - i % 200;
            break;
        case MAV_PARAM_TYPE_INT8:
            value = -(i % 128);
            break;
        case MAV_PARAM_TYPE_UINT16:
            value = 65535 - i;
            break;
        case MAV_PARAM_TYPE_INT16:
            value = -32768 + i;
            break;
        case MAV_PARAM_TYPE_UINT32:
            value = 4294967295.0 - i;
            break;
        case MAV_PARAM_TYPE_INT32:
            value = -2147483648.0 + i;
            break;
        default:
            value = static_cast<double>(static_cast<float>(i * 0.1 + 0.3));
            break;
        }
        parameters.append(parameter(QStringLiteral("P_%1").arg(i, 3, 10, QLatin1Char('0')), type, value));
    }
    return parameters;
}

// The same parameters, each holding another value of its type, as after a
// change made on board.
QList<SimulatedParameter> changedOnBoard(QList<SimulatedParameter> parameters)
{
    for (SimulatedParameter& changed : parameters) {
        switch (changed.type) {
        case MAV_PARAM_TYPE_UINT8:
        case MAV_PARAM_TYPE_UINT16:
        case MAV_PARAM_TYPE_UINT32:
            changed.value -= 1;
            break;
        case MAV_PARAM_TYPE_REAL32:
            changed.value = static_cast<double>(static_cast<float>(changed.value + 1.5));
            break;
        default:
            changed.value += 1;
            break;
        }
    }
    return parameters;
}

bool factHolds(const Fact* fact, const SimulatedParameter& expected)
{
    if (fact->type() != ParameterManager::mavTypeToFactType(expected.type)) {
        return false;
    }
    if (expected.type == MAV_PARAM_TYPE_REAL32) {
        return fact->rawValue().toFloat() == static_cast<float>(expected.value);
    }
    return fact->rawValue().toDouble() == expected.value;
}

// How many of the parameters the manager's facts hold as expected.
int factsHolding(ParameterManager* manager, const QList<SimulatedParameter>& expected)
{
    int count = 0;
    for (const SimulatedParameter& parameter : expected) {
        count += factHolds(manager->getParameter(-1, parameter.name), parameter) ? 1 : 0;
    }
    return count;
}

QString nameOf(const char* paramId)
{
    return QString::fromUtf8(paramId, static_cast<int>(strnlen(paramId, MAVLINK_MSG_PARAM_SET_FIELD_PARAM_ID_LEN)));
}

QList<mavlink_param_set_t> paramSetsFor(SimulatedVehicle* simulated, const QString& name)
{
    QList<mavlink_param_set_t> sets;
    for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_SET)) {
        mavlink_param_set_t set;
        mavlink_msg_param_set_decode(&message, &set);
        if (nameOf(set.param_id) == name) {
            sets.append(set);
        }
    }
    return sets;
}

} // namespace

// A simulated vehicle per case and, for the classes that check what the
// user is told, the main window that shows it. Its cases fall into
// independent test classes, which CTest runs side by side.
class ParameterManagerFixture : public QObject
{
    Q_OBJECT

protected:
    // Booting the main window costs more than a class's cases: only the
    // classes that read the message dialog have one.
    enum class Window { Shown, None };

    explicit ParameterManagerFixture(Window window = Window::Shown)
        : _mainWindow(window == Window::Shown)
    {
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

protected:
    // Connects a simulated vehicle with these parameters and starts the
    // download; setUp runs on the simulated vehicle before it starts.
    ParameterManager* _connect(MAV_AUTOPILOT autopilot, const QList<SimulatedParameter>& parameters,
                               const std::function<void(SimulatedVehicle&)>& setUp = {},
                               const ParameterManager::Timing& timing = heldTiming());
    Vehicle* _offlineVehicle(const QString& paramFile);
    // A vehicle with these parameters once its download and its own connect
    // sequence are done, which it answers as an autopilot of a supported
    // version does: each request of the sequence left unanswered would hold
    // it for its whole wait, seconds a case. Null if it never gets there.
    ParameterManager* _connectedAndSettled(MAV_AUTOPILOT autopilot, const QList<SimulatedParameter>& parameters,
                                           const std::function<void(SimulatedVehicle&)>& setUp = {});
    // A set-up vehicle (the user is told of nothing but the writes) with one
    // more parameter, at 1, once its own connect sequence is done: the list
    // it asks for would bring a value of the name, which answers a write.
    // Null if it never gets there.
    ParameterManager* _connectedWithWritable(const QString& name);
    // The PARAM_VALUEs of that name among the messages a spy on
    // Vehicle::mavlinkMessageReceived saw: the vehicle hands a message on
    // only after its parameter manager took it in.
    static int _paramValuesOf(const QSignalSpy& received, const QString& name);
    // The parameter browser's card of the parameter once searched for, in
    // the classes with a window: the value it shows and its mark, as
    // "value units | mark" ("-" for none); empty while there is no such card.
    static QString _browserCard(const QString& name);

    // What the user was told since the case began, in the classes with a
    // window. Their vehicles' parameters are no set-up vehicle's, so the
    // setup notice may follow a message of the download.
    QStringList _shownMessages() const { return _shown->texts(); }

    ConnectedSimulatedVehicle _connection;
    QTemporaryDir _tempDir;

private:
    const bool _mainWindow;
    std::unique_ptr<TavTestApplication::ShownMessages> _shown;
    QPointer<Vehicle> _offline;
};

// The download's time-outs, and what the user is told of them.
class ParameterManagerTest : public ParameterManagerFixture
{
    Q_OBJECT

private slots:
    void lostIndexIsGivenUpAndReported();
    void silentDefaultComponentEndsTheWait();
    void unansweredRequestEndsTheWait();
    void refreshThatGivesUpSaysWhichValuesWereNotReRead_data();
    void refreshThatGivesUpSaysWhichValuesWereNotReRead();
    void refreshWithoutThePackageReadsTheList_data();
    void refreshWithoutThePackageReadsTheList();
    void parameterFileIsRefusedUntilEveryValueIsReRead_data();
    void parameterFileIsRefusedUntilEveryValueIsReRead();
};

// A refresh that hears no value at all, on the parameter page: a class of
// its own, so that ParameterManagerTest stays well inside its time.
class ParameterManagerSilentRefreshTest : public ParameterManagerFixture
{
    Q_OBJECT

private slots:
    void refreshHearingNoValueGivesUpAfterTheSilence_data();
    void refreshHearingNoValueGivesUpAfterTheSilence();
};

// The download despite loss, reads by prefix and the lookups: what they
// yield is checked, the user is told nothing.
class ParameterManagerDownloadTest : public ParameterManagerFixture
{
    Q_OBJECT

public:
    ParameterManagerDownloadTest()
        : ParameterManagerFixture(Window::None)
    {
    }

private slots:
    void downloadsEveryValueDespiteLoss();
    void prefixReadAsksForEachMatchingName();
    void lookupsResolveTheDefaultComponent();
};

// Writes: their confirmation and resends, values too wide to send, and
// what the user is told of them.
class ParameterManagerWritesTest : public ParameterManagerFixture
{
    Q_OBJECT

private slots:
    void writesAreConfirmedResentOrReported_data();
    void writesAreConfirmedResentOrReported();
    void answerToAnOvertakenWriteIsNotShown_data();
    void answerToAnOvertakenWriteIsNotShown();
    void lateAnswersOfAnEarlierWriteEndNoLaterOne_data();
    void lateAnswersOfAnEarlierWriteEndNoLaterOne();
    void limitedValueEndsItsWriteAfterLostAnswers_data();
    void limitedValueEndsItsWriteAfterLostAnswers();
    void wideValuesAreNeverSent_data();
    void wideValuesAreNeverSent();
    void unconfirmedWriteShowsTheVehicleValue_data();
    void unconfirmedWriteShowsTheVehicleValue();
};

// Writes after earlier writes of the name whose answers were lost, refused
// or followed by the vehicle's own change: each ends on its own answer.
class ParameterManagerWriteAnswersTest : public ParameterManagerFixture
{
    Q_OBJECT

private slots:
    void writeEndsOnItsOwnAnswer_data();
    void writeEndsOnItsOwnAnswer();
    void refusalAfterAWriteGivenUpCostsOneResend();

private:
    void _runWriteStep(ParameterManager* manager, const QString& name, const QString& step);
};

// Writes on the simulated ArduPilot while an earlier write's refusal is on
// its way: a class of its own, so that ParameterManagerWriteAnswersTest
// stays as fast as it was.
class ParameterManagerLateRefusalTest : public ParameterManagerFixture
{
    Q_OBJECT

private slots:
    void lateRefusalEndsNoLaterWrite_data();
    void lateRefusalEndsNoLaterWrite();
};

// The bytes a write carries for each value type: the vehicle's view, the
// user is told nothing.
class ParameterManagerValueBytesTest : public ParameterManagerFixture
{
    Q_OBJECT

public:
    ParameterManagerValueBytesTest()
        : ParameterManagerFixture(Window::None)
    {
    }

private slots:
    void paramSetCarriesTheValueBytes_data();
    void paramSetCarriesTheValueBytes();
};

// Parameter files, the ArduPilot package, the cache and the offline-editing
// sets: what they load is checked, the user is told nothing.
class ParameterManagerFilesTest : public ParameterManagerFixture
{
    Q_OBJECT

public:
    ParameterManagerFilesTest()
        : ParameterManagerFixture(Window::None)
    {
    }

private slots:
    void parameterFileHasTheExportFormat();
    void parameterFileRefusesControlCharacters();
    void arduPilotTakesThePackageFile();
    void arduPilotTakesThePackageWhateverItsEstimate_data();
    void arduPilotTakesThePackageWhateverItsEstimate();
    void arduPilotFallsBackWithoutPackage();
    void arduPilotTakesNothingOfAPackageThatFailsPartWay_data();
    void arduPilotTakesNothingOfAPackageThatFailsPartWay();
    void px4ReusesTheCacheOnMatchingHash();
    void offlineEditingSetIsLoaded();
    void namesAreRenamedByFirmwareVersion_data();
    void namesAreRenamedByFirmwareVersion();
    void offlineEditingSetsAreBuiltIn();
};


void ParameterManagerFixture::initTestCase()
{
    if (_mainWindow) {
        QVERIFY(tavApp()->_initNormalBoot());
    }
    QVERIFY(_tempDir.isValid());
}

void ParameterManagerFixture::init()
{
    if (_mainWindow) {
        tavApp()->showAppMessage(QStringLiteral("marker"));
        _shown = std::make_unique<TavTestApplication::ShownMessages>();
    }
}

void ParameterManagerFixture::cleanup()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
    if (_offline) {
        _offline->deleteLater();
        QTRY_VERIFY_WITH_TIMEOUT(!_offline, TavTestWaits::arrivalMs);
    }
}

ParameterManager* ParameterManagerFixture::_connect(MAV_AUTOPILOT autopilot,
                                                    const QList<SimulatedParameter>& parameters,
                                                    const std::function<void(SimulatedVehicle&)>& setUp,
                                                    const ParameterManager::Timing& timing)
{
    _connection.setSimulatedSetUp([parameters, setUp](SimulatedVehicle& simulated) {
        simulated.setParameters(parameters);
        if (setUp) {
            setUp(simulated);
        }
    });
    if (!_connection.connect(autopilot)) {
        return nullptr;
    }
    ParameterManager* manager = _connection.vehicle()->parameterManager();
    manager->setTiming(timing);
    manager->refreshAllParameters(MAV_COMP_ID_ALL);
    return manager;
}

Vehicle* ParameterManagerFixture::_offlineVehicle(const QString& paramFile)
{
    renamingPluginFactory.plugin()->offlineFile = paramFile;
    _offline =
        new Vehicle(renamingAutopilot, MAV_TYPE_QUADROTOR, tavApp()->toolbox()->firmwarePluginManager(), nullptr);
    return _offline;
}

void ParameterManagerDownloadTest::downloadsEveryValueDespiteLoss()
{
    const QList<SimulatedParameter> parameters = mixedParameters(500);
    ParameterManager* manager = _connect(
        MAV_AUTOPILOT_PX4, parameters,
        [](SimulatedVehicle& simulated) {
            simulated.parameterHandler()->setValueLoss(SimulatedPacketLoss::random(0.05, 4711));
        },
        patientTiming());
    QVERIFY(manager);

    QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady(), lossyReadyTimeoutMs);
    QVERIFY(!manager->missingParameters());
    QCOMPARE(manager->parameterNames(MAV_COMP_ID_AUTOPILOT1).size(), parameters.size());
    for (const SimulatedParameter& expected : parameters) {
        QVERIFY2(manager->parameterExists(-1, expected.name), qPrintable(expected.name));
        const Fact* fact = manager->getParameter(-1, expected.name);
        QVERIFY2(factHolds(fact, expected),
                 qPrintable(QStringLiteral("%1 holds %2").arg(expected.name, fact->rawValue().toString())));
    }
    // Losses were made up by reads of single indices.
    QVERIFY(!_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_READ).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(manager->loadProgress(), 0.0, TavTestWaits::arrivalMs);
}

void ParameterManagerTest::lostIndexIsGivenUpAndReported()
{
    const QList<SimulatedParameter> parameters = mixedParameters(30);
    ParameterManager* manager = _connect(MAV_AUTOPILOT_PX4, parameters, [](SimulatedVehicle& simulated) {
        simulated.parameterHandler()->setWithheld(QStringLiteral("P_017"));
    });
    QVERIFY(manager);

    // Once every other value came, only reads of P_017 are on their way,
    // and the vehicle answers none: each wait ends once it got the last.
    const int others = static_cast<int>(parameters.size()) - 1;
    SimulatedVehicle* simulated = _connection.simulated();
    const auto indexReads = [simulated] {
        int reads = 0;
        for (const mavlink_message_t& message : simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_READ)) {
            mavlink_param_request_read_t request;
            mavlink_msg_param_request_read_decode(&message, &request);
            reads += request.param_index == 17 ? 1 : 0;
        }
        return reads;
    };
    QVERIFY(expireWaitsUntil(
        manager, Wait::WaitingParam,
        [manager, others, &indexReads](int expired) {
            return manager->parameterNames(-1).size() == others && indexReads() >= expired;
        },
        [manager] { return manager->parametersReady(); }));
    QVERIFY(manager->missingParameters());
    QVERIFY(!manager->parameterExists(-1, QStringLiteral("P_017")));
    QCOMPARE(manager->parameterNames(-1).size(), parameters.size() - 1);
    QVERIFY(indexReads() >= 5);
    QTRY_VERIFY_WITH_TIMEOUT(_shownMessages().contains(
                 QStringLiteral("%1 was unable to retrieve the full set of parameters from vehicle %2. This will "
                                "cause %1 to be unable to display its full user interface. If you are using modified "
                                "firmware, you may need to resolve any vehicle startup errors to resolve the issue. If "
                                "you are using standard firmware, you may need to upgrade to a newer version to "
                                "resolve the issue.")
                     .arg(QCoreApplication::applicationName())
                     .arg(vehicleId)), TavTestWaits::arrivalMs);
}

void ParameterManagerTest::silentDefaultComponentEndsTheWait()
{
    ParameterManager* manager =
        _connect(MAV_AUTOPILOT_PX4, {parameter(QStringLiteral("X"), MAV_PARAM_TYPE_INT32, 1)},
                 [](SimulatedVehicle& simulated) { simulated.parameterHandler()->setSilent(true); });
    QVERIFY(manager);
    QSignalSpy readySpy(manager, &ParameterManager::parametersReadyChanged);

    // Only a gimbal answers.
    mavlink_param_value_t gimbalValue{};
    std::memcpy(gimbalValue.param_id, "GMB_MODE", 8);
    gimbalValue.param_count = 1;
    gimbalValue.param_index = 0;
    gimbalValue.param_type = MAV_PARAM_TYPE_REAL32;
    gimbalValue.param_value = 2.0f;
    _connection.deliverFrom(MAV_COMP_ID_GIMBAL, MAVLINK_MSG_ID_PARAM_VALUE, gimbalValue);

    // The autopilot answers nothing: no answer is ever on its way.
    QVERIFY(expireWaitsUntil(
        manager, Wait::WaitingParam, [](int) { return true; }, [&readySpy] { return !readySpy.isEmpty(); }));
    QCOMPARE(readySpy.first().first().toBool(), true);
    QVERIFY(manager->missingParameters());
    QVERIFY(manager->parameterExists(MAV_COMP_ID_GIMBAL, QStringLiteral("GMB_MODE")));
    QTRY_VERIFY_WITH_TIMEOUT(_shownMessages().contains(
        QStringLiteral("Vehicle %1 did not send the parameters of its component 1. This will cause %2 to be "
                       "unable to display its full user interface.")
            .arg(vehicleId)
            .arg(QCoreApplication::applicationName())), TavTestWaits::arrivalMs);
}

void ParameterManagerTest::unansweredRequestEndsTheWait()
{
    ParameterManager* manager =
        _connect(MAV_AUTOPILOT_PX4, {parameter(QStringLiteral("X"), MAV_PARAM_TYPE_INT32, 1)},
                 [](SimulatedVehicle& simulated) { simulated.parameterHandler()->setSilent(true); });
    QVERIFY(manager);

    // Each wait ends once the vehicle got the request before it.
    SimulatedVehicle* simulated = _connection.simulated();
    QVERIFY(expireWaitsUntil(
        manager, Wait::InitialList,
        [simulated](int expired) {
            return simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST).size() > expired;
        },
        [manager] { return manager->parametersReady(); }));
    QVERIFY(manager->missingParameters());
    QTRY_VERIFY_WITH_TIMEOUT(_shownMessages().contains(
        QStringLiteral("Vehicle %1 did not respond to request for parameters. This will cause %2 to be "
                       "unable to display its full user interface.")
            .arg(vehicleId)
            .arg(QCoreApplication::applicationName())), TavTestWaits::arrivalMs);
    // The first request and its four repeats.
    QVERIFY(simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST).size() >= 5);
}

void ParameterManagerTest::refreshThatGivesUpSaysWhichValuesWereNotReRead_data()
{
    QTest::addColumn<int>("answered");
    // Parameters the vehicle gained on board before all the others: each
    // earlier one comes at an index that many places later.
    QTest::addColumn<int>("added");
    QTest::addColumn<QString>("told");

    const QString kept = QStringLiteral(" They keep the values read before and are marked as not re-read.");
    QTest::newRow("20 of 50 answered") << 20 << 0
        << QStringLiteral("Vehicle %1 did not send 30 of its parameters again when they were refreshed.").arg(vehicleId)
               + kept;
    QTest::newRow("45 of 50 answered, the rest named") << 45 << 0
        << QStringLiteral("Vehicle %1 did not send 5 of its parameters again when they were refreshed: P_045, P_046, "
                          "P_047, P_048, P_049.")
                   .arg(vehicleId)
               + kept;
    QTest::newRow("list request unanswered") << 0 << 0
        << QStringLiteral("Vehicle %1 did not send 50 of its parameters again when they were refreshed.").arg(vehicleId)
               + kept;
    QTest::newRow("one parameter added first, all but the new last index answered") << 50 << 1
        << QStringLiteral("Vehicle %1 did not send 1 of its parameters again when they were refreshed: P_049.")
                   .arg(vehicleId)
               + kept;
    QTest::newRow("one parameter added first, 46 answered: the values at other indices named") << 46 << 1
        << QStringLiteral("Vehicle %1 did not send 5 of its parameters again when they were refreshed: P_045, P_046, "
                          "P_047, P_048, P_049.")
                   .arg(vehicleId)
               + kept;
}

void ParameterManagerTest::refreshThatGivesUpSaysWhichValuesWereNotReRead()
{
    QFETCH(int, answered);
    QFETCH(int, added);
    QFETCH(QString, told);

    const QList<SimulatedParameter> before = mixedParameters(50);
    ParameterManager* manager = _connectedAndSettled(MAV_AUTOPILOT_PX4, before);
    QVERIFY(manager);
    QVERIFY(!manager->missingParameters());
    // The connect sequence asked for the list too: its values, old ones
    // after the change, would answer the refresh.
    SimulatedParameterHandler* handler = _connection.simulated()->parameterHandler();
    QTRY_VERIFY_WITH_TIMEOUT(!handler->listing() && !manager->waitingParamTimeoutPending(), readyTimeoutMs);
    QVERIFY(_connection.drainSentMessages(TavTestWaits::arrivalMs));
    QList<SimulatedParameter> after = changedOnBoard(before);
    for (int index = 0; index < added; ++index) {
        after.prepend(parameter(QStringLiteral("ADDED_%1").arg(index), MAV_PARAM_TYPE_INT32, index));
    }
    handler->setParameters(after);
    handler->setSilentAfterValues(answered);
    const auto reRead = [manager, &after] { return factsHolding(manager, after); };

    // The list stops after the answered values and no re-read is answered:
    // each wait ends once those values came.
    manager->refreshAllParameters();
    QVERIFY(expireWaitsUntil(
        manager, Wait::WaitingParam, [&reRead, answered](int) { return reRead() == answered; },
        [manager] { return manager->missingParameters(); }));
    QTRY_VERIFY_WITH_TIMEOUT(_shownMessages().contains(told), TavTestWaits::arrivalMs);
    QCOMPARE(manager->loadProgress(), 0.0);
    for (int index = 0; index < before.size(); ++index) {
        const Fact* fact = manager->getParameter(-1, before.at(index).name);
        const bool wasReRead = index + added < answered;
        QVERIFY2(factHolds(fact, wasReRead ? after.at(index + added) : before.at(index)), qPrintable(fact->name()));
        QCOMPARE(fact->property("notReRead").toBool(), !wasReRead);
    }
    const QString lastName = before.last().name;
    QTRY_VERIFY_WITH_TIMEOUT(_browserCard(lastName).endsWith(QStringLiteral(" | 未重新读取")),
                             TavTestWaits::arrivalMs);

    // A value the user writes and the vehicle confirms is read again; the
    // set stays missing until a refresh brings it whole.
    handler->setSilent(false);
    Fact* written = manager->getParameter(-1, lastName);
    written->setRawValue(after.last().value);
    QTRY_VERIFY_WITH_TIMEOUT(!written->notReRead(), TavTestWaits::arrivalMs);
    QVERIFY(factHolds(written, after.last()));
    QVERIFY(manager->missingParameters());
    QTRY_VERIFY_WITH_TIMEOUT(_browserCard(lastName).endsWith(QStringLiteral(" | -")), TavTestWaits::arrivalMs);
    QVERIFY(_connection.drainSentMessages(TavTestWaits::arrivalMs));

    // A refresh that brings every value clears the flag and the marks.
    manager->refreshAllParameters();
    QTRY_VERIFY_WITH_TIMEOUT(!manager->missingParameters(), TavTestWaits::arrivalMs);
    // An added parameter comes past the indices the refresh waited for.
    QTRY_COMPARE_WITH_TIMEOUT(reRead(), after.size(), TavTestWaits::arrivalMs);
    for (const SimulatedParameter& expected : after) {
        QVERIFY2(!manager->getParameter(-1, expected.name)->notReRead(), qPrintable(expected.name));
    }
    QTRY_VERIFY_WITH_TIMEOUT(_browserCard(lastName).endsWith(QStringLiteral(" | -")), TavTestWaits::arrivalMs);
    QMetaObject::invokeMethod(tavApp()->mainWindow()->findChild<QObject*>(QStringLiteral("settingsDialog")), "close");
    QTRY_COMPARE_WITH_TIMEOUT(manager->loadProgress(), 0.0, TavTestWaits::arrivalMs);
}

void ParameterManagerTest::refreshWithoutThePackageReadsTheList_data()
{
    QTest::addColumn<QString>("failure");

    QTest::newRow("file transfer busy with another download") << QStringLiteral("busy");
    QTest::newRow("package cut short") << QStringLiteral("cut");
    QTest::newRow("package refused") << QStringLiteral("refused");
}

// An ArduPilot refresh whose package cannot be had reads the list instead,
// and a list that then gives up is told and marked as any refresh's.
void ParameterManagerTest::refreshWithoutThePackageReadsTheList()
{
    QFETCH(QString, failure);

    const QString packagePath = QStringLiteral("@PARAM/param.pck");
    QList<SimulatedParameter> before;
    for (int index = 0; index < 50; ++index) {
        before << parameter(QStringLiteral("P_%1").arg(index, 3, 10, QLatin1Char('0')), MAV_PARAM_TYPE_REAL32,
                            index * 0.5);
    }
    ParameterManager* manager =
        _connectedAndSettled(MAV_AUTOPILOT_ARDUPILOTMEGA, before, [&before, &packagePath](SimulatedVehicle& simulated) {
            simulated.ftpServer()->setFiles({{packagePath, SimulatedParameterPackage::of(before)}});
        });
    QVERIFY(manager);
    QVERIFY(!manager->missingParameters());
    QCOMPARE(factsHolding(manager, before), before.size());
    SimulatedVehicle* simulated = _connection.simulated();
    QVERIFY(simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST).isEmpty());
    // The connect sequence asked for the package too; its download, of the
    // earlier values, would answer the refresh.
    FTPManager* ftp = _connection.vehicle()->ftpManager();
    QTRY_VERIFY_WITH_TIMEOUT(!ftp->busy() && !manager->waitingParamTimeoutPending(), readyTimeoutMs);
    QVERIFY(_connection.drainSentMessages(TavTestWaits::arrivalMs));

    const QList<SimulatedParameter> after = changedOnBoard(before);
    simulated->parameterHandler()->setParameters(after);
    simulated->parameterHandler()->setSilentAfterValues(20);
    if (failure == QLatin1String("busy")) {
        SimulatedFtpFault stall;
        stall.stall = true;
        simulated->ftpServer()->setFault(MAV_FTP_OPCODE_OPENFILERO, stall);
        ftp->setTiming({heldTimeoutMs});
        QVERIFY(ftp->download(MAV_COMP_ID_AUTOPILOT1, QStringLiteral("/other.bin"), QDir::tempPath()));
    } else if (failure == QLatin1String("cut")) {
        const QByteArray package = SimulatedParameterPackage::of(after);
        simulated->ftpServer()->setFiles({{packagePath, package.left(package.size() / 2)}});
    } else {
        SimulatedFtpFault refuse;
        refuse.nak = MAV_FTP_ERR_FAIL;
        simulated->ftpServer()->setFault(MAV_FTP_OPCODE_OPENFILERO, refuse);
    }

    manager->refreshAllParameters();
    QVERIFY(expireWaitsUntil(
        manager, Wait::WaitingParam, [manager, &after](int) { return factsHolding(manager, after) == 20; },
        [manager] { return manager->missingParameters(); }));
    QVERIFY(!simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        _shownMessages().contains(
            QStringLiteral("Vehicle %1 did not send 30 of its parameters again when they were refreshed. They keep the "
                           "values read before and are marked as not re-read.")
                .arg(vehicleId)),
        TavTestWaits::arrivalMs);
    QCOMPARE(manager->loadProgress(), 0.0);
    for (int index = 0; index < before.size(); ++index) {
        const Fact* fact = manager->getParameter(-1, before.at(index).name);
        QVERIFY2(factHolds(fact, index < 20 ? after.at(index) : before.at(index)), qPrintable(fact->name()));
        QCOMPARE(fact->notReRead(), index >= 20);
    }
}

void ParameterManagerTest::parameterFileIsRefusedUntilEveryValueIsReRead_data()
{
    // The values the refresh brings before the vehicle falls silent, -1 for
    // a refresh still running.
    QTest::addColumn<int>("answered");
    QTest::addColumn<QString>("reason");

    const QString refreshFirst = QStringLiteral(" Refresh the parameters before saving them.");
    QTest::newRow("saved while the refresh runs") << -1
        << QStringLiteral("The parameters are being refreshed: a file saved now would mix new values with earlier "
                          "ones. Save again once the refresh has ended.");
    QTest::newRow("5 not re-read, each named") << 45
        << QStringLiteral("5 parameters were not re-read when they were last refreshed and hold earlier values: "
                          "P_045, P_046, P_047, P_048, P_049.") + refreshFirst;
    QTest::newRow("30 not re-read, ten named") << 20
        << QStringLiteral("30 parameters were not re-read when they were last refreshed and hold earlier values: "
                          "P_020, P_021, P_022, P_023, P_024, P_025, P_026, P_027, P_028, P_029 and 20 more.")
               + refreshFirst;
}

// A parameter file is loaded back as the vehicle's values: one holding
// values of an earlier reading would write them to the vehicle later. The
// save is refused and the earlier file kept until a refresh brings every
// value again.
void ParameterManagerTest::parameterFileIsRefusedUntilEveryValueIsReRead()
{
    QFETCH(int, answered);
    QFETCH(QString, reason);

    const QList<SimulatedParameter> before = mixedParameters(50);
    ParameterManager* manager = _connectedAndSettled(MAV_AUTOPILOT_PX4, before);
    QVERIFY(manager);
    SimulatedParameterHandler* handler = _connection.simulated()->parameterHandler();
    QTRY_VERIFY_WITH_TIMEOUT(!handler->listing() && !manager->waitingParamTimeoutPending(), readyTimeoutMs);
    QVERIFY(_connection.drainSentMessages(TavTestWaits::arrivalMs));
    // The editor works on the active vehicle.
    QTRY_VERIFY_WITH_TIMEOUT(multiVehicleManager()->activeVehicle() == _connection.vehicle(), TavTestWaits::arrivalMs);
    ParameterEditorController controller;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("saved.params"));
    const QByteArray earlier("# Onboard parameters saved before\n1\t1\tP_000\t1\t1\n");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
    file.close();

    const QList<SimulatedParameter> after = changedOnBoard(before);
    handler->setParameters(after);
    if (answered < 0) {
        handler->setSilent(true);
    } else {
        handler->setSilentAfterValues(answered);
    }
    manager->refreshAllParameters();
    if (answered >= 0) {
        QVERIFY(expireWaitsUntil(
            manager, Wait::WaitingParam,
            [manager, &after, answered](int) { return factsHolding(manager, after) == answered; },
            [manager] { return manager->missingParameters(); }));
    }
    controller.saveToFile(path);

    QTRY_VERIFY_WITH_TIMEOUT(
        _shownMessages().contains(
            QStringLiteral("Parameters not saved to %1 (a file already there is kept): %2").arg(path, reason)),
        TavTestWaits::arrivalMs);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), earlier);
    file.close();
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("saved.params")});

    // Once a refresh brought every value, the file is written.
    handler->setSilent(false);
    manager->refreshAllParameters();
    QTRY_VERIFY_WITH_TIMEOUT(factsHolding(manager, after) == after.size() && !manager->waitingParamTimeoutPending() &&
                                 !manager->missingParameters(),
                             TavTestWaits::arrivalMs);
    controller.saveToFile(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    const SimulatedParameter& last = after.last();
    QVERIFY2(written.contains(QStringLiteral("%1\t1\t%2\t%3\t%4\n")
                                  .arg(vehicleId)
                                  .arg(last.name)
                                  .arg(last.value)
                                  .arg(int(last.type))),
             qPrintable(written));
}

void ParameterManagerSilentRefreshTest::refreshHearingNoValueGivesUpAfterTheSilence_data()
{
    QTest::addColumn<int>("count");

    QTest::newRow("50 parameters") << 50;
    QTest::newRow("900 parameters") << 900;
}

// A vehicle behind a relay that passes its heartbeat and drops every
// PARAM_VALUE: the refresh ends after the read silence time-out, whatever
// the count, rather than after the re-sends of every index (held here, so
// that only the silence can end it). The page shows it running, then each
// value marked.
void ParameterManagerSilentRefreshTest::refreshHearingNoValueGivesUpAfterTheSilence()
{
    QFETCH(int, count);

    const QList<SimulatedParameter> before = mixedParameters(count);
    ParameterManager* manager = _connectedAndSettled(MAV_AUTOPILOT_PX4, before);
    QVERIFY(manager);
    SimulatedParameterHandler* handler = _connection.simulated()->parameterHandler();
    QTRY_VERIFY_WITH_TIMEOUT(!handler->listing() && !manager->waitingParamTimeoutPending(), readyTimeoutMs);
    QVERIFY(_connection.drainSentMessages(TavTestWaits::arrivalMs));
    QTRY_VERIFY_WITH_TIMEOUT(multiVehicleManager()->activeVehicle() == _connection.vehicle(), TavTestWaits::arrivalMs);
    ParameterManager::Timing timing = heldTiming();
    timing.readSilenceTimeoutMsecs = shortSilenceMs;
    manager->setTiming(timing);
    handler->setValueLoss(SimulatedPacketLoss::everyNth(1));
    const QString lastName = before.last().name;
    const QString lastValue = manager->getParameter(-1, lastName)->enumOrValueString();
    QTRY_COMPARE_WITH_TIMEOUT(_browserCard(lastName), QStringLiteral("%1  | -").arg(lastValue),
                              TavTestWaits::arrivalMs);
    QQuickItem* refresh = TavTestApplication::namedItem(QStringLiteral("parameterRefresh"));
    QQuickItem* runningLine = TavTestApplication::namedItem(QStringLiteral("parameterRefreshLine"));
    QVERIFY(refresh && runningLine);
    QVERIFY(!runningLine->isVisible());

    QMetaObject::invokeMethod(refresh, "clicked");
    QVERIFY(manager->refreshing());
    QVERIFY(runningLine->isVisible());
    QVERIFY(runningLine->property("text").toString().startsWith(QStringLiteral("正在从飞控重新读取参数")));
    QVERIFY(!refresh->isEnabled());
    QCOMPARE(_browserCard(lastName), QStringLiteral("%1  | 等待重新读取").arg(lastValue));

    QTRY_VERIFY_WITH_TIMEOUT(
        _shownMessages().contains(QStringLiteral("Vehicle %1 did not send %2 of its parameters again when they were "
                                                 "refreshed. They keep the values read before and are marked as not "
                                                 "re-read.")
                                      .arg(vehicleId)
                                      .arg(count)),
        TavTestWaits::arrivalMs);
    QVERIFY(!manager->refreshing());
    QVERIFY(manager->missingParameters());
    QCOMPARE(manager->loadProgress(), 0.0);
    for (const SimulatedParameter& expected : before) {
        const Fact* fact = manager->getParameter(-1, expected.name);
        QVERIFY2(factHolds(fact, expected) && fact->notReRead() && !fact->reReadPending(), qPrintable(expected.name));
    }
    QTRY_COMPARE_WITH_TIMEOUT(_browserCard(lastName), QStringLiteral("%1  | 未重新读取").arg(lastValue),
                              TavTestWaits::arrivalMs);
    QVERIFY(!runningLine->isVisible());
    QVERIFY(refresh->isEnabled());
    QString reason;
    QVERIFY(!manager->valuesFitForFile(reason));
    QMetaObject::invokeMethod(tavApp()->mainWindow()->findChild<QObject*>(QStringLiteral("settingsDialog")), "close");
}

QString ParameterManagerFixture::_browserCard(const QString& name)
{
    QQuickWindow* window = tavApp()->mainWindow();
    QObject* settings = window->findChild<QObject*>(QStringLiteral("settingsDialog"));
    if (!settings->property("opened").toBool()) {
        QMetaObject::invokeMethod(settings, "open");
        window->findChild<QObject*>(QStringLiteral("settingsContent"))->setProperty("section", 1);
    }
    QQuickItem* search = TavTestApplication::namedItem(QStringLiteral("parameterSearch"));
    if (!search) {
        return QString();
    }
    search->setProperty("text", name);
    QQuickItem* card = TavTestApplication::namedItem(QStringLiteral("parameterCard"));
    const auto* fact = card ? qobject_cast<Fact*>(card->property("fact").value<QObject*>()) : nullptr;
    if (!fact || fact->name() != name) {
        return QString();
    }
    // The value is the card's second text, after the name.
    const QList<QQuickItem*> texts = card->childItems();
    QString mark = QStringLiteral("-");
    for (QQuickItem* child : texts) {
        if (child->objectName() == QLatin1String("valueStateMark") && child->isVisible()) {
            mark = child->property("text").toString();
        }
    }
    return QStringLiteral("%1 | %2").arg(texts.value(1)->property("text").toString(), mark);
}

ParameterManager* ParameterManagerFixture::_connectedAndSettled(MAV_AUTOPILOT autopilot,
                                                                const QList<SimulatedParameter>& parameters,
                                                                const std::function<void(SimulatedVehicle&)>& setUp)
{
    ParameterManager* manager = _connect(autopilot, parameters, [autopilot, setUp](SimulatedVehicle& simulated) {
        BringUpTestSetUp::answerIdentity(simulated, MAV_PROTOCOL_CAPABILITY_MAVLINK2, BringUpTestSetUp::mavlink2Version,
                                         supportedFlightSwVersion(autopilot));
        BringUpTestSetUp::refuseOptionalMessages(simulated);
        if (setUp) {
            setUp(simulated);
        }
    });
    const bool ready = manager && QTest::qWaitFor([this, manager] {
        return manager->parametersReady() && _connection.vehicle()->isInitialConnectComplete();
    }, readyTimeoutMs);
    return ready ? manager : nullptr;
}

ParameterManager* ParameterManagerFixture::_connectedWithWritable(const QString& name)
{
    return _connectedAndSettled(MAV_AUTOPILOT_PX4,
                                SimulatedPX4Parameters::setUpQuadrotor() << parameter(name, MAV_PARAM_TYPE_INT32, 1));
}

int ParameterManagerFixture::_paramValuesOf(const QSignalSpy& received, const QString& name)
{
    const auto ofTheName = [&name](const QList<QVariant>& arguments) {
        const auto message = arguments.first().value<mavlink_message_t>();
        if (message.msgid != MAVLINK_MSG_ID_PARAM_VALUE) {
            return false;
        }
        mavlink_param_value_t value;
        mavlink_msg_param_value_decode(&message, &value);
        return nameOf(value.param_id) == name;
    };
    return static_cast<int>(std::count_if(received.cbegin(), received.cend(), ofTheName));
}

void ParameterManagerWritesTest::writesAreConfirmedResentOrReported_data()
{
    QTest::addColumn<int>("ignoredSets");
    QTest::addColumn<int>("expectedSends");
    QTest::addColumn<bool>("confirmed");

    QTest::newRow("confirmed at once") << 0 << 1 << true;
    QTest::newRow("confirmed after two resends") << 2 << 3 << true;
    QTest::newRow("given up after five resends") << -1 << 6 << false;
}

void ParameterManagerWritesTest::writesAreConfirmedResentOrReported()
{
    QFETCH(int, ignoredSets);
    QFETCH(int, expectedSends);
    QFETCH(bool, confirmed);
    const QString name = QStringLiteral("WRITE_ME");
    ParameterManager* manager = _connectedWithWritable(name);
    QVERIFY(manager);
    _connection.simulated()->parameterHandler()->setIgnoredSets(ignoredSets);
    QSignalSpy pendingSpy(manager, &ParameterManager::pendingWritesChanged);

    manager->getParameter(-1, name)->setRawValue(7);

    QVERIFY(manager->pendingWrites());
    QCOMPARE(manager->loadProgress(), 0.5);
    // A write the vehicle ignored has no answer on its way; one it takes
    // is answered before its wait ends.
    const int ignored = ignoredSets < 0 ? std::numeric_limits<int>::max() : ignoredSets;
    SimulatedVehicle* simulated = _connection.simulated();
    QVERIFY(expireWaitsUntil(
        manager, Wait::WaitingParam,
        [simulated, name, ignored](int expired) {
            return expired < ignored && paramSetsFor(simulated, name).size() > expired;
        },
        [manager] { return !manager->pendingWrites(); }));
    QCOMPARE(pendingSpy.last().first().toBool(), false);
    // A write given up on is read again.
    QTRY_COMPARE_WITH_TIMEOUT(manager->loadProgress(), 0.0, TavTestWaits::arrivalMs);
    QCOMPARE(paramSetsFor(_connection.simulated(), name).size(), expectedSends);
    QCOMPARE(_connection.simulated()->parameterValue(name).value(), confirmed ? 7.0 : 1.0);
    if (confirmed) {
        QCOMPARE(_shownMessages(), QStringList());
    } else {
        const QString failed = QStringLiteral("Parameter write failed: veh:%1 comp:1 param:%2").arg(vehicleId).arg(name);
        QTRY_COMPARE_WITH_TIMEOUT(_shownMessages(), QStringList{failed}, TavTestWaits::arrivalMs);
    }
}

void ParameterManagerWritesTest::answerToAnOvertakenWriteIsNotShown_data()
{
    QTest::addColumn<int>("storedValue");
    QTest::addColumn<int>("finalValue");

    QTest::newRow("vehicle takes the values") << -1 << 8;
    QTest::newRow("vehicle limits the values") << 5 << 5;
}

void ParameterManagerWritesTest::answerToAnOvertakenWriteIsNotShown()
{
    QFETCH(int, storedValue);
    QFETCH(int, finalValue);
    const QString name = QStringLiteral("WRITE_ME");
    ParameterManager* manager = _connectedWithWritable(name);
    QVERIFY(manager);
    if (storedValue >= 0) {
        _connection.simulated()->parameterHandler()->setStoredValue(name, storedValue);
    }
    Fact* fact = manager->getParameter(-1, name);

    // A second value before the first is answered, as a user typing again
    // or moving a slider does.
    fact->setRawValue(7);
    fact->setRawValue(8);
    QSignalSpy shown(fact, &Fact::rawValueChanged);

    QTRY_VERIFY_WITH_TIMEOUT(!manager->pendingWrites(), readyTimeoutMs);
    QCOMPARE(paramSetsFor(_connection.simulated(), name).size(), 2);
    QCOMPARE(fact->rawValue().toInt(), finalValue);
    // The first write's answer never took the value back.
    for (const QList<QVariant>& change : qAsConst(shown)) {
        QCOMPARE(change.first().toInt(), finalValue);
    }
    QCOMPARE(_connection.simulated()->parameterValue(name).value(), double(finalValue));
}

void ParameterManagerWritesTest::lateAnswersOfAnEarlierWriteEndNoLaterOne_data()
{
    QTest::addColumn<bool>("laterSetLost");

    QTest::newRow("the later write answered") << false;
    QTest::newRow("the later write's first send lost") << true;
}

// The first write times out and goes out again; the vehicle answers both
// sends, late: the first answer confirms it, the second comes after the
// user's next value went out.
void ParameterManagerWritesTest::lateAnswersOfAnEarlierWriteEndNoLaterOne()
{
    QFETCH(bool, laterSetLost);
    const QString name = QStringLiteral("WRITE_ME");
    ParameterManager* manager = _connectedWithWritable(name);
    QVERIFY(manager);
    SimulatedVehicle* simulated = _connection.simulated();
    SimulatedParameterHandler* handler = simulated->parameterHandler();
    handler->holdSetAnswers(true);
    Fact* fact = manager->getParameter(-1, name);

    fact->setRawValue(7);
    QTRY_COMPARE_WITH_TIMEOUT(paramSetsFor(simulated, name).size(), 1, TavTestWaits::arrivalMs);
    QVERIFY(manager->waitingParamTimeoutPending());
    manager->expireWaitingParamTimeout();
    QTRY_COMPARE_WITH_TIMEOUT(paramSetsFor(simulated, name).size(), 2, TavTestWaits::arrivalMs);
    handler->releaseSetAnswers(1);
    QTRY_VERIFY_WITH_TIMEOUT(!manager->pendingWrites(), TavTestWaits::arrivalMs);
    QCOMPARE(fact->rawValue().toInt(), 7);

    if (laterSetLost) {
        handler->setIgnoredSets(1);
    }
    fact->setRawValue(8);
    QSignalSpy shown(fact, &Fact::rawValueChanged);
    QTRY_COMPARE_WITH_TIMEOUT(paramSetsFor(simulated, name).size(), 3, TavTestWaits::arrivalMs);
    handler->holdSetAnswers(false);
    handler->releaseSetAnswers();
    // A lost send is sent again, once; an answered one waits for its answer.
    QVERIFY(expireWaitsUntil(
        manager, Wait::WaitingParam, [laterSetLost](int expired) { return laterSetLost && expired == 0; },
        [manager] { return !manager->pendingWrites(); }));

    QCOMPARE(simulated->parameterValue(name).value(), 8.0);
    QCOMPARE(fact->rawValue().toInt(), 8);
    // The earlier write's late answer never took the value back.
    for (const QList<QVariant>& change : qAsConst(shown)) {
        QCOMPARE(change.first().toInt(), 8);
    }
    QCOMPARE(paramSetsFor(simulated, name).size(), laterSetLost ? 4 : 3);
    QCOMPARE(_shownMessages(), QStringList());
}

void ParameterManagerWritesTest::limitedValueEndsItsWriteAfterLostAnswers_data()
{
    QTest::addColumn<bool>("givenUp");

    QTest::newRow("after a write given up") << true;
    QTest::newRow("after a write whose first answer was lost") << false;
}

// Answers lost on the way leave sends that will never be answered; the
// vehicle's answer to the next write, a value it limited, is still that
// write's own.
void ParameterManagerWritesTest::limitedValueEndsItsWriteAfterLostAnswers()
{
    QFETCH(bool, givenUp);
    const QString name = QStringLiteral("WRITE_ME");
    ParameterManager* manager = _connectedWithWritable(name);
    QVERIFY(manager);
    SimulatedVehicle* simulated = _connection.simulated();
    SimulatedParameterHandler* handler = simulated->parameterHandler();
    Fact* fact = manager->getParameter(-1, name);

    if (givenUp) {
        handler->setIgnoredSets(-1);
    } else {
        handler->setValueLoss(SimulatedPacketLoss::everyNth(1));
    }
    fact->setRawValue(7);
    QTRY_COMPARE_WITH_TIMEOUT(paramSetsFor(simulated, name).size(), 1, TavTestWaits::arrivalMs);
    handler->setValueLoss(SimulatedPacketLoss::none());
    const int unanswered = givenUp ? std::numeric_limits<int>::max() : 1;
    QVERIFY(expireWaitsUntil(
        manager, Wait::WaitingParam,
        [simulated, name, unanswered](int expired) {
            return expired < unanswered && paramSetsFor(simulated, name).size() > expired;
        },
        [manager] { return !manager->pendingWrites(); }));
    // A write given up on is read again at once.
    QTRY_COMPARE_WITH_TIMEOUT(manager->loadProgress(), 0.0, TavTestWaits::arrivalMs);
    const QStringList shownBefore = _shownMessages();

    handler->setIgnoredSets(0);
    handler->setStoredValue(name, 5);
    const int sent = paramSetsFor(simulated, name).size();
    // Handed on only after the manager took it in.
    QSignalSpy received(_connection.vehicle(), &Vehicle::mavlinkMessageReceived);
    fact->setRawValue(8);
    QTRY_VERIFY_WITH_TIMEOUT(_paramValuesOf(received, name) > 0, TavTestWaits::arrivalMs);

    QVERIFY(!manager->pendingWrites());

    QCOMPARE(paramSetsFor(simulated, name).size(), sent + 1);
    QCOMPARE(fact->rawValue().toInt(), 5);
    QCOMPARE(_shownMessages(), shownBefore);
}

void ParameterManagerWriteAnswersTest::writeEndsOnItsOwnAnswer_data()
{
    // Steps in order: "taken V" writes V, which the vehicle takes; "lost V"
    // writes V, whose first answer is lost and whose re-send is taken;
    // "refused V" writes V, which the vehicle refuses, answering the value
    // it keeps; "announced V" is the vehicle changing to V on its own. Every
    // write is forced, as pages that write a value whether or not it
    // changed do.
    QTest::addColumn<QStringList>("steps");

    QStringList sixRefusals;
    for (int refusal = 0; refusal < 6; ++refusal) {
        sixRefusals << QStringLiteral("refused 150");
    }
    QTest::newRow("the same value after a lost answer") << QStringList{"lost 7", "taken 7"};
    QTest::newRow("the same value after a lost answer and an announcement")
        << QStringList{"lost 7", "announced 9", "taken 7"};
    QTest::newRow("the same value after two lost answers") << QStringList{"lost 7", "lost 7", "taken 7"};
    QTest::newRow("a value refused once, then taken") << QStringList{"refused 150", "taken 150"};
    QTest::newRow("a value refused six times, then taken") << sixRefusals + QStringList{"taken 150"};
    QTest::newRow("another value refused after those")
        << sixRefusals + QStringList{"taken 150", "refused 200", "taken 200"};
}

// The vehicle answers each send at once with the value it then holds: each
// write ends on its own answer, without waiting out a time-out or sending
// again, whatever the answers to the writes before it were.
void ParameterManagerWriteAnswersTest::writeEndsOnItsOwnAnswer()
{
    QFETCH(QStringList, steps);
    const QString name = QStringLiteral("WRITE_ME");
    ParameterManager* manager = _connectedWithWritable(name);
    QVERIFY(manager);

    for (const QString& step : qAsConst(steps)) {
        _runWriteStep(manager, name, step);
        if (QTest::currentTestFailed()) {
            qWarning() << "at step" << step;
            return;
        }
    }
    QCOMPARE(_shownMessages(), QStringList());
}

void ParameterManagerWriteAnswersTest::_runWriteStep(ParameterManager* manager, const QString& name, const QString& step)
{
    SimulatedVehicle* simulated = _connection.simulated();
    SimulatedParameterHandler* handler = simulated->parameterHandler();
    Fact* fact = manager->getParameter(-1, name);
    const QStringList words = step.split(QLatin1Char(' '));
    const QString& what = words.first();
    const int value = words.value(1).toInt();
    if (what == QLatin1String("announced")) {
        handler->announceChange(name, value);
        QTRY_COMPARE_WITH_TIMEOUT(fact->rawValue().toInt(), value, TavTestWaits::arrivalMs);
        return;
    }

    const bool lost = what == QLatin1String("lost");
    const int sent = paramSetsFor(simulated, name).size();
    handler->setReadOnly(name, what == QLatin1String("refused"));
    handler->setValueLoss(lost ? SimulatedPacketLoss::everyNth(1) : SimulatedPacketLoss::none());
    // Handed on only after the manager took it in; a lost answer never is.
    QSignalSpy received(_connection.vehicle(), &Vehicle::mavlinkMessageReceived);
    fact->forceSetRawValue(value);
    QTRY_COMPARE_WITH_TIMEOUT(paramSetsFor(simulated, name).size(), sent + 1, TavTestWaits::arrivalMs);
    handler->setValueLoss(SimulatedPacketLoss::none());
    if (lost) {
        QVERIFY(manager->waitingParamTimeoutPending());
        manager->expireWaitingParamTimeout();
    }
    QTRY_VERIFY_WITH_TIMEOUT(_paramValuesOf(received, name) > 0, TavTestWaits::arrivalMs);

    QVERIFY(!manager->pendingWrites());
    QCOMPARE(paramSetsFor(simulated, name).size(), sent + (lost ? 2 : 1));
    QCOMPARE(double(fact->rawValue().toInt()), simulated->parameterValue(name).value());
}

// The vehicle took the value, but every answer was lost: the write is
// given up. Its sends had their time; a refusal of the next write that
// carries their value is taken for a late answer at most once.
void ParameterManagerWriteAnswersTest::refusalAfterAWriteGivenUpCostsOneResend()
{
    const QString name = QStringLiteral("WRITE_ME");
    ParameterManager* manager = _connectedWithWritable(name);
    QVERIFY(manager);
    SimulatedVehicle* simulated = _connection.simulated();
    SimulatedParameterHandler* handler = simulated->parameterHandler();
    Fact* fact = manager->getParameter(-1, name);
    const QStringList failed{
        QStringLiteral("Parameter write failed: veh:%1 comp:1 param:%2").arg(vehicleId).arg(name)};

    handler->setValueLoss(SimulatedPacketLoss::everyNth(1));
    fact->setRawValue(7);
    QVERIFY(expireWaitsUntil(
        manager, Wait::WaitingParam,
        [simulated, name](int expired) { return paramSetsFor(simulated, name).size() > expired; },
        [manager] { return !manager->pendingWrites(); }));
    QTRY_COMPARE_WITH_TIMEOUT(_shownMessages(), failed, TavTestWaits::arrivalMs);
    handler->setValueLoss(SimulatedPacketLoss::none());
    QCOMPARE(simulated->parameterValue(name).value(), 7.0);
    // The write given up on is read again at once, and shows the value taken.
    QTRY_VERIFY_WITH_TIMEOUT(!fact->writeFailed() && !manager->loadProgress(), TavTestWaits::arrivalMs);
    QCOMPARE(fact->rawValue().toInt(), 7);

    handler->setReadOnly(name, true);
    const int sent = paramSetsFor(simulated, name).size();
    // Each answer is handed on only after the manager took it in.
    QSignalSpy received(_connection.vehicle(), &Vehicle::mavlinkMessageReceived);
    const auto answers = [&received, &name] { return _paramValuesOf(received, name); };
    fact->setRawValue(8);
    QTRY_COMPARE_WITH_TIMEOUT(answers(), 1, TavTestWaits::arrivalMs);
    if (manager->pendingWrites()) {
        QVERIFY(manager->waitingParamTimeoutPending());
        manager->expireWaitingParamTimeout();
        QTRY_COMPARE_WITH_TIMEOUT(answers(), 2, TavTestWaits::arrivalMs);
    }

    QVERIFY(!manager->pendingWrites());
    QVERIFY(paramSetsFor(simulated, name).size() <= sent + 2);
    QCOMPARE(fact->rawValue().toInt(), 7);
    QCOMPARE(_shownMessages(), failed);
}

void ParameterManagerLateRefusalTest::lateRefusalEndsNoLaterWrite_data()
{
    // The vehicle keeps 150; a write of 100 is refused, and the answer,
    // carrying 150, is late or lost; "taken" is written next and taken,
    // its answer lost; 150 is then written "lost writes" times, each send
    // lost on the way.
    QTest::addColumn<bool>("refusalArrives");
    QTest::addColumn<int>("taken");
    QTest::addColumn<int>("lostWrites");

    QTest::newRow("late refusal, the kept value written twice") << true << 100 << 2;
    QTest::newRow("late refusal, another value taken, the kept value written once") << true << 200 << 1;
    QTest::newRow("refusal lost, the kept value written twice") << false << 100 << 2;
}

// Only the write's own re-send, once its wait ran out, can tell what the
// vehicle holds: the refusal's value is no answer to the later writes.
void ParameterManagerLateRefusalTest::lateRefusalEndsNoLaterWrite()
{
    QFETCH(bool, refusalArrives);
    QFETCH(int, taken);
    QFETCH(int, lostWrites);
    constexpr int kept = 150;
    const QString name = QStringLiteral("THR_DZ");
    ParameterManager* manager =
        _connectedAndSettled(MAV_AUTOPILOT_ARDUPILOTMEGA, {parameter(name, MAV_PARAM_TYPE_INT16, kept)});
    QVERIFY(manager);
    SimulatedVehicle* simulated = _connection.simulated();
    SimulatedParameterHandler* handler = simulated->parameterHandler();
    Fact* fact = manager->getParameter(-1, name);
    const auto write = [simulated, fact, &name](int value) {
        const int sent = paramSetsFor(simulated, name).size();
        fact->forceSetRawValue(value);
        return QTest::qWaitFor([&] { return paramSetsFor(simulated, name).size() == sent + 1; },
                               TavTestWaits::arrivalMs);
    };

    handler->holdSetAnswers(true);
    handler->setReadOnly(name, true);
    QVERIFY(write(100));
    handler->setReadOnly(name, false);
    QVERIFY(write(taken));
    handler->setIgnoredSets(lostWrites);
    for (int lost = 0; lost < lostWrites; ++lost) {
        QVERIFY(write(kept));
    }
    // Handed on only after the manager took it in.
    QSignalSpy received(_connection.vehicle(), &Vehicle::mavlinkMessageReceived);
    handler->setValueLoss(refusalArrives ? SimulatedPacketLoss::none() : SimulatedPacketLoss::everyNth(1));
    handler->releaseSetAnswers(1);
    handler->setValueLoss(SimulatedPacketLoss::everyNth(1));
    handler->releaseSetAnswers(1);
    handler->setValueLoss(SimulatedPacketLoss::none());
    handler->holdSetAnswers(false);
    if (refusalArrives) {
        QTRY_VERIFY_WITH_TIMEOUT(_paramValuesOf(received, name) > 0, TavTestWaits::arrivalMs);
    }
    QCOMPARE(simulated->parameterValue(name).value(), double(taken));
    // Once, as no answer is on its way.
    if (manager->pendingWrites()) {
        QVERIFY(manager->waitingParamTimeoutPending());
        manager->expireWaitingParamTimeout();
        QTRY_VERIFY_WITH_TIMEOUT(!manager->pendingWrites(), TavTestWaits::arrivalMs);
    }

    QCOMPARE(double(fact->rawValue().toInt()), simulated->parameterValue(name).value());
    QCOMPARE(fact->rawValue().toInt(), kept);
    QCOMPARE(paramSetsFor(simulated, name).size(), 2 + lostWrites + 1);
    QVERIFY(!_shownMessages().join(QLatin1Char('\n')).contains(QLatin1String("Parameter write failed")));
}

void ParameterManagerValueBytesTest::paramSetCarriesTheValueBytes_data()
{
    QTest::addColumn<int>("mavType");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("uint8 200") << int(MAV_PARAM_TYPE_UINT8) << QVariant(200) << QByteArray::fromHex("c8000000");
    QTest::newRow("int8 -1") << int(MAV_PARAM_TYPE_INT8) << QVariant(-1) << QByteArray::fromHex("ff000000");
    QTest::newRow("int16 -2") << int(MAV_PARAM_TYPE_INT16) << QVariant(-2) << QByteArray::fromHex("feff0000");
    QTest::newRow("uint16 65535") << int(MAV_PARAM_TYPE_UINT16) << QVariant(65535) << QByteArray::fromHex("ffff0000");
    QTest::newRow("uint32 max") << int(MAV_PARAM_TYPE_UINT32) << QVariant(4294967295u)
                                << QByteArray::fromHex("ffffffff");
    QTest::newRow("int32 min") << int(MAV_PARAM_TYPE_INT32) << QVariant(-2147483647 - 1)
                               << QByteArray::fromHex("00000080");
    QTest::newRow("float 0.5") << int(MAV_PARAM_TYPE_REAL32) << QVariant(0.5f) << QByteArray::fromHex("0000003f");
}

void ParameterManagerValueBytesTest::paramSetCarriesTheValueBytes()
{
    QFETCH(int, mavType);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, bytes);
    const QString name = QStringLiteral("TYPED");
    ParameterManager* manager = _connect(MAV_AUTOPILOT_PX4, {parameter(name, static_cast<MAV_PARAM_TYPE>(mavType), 0)});
    QVERIFY(manager);
    QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady(), readyTimeoutMs);

    manager->getParameter(-1, name)->setRawValue(value);

    QTRY_VERIFY_WITH_TIMEOUT(!manager->pendingWrites(), TavTestWaits::arrivalMs);
    const QList<mavlink_param_set_t> sets = paramSetsFor(_connection.simulated(), name);
    QCOMPARE(sets.size(), 1);
    QCOMPARE(int(sets.first().param_type), mavType);
    QCOMPARE(int(sets.first().target_component), int(MAV_COMP_ID_AUTOPILOT1));
    const float field = sets.first().param_value;
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&field), sizeof(field)), bytes);
    QCOMPARE(manager->getParameter(-1, name)->rawValue().toDouble(), value.toDouble());
}

void ParameterManagerDownloadTest::prefixReadAsksForEachMatchingName()
{
    ParameterManager* manager = _connectedAndSettled(
        MAV_AUTOPILOT_PX4, {parameter(QStringLiteral("COMPASS_OFS_X"), MAV_PARAM_TYPE_REAL32, 1),
                            parameter(QStringLiteral("BATT_CAP"), MAV_PARAM_TYPE_INT32, 2),
                            parameter(QStringLiteral("COMPASS_DEC"), MAV_PARAM_TYPE_REAL32, 3)});
    QVERIFY(manager);
    _connection.simulated()->clearReceivedMessages();

    manager->refreshParametersPrefix(-1, QStringLiteral("COMPASS_"));

    QTRY_COMPARE_WITH_TIMEOUT(manager->loadProgress(), 0.0, TavTestWaits::arrivalMs);
    QStringList requested;
    for (const mavlink_message_t& message :
         _connection.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_READ)) {
        mavlink_param_request_read_t request;
        mavlink_msg_param_request_read_decode(&message, &request);
        QCOMPARE(int(request.param_index), -1);
        requested << nameOf(request.param_id);
    }
    QCOMPARE(requested, (QStringList{QStringLiteral("COMPASS_DEC"), QStringLiteral("COMPASS_OFS_X")}));
}

void ParameterManagerWritesTest::unconfirmedWriteShowsTheVehicleValue_data()
{
    // What the relay loses: the write itself, or the vehicle's answers to
    // the write and its five re-sends (the read that follows is answered).
    QTest::addColumn<QString>("lost");
    QTest::addColumn<int>("held");
    QTest::addColumn<QString>("mark");

    QTest::newRow("PARAM_SET lost") << QStringLiteral("set") << 1 << QStringLiteral("写入失败");
    QTest::newRow("only the answers lost") << QStringLiteral("answers") << 7 << QStringLiteral("-");
}

// A write the vehicle never confirms is told; the card then shows what the
// vehicle holds, read again at once, and says where the write failed. The
// reboot note comes only once the vehicle is seen to hold the new value.
void ParameterManagerWritesTest::unconfirmedWriteShowsTheVehicleValue()
{
    QFETCH(QString, lost);
    QFETCH(int, held);
    QFETCH(QString, mark);

    const QString name = QStringLiteral("WRITE_ME");
    ParameterManager* manager = _connectedWithWritable(name);
    QVERIFY(manager);
    QTRY_VERIFY_WITH_TIMEOUT(multiVehicleManager()->activeVehicle() == _connection.vehicle(), TavTestWaits::arrivalMs);
    // Reboot notes more than two minutes apart, each told, in every case.
    static QTime clock(0, 0);
    tavApp()->setTimeOfDaySource([] { return clock = clock.addSecs(150); });
    SimulatedVehicle* simulated = _connection.simulated();
    SimulatedParameterHandler* handler = simulated->parameterHandler();
    Fact* fact = manager->getParameter(-1, name);
    fact->metaData()->setVehicleRebootRequired(true);
    QTRY_COMPARE_WITH_TIMEOUT(_browserCard(name), QStringLiteral("1  | -"), TavTestWaits::arrivalMs);
    if (lost == QLatin1String("set")) {
        handler->setIgnoredSets(-1);
    } else {
        handler->setValueLoss(SimulatedPacketLoss::firstN(1 + ParameterManager::maxRetries));
    }
    const QString rebootNote =
        QStringLiteral("Change of parameter %1 requires a Vehicle reboot to take effect.").arg(name);

    fact->setRawValue(7);
    QVERIFY(!_shownMessages().contains(rebootNote));
    QVERIFY(expireWaitsUntil(
        manager, Wait::WaitingParam,
        [simulated, name](int expired) { return paramSetsFor(simulated, name).size() > expired; },
        [manager] { return !manager->pendingWrites(); }));
    QCOMPARE(simulated->parameterValue(name).value(), double(held));
    const QString failed = QStringLiteral("Parameter write failed: veh:%1 comp:1 param:%2").arg(vehicleId).arg(name);
    QTRY_VERIFY_WITH_TIMEOUT(_shownMessages().contains(failed), TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(_browserCard(name), QStringLiteral("%1  | %2").arg(held).arg(mark),
                              TavTestWaits::arrivalMs);
    QTRY_COMPARE_WITH_TIMEOUT(manager->loadProgress(), 0.0, TavTestWaits::arrivalMs);
    QCOMPARE(fact->rawValue().toInt(), held);
    QCOMPARE(_shownMessages().contains(rebootNote), held == 7);
    QMetaObject::invokeMethod(tavApp()->mainWindow()->findChild<QObject*>(QStringLiteral("settingsDialog")), "close");
    tavApp()->setTimeOfDaySource(&QTime::currentTime);
}

void ParameterManagerWritesTest::wideValuesAreNeverSent_data()
{
    QTest::addColumn<int>("valueType");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("Double") << int(ValueType::Double) << QVariant(1.0e300);
    QTest::newRow("Int64") << int(ValueType::Int64) << QVariant(qint64(1) << 40);
    QTest::newRow("Uint64") << int(ValueType::Uint64) << QVariant(quint64(1) << 63);
}

void ParameterManagerWritesTest::wideValuesAreNeverSent()
{
    QFETCH(int, valueType);
    QFETCH(QVariant, value);
    const auto type = static_cast<ValueType>(valueType);
    const QString name = QStringLiteral("NARROW");
    ParameterManager* manager = _connect(MAV_AUTOPILOT_PX4, {parameter(name, MAV_PARAM_TYPE_INT32, 0)});
    QVERIFY(manager);
    QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady(), readyTimeoutMs);

    manager->_factRawValueUpdateWorker(MAV_COMP_ID_AUTOPILOT1, QStringLiteral("WIDE"), type, value);

    QVERIFY(!manager->pendingWrites());
    QTRY_VERIFY_WITH_TIMEOUT(
        _shownMessages().contains(
            QStringLiteral("Parameter WIDE was not written to vehicle %1: values of type %2 cannot be sent as a parameter.")
                .arg(vehicleId)
                .arg(QString::fromLatin1(QTest::currentDataTag()))),
        TavTestWaits::arrivalMs);
    // A write after it arrives, and the wide one never went out (a late
    // answer may bring the later write twice, so writes are not counted).
    manager->getParameter(-1, name)->setRawValue(3);
    QTRY_COMPARE_WITH_TIMEOUT(_connection.simulated()->parameterValue(name).value(), 3.0, TavTestWaits::arrivalMs);
    QVERIFY(paramSetsFor(_connection.simulated(), QStringLiteral("WIDE")).isEmpty());
}

void ParameterManagerDownloadTest::lookupsResolveTheDefaultComponent()
{
    const QString name = QStringLiteral("PRESENT");
    ParameterManager* manager = _connect(MAV_AUTOPILOT_PX4, {parameter(name, MAV_PARAM_TYPE_INT32, 3)});
    QVERIFY(manager);
    QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady(), readyTimeoutMs);

    QVERIFY(manager->parameterExists(-1, name));
    QVERIFY(manager->parameterExists(MAV_COMP_ID_AUTOPILOT1, name));
    QCOMPARE(manager->getParameter(-1, name), manager->getParameter(MAV_COMP_ID_AUTOPILOT1, name));
    QVERIFY(!manager->parameterExists(-1, QStringLiteral("ABSENT")));
    Fact* missing = manager->getParameter(-1, QStringLiteral("ABSENT"));
    QVERIFY(missing);
    QCOMPARE(missing->componentId(), -1);
    QCOMPARE(missing->type(), ValueType::Int32);
    QVERIFY(manager->parameterNames(MAV_COMP_ID_GIMBAL).isEmpty());
}

void ParameterManagerFilesTest::parameterFileHasTheExportFormat()
{
    ParameterManager* manager = _connect(
        MAV_AUTOPILOT_PX4, {parameter(QStringLiteral("BETA"), MAV_PARAM_TYPE_INT32, 5),
                            parameter(QStringLiteral("ALPHA"), MAV_PARAM_TYPE_REAL32, static_cast<double>(0.3f))});
    QVERIFY(manager);
    QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady(), readyTimeoutMs);
    mavlink_param_value_t otherComponent{};
    std::memcpy(otherComponent.param_id, "GAMMA", 5);
    otherComponent.param_count = 1;
    otherComponent.param_type = MAV_PARAM_TYPE_UINT8;
    otherComponent.param_value = 0;
    reinterpret_cast<uint8_t*>(&otherComponent.param_value)[0] = 7;
    _connection.deliverFrom(100, MAVLINK_MSG_ID_PARAM_VALUE, otherComponent);
    QVERIFY(manager->parameterExists(100, QStringLiteral("GAMMA")));
    Vehicle* vehicle = _connection.vehicle();
    vehicle->setFirmwareVersion(1, 14, 0, FIRMWARE_VERSION_TYPE_OFFICIAL);

    QString text;
    QTextStream stream(&text);
    QString errorString;
    QVERIFY(manager->writeParametersToStream(stream, errorString));

    const QString expected = QStringLiteral("# Onboard parameters for Vehicle %1\n"
                                            "#\n"
                                            "# Stack: PX4 Pro\n"
                                            "# Vehicle: Multi-Rotor\n"
                                            "# Version: 1.14.0 \n"
                                            "# Git Revision: %2\n"
                                            "#\n"
                                            "# Vehicle-Id Component-Id Name Value Type\n"
                                            "%1\t1\tALPHA\t0.300000011920928955\t9\n"
                                            "%1\t1\tBETA\t5\t6\n"
                                            "%1\t100\tGAMMA\t7\t1\n")
                                 .arg(vehicleId)
                                 .arg(vehicle->gitHash());
    QCOMPARE(text, expected);
}

void ParameterManagerFilesTest::parameterFileRefusesControlCharacters()
{
    ParameterManager* manager =
        _connect(MAV_AUTOPILOT_PX4, {parameter(QStringLiteral("GOOD"), MAV_PARAM_TYPE_INT32, 1),
                                     parameter(QStringLiteral("BAD\tNAME"), MAV_PARAM_TYPE_INT32, 2),
                                     parameter(QStringLiteral("EVIL\n1\t1\tX"), MAV_PARAM_TYPE_INT32, 3)});
    QVERIFY(manager);
    QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady(), readyTimeoutMs);

    QString text;
    QTextStream stream(&text);
    QString errorString;
    QVERIFY(!manager->writeParametersToStream(stream, errorString));

    QVERIFY2(errorString.contains(QStringLiteral("BAD\\x09NAME")), qPrintable(errorString));
    QVERIFY2(errorString.contains(QStringLiteral("EVIL\\x0a1\\x091\\x09X")), qPrintable(errorString));
    QStringList dataLines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1Char('#'))) {
            dataLines << line;
        }
    }
    QCOMPARE(dataLines, QStringList{QStringLiteral("%1\t1\tGOOD\t1\t6").arg(vehicleId)});
}

void ParameterManagerFilesTest::arduPilotTakesThePackageFile()
{
    const QByteArray package = SimulatedParameterPackage(4)
                                   .int32("ARMING_CHECK", 1)
                                   .int16("BATT_CAPACITY", 3300)
                                   .float32("RATE_P", 0.135f)
                                   .int8("SMALL", -5)
                                   .bytes();
    // The list would give other values: they must not be asked for.
    ParameterManager* manager =
        _connect(MAV_AUTOPILOT_ARDUPILOTMEGA, {parameter(QStringLiteral("ARMING_CHECK"), MAV_PARAM_TYPE_REAL32, 9)},
                 [package](SimulatedVehicle& simulated) {
                     simulated.ftpServer()->setFiles({{QStringLiteral("@PARAM/param.pck"), package}});
                 });
    QVERIFY(manager);

    QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady(), readyTimeoutMs);
    QVERIFY(!manager->missingParameters());
    QCOMPARE(manager->parameterNames(-1), (QStringList{QStringLiteral("ARMING_CHECK"), QStringLiteral("BATT_CAPACITY"),
                                                       QStringLiteral("RATE_P"), QStringLiteral("SMALL")}));
    QCOMPARE(manager->getParameter(-1, QStringLiteral("ARMING_CHECK"))->rawValue().toInt(), 1);
    QCOMPARE(manager->getParameter(-1, QStringLiteral("BATT_CAPACITY"))->rawValue().toInt(), 3300);
    QCOMPARE(manager->getParameter(-1, QStringLiteral("RATE_P"))->rawValue().toFloat(), 0.135f);
    QCOMPARE(manager->getParameter(-1, QStringLiteral("SMALL"))->type(), ValueType::Int8);
    QCOMPARE(manager->getParameter(-1, QStringLiteral("SMALL"))->rawValue().toInt(), -5);
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST).isEmpty());
}

void ParameterManagerFilesTest::arduPilotTakesThePackageWhateverItsEstimate_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("announced");

    // ArduPilot announces about 12 bytes a parameter; each entry here takes
    // more, as real names do.
    QTest::newRow("estimate shorter than the package") << 400 << 12 * 400;
    QTest::newRow("estimate longer than the package") << 50 << 100000;
    QTest::newRow("no estimate") << 400 << 0;
}

void ParameterManagerFilesTest::arduPilotTakesThePackageWhateverItsEstimate()
{
    QFETCH(int, count);
    QFETCH(int, announced);

    SimulatedParameterPackage package(static_cast<quint16>(count));
    for (int i = 0; i < count; ++i) {
        package.int32(QStringLiteral("PACKAGE_PRM_%1").arg(i, 4, 10, QLatin1Char('0')).toLatin1(), i);
    }
    const QByteArray bytes = package.bytes();
    ParameterManager* manager =
        _connect(MAV_AUTOPILOT_ARDUPILOTMEGA, {parameter(QStringLiteral("PACKAGE_PRM_0000"), MAV_PARAM_TYPE_REAL32, 9)},
                 [bytes, announced](SimulatedVehicle& simulated) {
                     const QString path = QStringLiteral("@PARAM/param.pck");
                     simulated.ftpServer()->setFiles({{path, bytes}});
                     simulated.ftpServer()->setAnnouncedSize(path, uint32_t(announced));
                 });
    QVERIFY(manager);

    QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady(), readyTimeoutMs);
    QVERIFY(!manager->missingParameters());
    QCOMPARE(manager->parameterNames(-1).size(), count);
    const QString lastName = QStringLiteral("PACKAGE_PRM_%1").arg(count - 1, 4, 10, QLatin1Char('0'));
    QVERIFY(manager->parameterExists(-1, lastName));
    QCOMPARE(manager->getParameter(-1, lastName)->rawValue().toInt(), count - 1);
    // Taken over FTP: the slow list was never asked for.
    QVERIFY(_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST).isEmpty());
}

void ParameterManagerFilesTest::arduPilotFallsBackWithoutPackage()
{
    QList<SimulatedParameter> parameters;
    for (int i = 0; i < 20; ++i) {
        parameters << parameter(QStringLiteral("AP_%1").arg(i), MAV_PARAM_TYPE_REAL32, i * 1.5);
    }
    ParameterManager* manager = _connect(MAV_AUTOPILOT_ARDUPILOTMEGA, parameters);
    QVERIFY(manager);

    QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady(), readyTimeoutMs);
    QVERIFY(!manager->missingParameters());
    for (const SimulatedParameter& expected : parameters) {
        QVERIFY2(factHolds(manager->getParameter(-1, expected.name), expected), qPrintable(expected.name));
    }
    QVERIFY(!_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL).isEmpty());
    QVERIFY(!_connection.simulated()->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST).isEmpty());
}

void ParameterManagerFilesTest::arduPilotTakesNothingOfAPackageThatFailsPartWay_data()
{
    QTest::addColumn<int>("cutAt");
    QTest::addColumn<int>("badTypeAt");

    // 50 entries of 22 bytes after the 6-byte header; the count read from
    // the header does not match what follows, or an entry is broken.
    QTest::newRow("ends after 38 of 50 entries") << 6 + 38 * 22 << -1;
    QTest::newRow("ends inside an entry") << 6 + 38 * 22 + 9 << -1;
    QTest::newRow("entry of an unknown type") << -1 << 6 + 20 * 22;
}

// A package that fails part-way adds no parameter and sets no value: the
// list, asked for instead, brings the vehicle's parameters alone.
void ParameterManagerFilesTest::arduPilotTakesNothingOfAPackageThatFailsPartWay()
{
    QFETCH(int, cutAt);
    QFETCH(int, badTypeAt);

    SimulatedParameterPackage package(50);
    for (int i = 0; i < 50; ++i) {
        package.int32(QStringLiteral("PACKAGE_PRM_%1").arg(i, 4, 10, QLatin1Char('0')).toLatin1(), i);
    }
    QByteArray bytes = package.bytes();
    if (cutAt >= 0) {
        bytes.truncate(cutAt);
    }
    if (badTypeAt >= 0) {
        bytes[badTypeAt] = 0x07;
    }
    const QString listed = QStringLiteral("LISTED_ONLY");
    ParameterManager* manager =
        _connect(MAV_AUTOPILOT_ARDUPILOTMEGA, {parameter(listed, MAV_PARAM_TYPE_REAL32, 2.5)},
                 [bytes](SimulatedVehicle& simulated) {
                     const QString path = QStringLiteral("@PARAM/param.pck");
                     simulated.ftpServer()->setFiles({{path, bytes}});
                     simulated.ftpServer()->setAnnouncedSize(path, 100000);
                 });
    QVERIFY(manager);

    // The list is asked for once its wait ends after the failed package;
    // the vehicle answers it.
    FTPManager* ftp = _connection.vehicle()->ftpManager();
    SimulatedVehicle* simulated = _connection.simulated();
    QVERIFY(expireWaitsUntil(
        manager, Wait::InitialList,
        [ftp, simulated](int expired) {
            return expired == 0 && !ftp->busy() &&
                   !simulated->receivedMessages(MAVLINK_MSG_ID_FILE_TRANSFER_PROTOCOL).isEmpty();
        },
        [manager] { return manager->parametersReady(); }));
    QVERIFY(!manager->missingParameters());
    QCOMPARE(manager->parameterNames(-1), QStringList{listed});
    QCOMPARE(manager->getParameter(-1, listed)->rawValue().toFloat(), 2.5f);
    QVERIFY(!manager->parameterExists(-1, QStringLiteral("PACKAGE_PRM_0000")));
    QVERIFY(!simulated->receivedMessages(MAVLINK_MSG_ID_PARAM_REQUEST_LIST).isEmpty());
}

void ParameterManagerFilesTest::px4ReusesTheCacheOnMatchingHash()
{
    const QList<SimulatedParameter> first = mixedParameters(50);
    ParameterManager* manager = _connect(MAV_AUTOPILOT_PX4, first);
    QVERIFY(manager);
    QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady(), readyTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(ParameterManager::parameterCacheDir().filePath(QStringLiteral("%1_1.v2").arg(vehicleId))),
        TavTestWaits::arrivalMs);
    ParameterCache::CacheMap cached;
    for (const QString& name : manager->parameterNames(-1)) {
        const Fact* fact = manager->getParameter(-1, name);
        cached[name] = qMakePair(static_cast<int>(fact->type()), fact->rawValue());
    }
    const quint32 hash = ParameterCache::parameterHash(cached, {});
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());

    // The vehicle now holds other values but announces the cached set's
    // hash: values from the list would show up as changed.
    QList<SimulatedParameter> changed = first;
    for (SimulatedParameter& entry : changed) {
        entry.value = 1;
    }
    manager = _connect(MAV_AUTOPILOT_PX4, changed,
                       [hash](SimulatedVehicle& simulated) { simulated.parameterHandler()->setHashCheck(hash); });
    QVERIFY(manager);

    QTRY_VERIFY_WITH_TIMEOUT(manager->parametersReady(), readyTimeoutMs);
    for (const SimulatedParameter& expected : first) {
        QVERIFY2(factHolds(manager->getParameter(-1, expected.name), expected), qPrintable(expected.name));
    }
    QVERIFY(!manager->parameterExists(-1, QStringLiteral("_HASH_CHECK")));
    QTRY_COMPARE_WITH_TIMEOUT(paramSetsFor(_connection.simulated(), QStringLiteral("_HASH_CHECK")).size(), 1,
                              TavTestWaits::arrivalMs);
    const mavlink_param_set_t acknowledgement =
        paramSetsFor(_connection.simulated(), QStringLiteral("_HASH_CHECK")).first();
    const float field = acknowledgement.param_value;
    quint32 acknowledgedHash = 0;
    std::memcpy(&acknowledgedHash, &field, sizeof(acknowledgedHash));
    QCOMPARE(acknowledgedHash, hash);
    QCOMPARE(int(acknowledgement.param_type), int(MAV_PARAM_TYPE_UINT32));
}

void ParameterManagerFilesTest::offlineEditingSetIsLoaded()
{
    const QString fileName = _tempDir.filePath(QStringLiteral("offline.params"));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# Onboard parameters for Vehicle 1\n"
               "1\t1\tSMALL\t-1\t2\n"
               "1\t1\tWRAPPED\t300\t1\n"
               "1\t1\tA_REAL\t0.300000011920928955\t9\n"
               "1\t1\tC\t7\t6\n"
               "1\t1\tCUT_SHORT\n");
    file.close();

    Vehicle* vehicle = _offlineVehicle(fileName);
    ParameterManager* manager = vehicle->parameterManager();

    QVERIFY(manager->parametersReady());
    QCOMPARE(vehicle->defaultComponentId(), 1);
    QCOMPARE(manager->parameterNames(-1), (QStringList{QStringLiteral("A_REAL"), QStringLiteral("C"),
                                                       QStringLiteral("SMALL"), QStringLiteral("WRAPPED")}));
    QCOMPARE(manager->getParameter(-1, QStringLiteral("SMALL"))->type(), ValueType::Int8);
    QCOMPARE(manager->getParameter(-1, QStringLiteral("SMALL"))->rawValue().toInt(), -1);
    QCOMPARE(manager->getParameter(-1, QStringLiteral("WRAPPED"))->rawValue().toInt(), 44);
    QCOMPARE(manager->getParameter(-1, QStringLiteral("A_REAL"))->rawValue().toFloat(), 0.3f);
}

void ParameterManagerFilesTest::namesAreRenamedByFirmwareVersion_data()
{
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("4.1 chains both renames") << 4 << 1 << "r.A"
                                             << "C";
    QTest::newRow("4.2 takes the newer rename") << 4 << 2 << "r.A"
                                                << "B";
    QTest::newRow("4.3 keeps the name") << 4 << 3 << "r.A"
                                        << "A";
    QTest::newRow("major without table") << 5 << 0 << "r.A"
                                         << "A";
    QTest::newRow("version unknown") << -1 << -1 << "r.A"
                                     << "A";
    QTest::newRow("unmarked name") << 4 << 1 << "A"
                                   << "A";
}

void ParameterManagerFilesTest::namesAreRenamedByFirmwareVersion()
{
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString fileName = _tempDir.filePath(QStringLiteral("renames.params"));
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("1\t1\tA\t1\t6\n1\t1\tB\t2\t6\n1\t1\tC\t3\t6\n");
    file.close();
    Vehicle* vehicle = _offlineVehicle(fileName);
    vehicle->setFirmwareVersion(major, minor, 0, FIRMWARE_VERSION_TYPE_OFFICIAL);
    ParameterManager* manager = vehicle->parameterManager();

    QCOMPARE(manager->_remapParamNameToVersion(name), expected);
    QVERIFY(manager->parameterExists(-1, name));
    QCOMPARE(manager->getParameter(-1, name)->name(), expected);
}

void ParameterManagerFilesTest::offlineEditingSetsAreBuiltIn()
{
    QVERIFY(QFile::exists(QStringLiteral(":/FirmwarePlugin/PX4/PX4.OfflineEditing.params")));
    if (!TAV_APM_OFFLINE_PARAMS_BUILT_IN) {
        QSKIP("Built without the ArduPilot data folder");
    }
    for (const QString& kind :
         {QStringLiteral("Copter"), QStringLiteral("Plane"), QStringLiteral("Rover"), QStringLiteral("Sub")}) {
        QFile file(QStringLiteral(":/FirmwarePlugin/APM/%1.OfflineEditing.params").arg(kind));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(kind));
        QVERIFY(file.readAll().contains("\t1\t"));
    }
}

#include "ParameterManagerTest.moc"

TAV_REGISTER_APP_TEST(ParameterManagerTest)
TAV_REGISTER_APP_TEST(ParameterManagerSilentRefreshTest)
TAV_REGISTER_APP_TEST(ParameterManagerDownloadTest)
TAV_REGISTER_APP_TEST(ParameterManagerWritesTest)
TAV_REGISTER_APP_TEST(ParameterManagerWriteAnswersTest)
TAV_REGISTER_APP_TEST(ParameterManagerLateRefusalTest)
TAV_REGISTER_APP_TEST(ParameterManagerValueBytesTest)
TAV_REGISTER_APP_TEST(ParameterManagerFilesTest)
