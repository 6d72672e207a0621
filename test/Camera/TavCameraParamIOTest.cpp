/*
 * Tests how a camera setting is read, written and shown, down to the bytes of its value field.
 * Most tests use a camera without a link: they hand it messages through handleParamValue() and
 * handleParamAck() and let timers run out with _expire(), which fixes the order of events. The
 * tests built on LinkedCamera take the main paths over a simulated link, with the settings file
 * served over HTTP. What went out is judged by a signal of the setting, by log lines or by the
 * simulated camera's records. Timing and log rules are shared by all tests and put back at the
 * end.
 */
#include "TavCameraIO.h"

#include "CameraParameterFixture.h"
#include "CameraTestSupport.h"
#include "ConnectedSimulatedVehicle.h"
#include "Fact.h"
#include "LogRecorder.h"
#include "SimulatedCamera.h"
#include "SimulatedCameraParameters.h"
#include "SimulatedComponent.h"
#include "SimulatedMavlinkEndpoint.h"
#include "TavCameraManager.h"
#include "TavTestApplication.h"
#include "TestHttpServer.h"
#include "VehicleTestHelpers.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>

using namespace CameraParameterMessages;
using namespace CameraTestSupport;

namespace {

// Short enough that four read time-outs pass in a fraction of a second.
constexpr int scaledReadMs = 35;

const QString iso = QStringLiteral("ISO");

// ISO is a plain setting, SHOT is never read, INFO is never written.
const QString settings = QStringLiteral(
    "<parameter name=\"ISO\" type=\"uint32\" default=\"100\"><description>ISO</description></parameter>"
    "<parameter name=\"SHOT\" type=\"uint8\" writeonly=\"1\"><description>Shot</description></parameter>"
    "<parameter name=\"INFO\" type=\"int32\" readonly=\"1\"><description>Info</description></parameter>");

QByteArray field(const QByteArray& start)
{
    // Pads with zero bytes to the full width of the value field, so that comparisons cover the
    // unused bytes too. Input longer than the field would come back uncut.
    return start.leftJustified(TavCameraParamIO::valueFieldSize, '\0');
}

} // namespace

class TavCameraParamIOTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void valuesCrossTheWireByType_data();
    void valuesCrossTheWireByType();
    void unknownOrNonFiniteValuesAreCaught_data();
    void unknownOrNonFiniteValuesAreCaught();
    void acknowledgementDecidesWhatTheSettingShows_data();
    void acknowledgementDecidesWhatTheSettingShows();
    void inProgressRenewsTheWait();
    void unansweredWriteGoesOutFourTimesThenReadsBack();
    void secondFailureEndsTheWriteAndReadsBack();
    void valuesFromTheCameraAreNeverWritten();
    void acknowledgementWithoutAWriteIsIgnored_data();
    void acknowledgementWithoutAWriteIsIgnored();
    void answerToAnEarlierSendEndsNoWrite_data();
    void answerToAnEarlierSendEndsNoWrite();
    void moreValuesOnTheirWayThanRememberedEndOnTheLast();
    void writeAcrossWrites_data();
    void writeAcrossWrites();
    void writeOnlyIsNeverReadAndReadOnlyNeverWritten();
    void everySettingSettlesOnceByValueOrGiveUp();
    void refreshSignalsWithoutTheSettingsLogic();
    void settingsTravelOverTheLink();
    void oneLostMessageCostsOneResend_data();
    void oneLostMessageCostsOneResend();
    void writeAcrossWritesOverTheLink_data();
    void writeAcrossWritesOverTheLink();

private:
    // A camera with the settings above, and more, on a simulated vehicle over a real link.
    struct LinkedCamera
    {
        // Members are destroyed in reverse order, so the connection goes before the HTTP server it
        // loads the settings file from. The three pointers are filled in by _connect(), are not
        // owned, and must not be used once the connection has been replaced.
        TestHttpServer http;
        ConnectedSimulatedVehicle connection;
        SimulatedCamera* simulated = nullptr;
        SimulatedCameraParameters* parameters = nullptr;
        TavCameraControl* camera = nullptr;
    };

    // Connects it, reading at the scaled pace, and waits until every setting
    // has settled; setUp runs on the simulated settings before the vehicle starts.
    static bool _connect(LinkedCamera& linked, const QString& moreSettings = QString(),
                         const QList<SimulatedCameraParameters::Setting>& moreValues = {},
                         const std::function<void(SimulatedCameraParameters&)>& setUp = {});
    // The write timer of the one setting whose write waits for its answer.
    static QTimer* _writeWaiting(TavCameraControl* camera);
    void _changeByUser(const QVariant& value);
    QTimer* _timer(const QString& setting, const char* name) const;
    void _expire(QTimer* timer);

    // Camera without a link, made anew by init() for each test, so no write or count is carried
    // over.
    std::unique_ptr<ParameterCamera> _camera;
    // The ISO setting of the current _camera, fetched in init(). A test that makes another _camera
    // has to fetch it again before using it.
    Fact* _iso = nullptr;
};

void TavCameraParamIOTest::initTestCase()
{
    // With these times set to never, no wait runs out by itself and the tests alone decide when
    // one does, through _expire(). The debug categories are switched on because many checks count
    // log lines, which would otherwise be missing.
    TavCameraControl::Timing timing = drivenTiming();
    timing.settingsWithParametersMs = never;
    timing.settingsWithParametersRepeatMs = never;
    timing.paramWriteMs = never;
    timing.paramReadMs = never;
    TavCameraControl::setTiming(timing);
    QLoggingCategory::setFilterRules(QStringLiteral("CameraIOLog.debug=true\nCameraIOLogVerbose.debug=true"));
}

void TavCameraParamIOTest::init()
{
    // Tests with real waits shorten the read time, and the timing is shared by all cameras, so it
    // is set back before the next camera is made.
    TavCameraControl::Timing timing = TavCameraControl::timing();
    timing.paramReadMs = never;
    TavCameraControl::setTiming(timing);
    _camera = std::make_unique<ParameterCamera>();
    QVERIFY(_camera->load(settings));
    _iso = _camera->getFact(iso);
}

// A linked test that failed half-way leaves no vehicle to the next.
void TavCameraParamIOTest::cleanup()
{
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void TavCameraParamIOTest::cleanupTestCase()
{
    // The camera goes first, while the timing it was made with still holds. Then the log rules and
    // timing return to their defaults, because they would otherwise reach whatever runs next in
    // the same process.
    _camera.reset();
    QLoggingCategory::setFilterRules(QString());
    TavCameraControl::setTiming(TavCameraControl::Timing());
}

void TavCameraParamIOTest::_changeByUser(const QVariant& value)
{
    // Setting the cooked value stands for a change made in the user interface, and starts a write.
    // Values from the camera come in through handleParamValue() and handleParamAck() instead.
    _iso->setCookedValue(value);
}

QTimer* TavCameraParamIOTest::_timer(const QString& setting, const char* name) const
{
    // Timers are found by object name among the children of the setting's IO object. An unknown
    // name gives null, so the names "writeTimer" and "readTimer" have to match those given there.
    return _camera->io(setting)->findChild<QTimer*>(QLatin1String(name));
}

// The timer's time is up now, whatever its interval.
void TavCameraParamIOTest::_expire(QTimer* timer)
{
    // A failed check returns from this helper only, not from the test that called it. A caller
    // that must stop then has to ask QTest::currentTestFailed(), as writeAcrossWrites() does.
    QVERIFY(timer->isActive());
    // As a single-shot timer that ran out: stopped, then its signal.
    timer->stop();
    // QTimer's timeout is a private signal that other classes cannot emit, so it is invoked by
    // name. Within one thread the call is direct: connected slots have run by the time it returns.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
}

QTimer* TavCameraParamIOTest::_writeWaiting(TavCameraControl* camera)
{
    // Searches the timers of all settings of this camera and returns the first active one, or null
    // when no write is waiting. That is clear only while a test has a single setting being
    // written.
    const QList<QTimer*> timers = camera->findChildren<QTimer*>(QStringLiteral("writeTimer"));
    const auto waiting = std::find_if(timers.cbegin(), timers.cend(), [](QTimer* timer) { return timer->isActive(); });
    return waiting == timers.cend() ? nullptr : *waiting;
}

void TavCameraParamIOTest::valuesCrossTheWireByType_data()
{
    QTest::addColumn<int>("wireType");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVariant>("readBack");

    const QByteArray text200(200, 'x');
    // Numbers travel with their lowest byte first: -5 is 0xfffffffffffffffb and starts with fb,
    // and -2.5 is 0xc004000000000000 and ends in 04 c0.
    QTest::newRow("negative int64") << int(MAV_PARAM_EXT_TYPE_INT64) << QVariant(qint64(-5))
                                    << field(QByteArray::fromHex("fbffffffffffffff")) << QVariant(qint64(-5));
    QTest::newRow("double") << int(MAV_PARAM_EXT_TYPE_REAL64) << QVariant(-2.5)
                            << field(QByteArray::fromHex("00000000000004c0")) << QVariant(-2.5);
    // Types narrower than 32 bits are read back as a qint32, whatever went in, so the bool true
    // returns as the number 1.
    QTest::newRow("uint8 from bool") << int(MAV_PARAM_EXT_TYPE_UINT8) << QVariant(true)
                                     << field(QByteArray::fromHex("01")) << QVariant(qint32(1));
    // Values too large for the wire type lose their high bits and are not clamped: 300 is 0x12c,
    // of which 2c, or 44, is left.
    QTest::newRow("uint8 cut to its width") << int(MAV_PARAM_EXT_TYPE_UINT8) << QVariant(300)
                                            << field(QByteArray::fromHex("2c")) << QVariant(qint32(44));
    // 70000 is 0x11170. The lower 16 bits are 0x1170, sent as 70 11 and read back as 4464.
    QTest::newRow("int16 cut to its width") << int(MAV_PARAM_EXT_TYPE_INT16) << QVariant(70000)
                                            << field(QByteArray::fromHex("7011")) << QVariant(qint32(4464));
    QTest::newRow("int8 negative") << int(MAV_PARAM_EXT_TYPE_INT8) << QVariant(-1)
                                   << field(QByteArray::fromHex("ff")) << QVariant(qint32(-1));
    // 4000000000 is more than the 2147483647 an int32 can hold, so a detour through a signed type
    // would show up as a negative number.
    QTest::newRow("uint32 above int32") << int(MAV_PARAM_EXT_TYPE_UINT32) << QVariant(quint32(4000000000u))
                                        << field(QByteArray::fromHex("00286bee")) << QVariant(quint32(4000000000u));
    QTest::newRow("uint64") << int(MAV_PARAM_EXT_TYPE_UINT64) << QVariant(std::numeric_limits<quint64>::max())
                            << field(QByteArray(8, '\xff')) << QVariant(std::numeric_limits<quint64>::max());
    QTest::newRow("float") << int(MAV_PARAM_EXT_TYPE_REAL32) << QVariant(1.5f)
                           << field(QByteArray::fromHex("0000c03f")) << QVariant(1.5f);
    // Text comes back as the whole 128-byte field, with its padding, and not as the five
    // characters that went in. Longer text is cut at 128 bytes, which leaves no room for a
    // terminator.
    QTest::newRow("text of 5 bytes") << int(MAV_PARAM_EXT_TYPE_CUSTOM) << QVariant(QStringLiteral("hello"))
                                     << field("hello") << QVariant(field("hello"));
    QTest::newRow("text of 200 bytes cut at 128")
        << int(MAV_PARAM_EXT_TYPE_CUSTOM) << QVariant(QString::fromLatin1(text200)) << text200.left(128)
        << QVariant(text200.left(128));
}

void TavCameraParamIOTest::valuesCrossTheWireByType()
{
    QFETCH(int, wireType);
    QFETCH(QVariant, value);
    QFETCH(QByteArray, bytes);
    QFETCH(QVariant, readBack);

    const QByteArray encoded = TavCameraParamIO::encodeValue(value, static_cast<uint8_t>(wireType));
    QCOMPARE(encoded, bytes);
    const QVariant decoded = TavCameraParamIO::_valueFromMessage(encoded.constData(), static_cast<uint8_t>(wireType));
    // Compared on its own because QVariant may convert between number types when it compares
    // values, so a wrong type with the right number could pass the check below.
    QCOMPARE(decoded.userType(), readBack.userType());
    QCOMPARE(decoded, readBack);
}

void TavCameraParamIOTest::unknownOrNonFiniteValuesAreCaught_data()
{
    QTest::addColumn<int>("wireType");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVariant>("decoded");
    QTest::addColumn<int>("criticals");

    // MAVLink's extended parameter types run from 1 to 11, so 0 and 12 are the nearest unknown
    // ones. The byte 7 makes sure that the expected 0 is not simply read from the field.
    QTest::newRow("type 0") << 0 << field("\x07") << QVariant(0) << 1;
    QTest::newRow("type 12") << 12 << field("\x07") << QVariant(0) << 1;
    // The bytes are 0x7fc00000, a float NaN, and in the next row 0x7ff0000000000000, infinity as a
    // double. Both give an invalid QVariant rather than a number, and no critical message is
    // logged.
    QTest::newRow("float NaN") << int(MAV_PARAM_EXT_TYPE_REAL32) << field(QByteArray::fromHex("0000c07f")) << QVariant()
                               << 0;
    QTest::newRow("double infinity") << int(MAV_PARAM_EXT_TYPE_REAL64) << field(QByteArray::fromHex("000000000000f07f"))
                                     << QVariant() << 0;
}

void TavCameraParamIOTest::unknownOrNonFiniteValuesAreCaught()
{
    QFETCH(int, wireType);
    QFETCH(QByteArray, bytes);
    QFETCH(QVariant, decoded);
    QFETCH(int, criticals);

    const LogRecorder log;
    QCOMPARE(TavCameraParamIO::_valueFromMessage(bytes.constData(), static_cast<uint8_t>(wireType)), decoded);
    QCOMPARE(log.linesWith(QStringLiteral("Invalid param_type used for camera setting: %1").arg(wireType)).size(),
             criticals);
}

void TavCameraParamIOTest::acknowledgementDecidesWhatTheSettingShows_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QVariant>("cameraValue");
    QTest::addColumn<bool>("refuseRestore");
    QTest::addColumn<bool>("resent"); // the first send went unanswered
    QTest::addColumn<QVariant>("shown");
    QTest::addColumn<QString>("warning");

    // Looked up in the log as it stands here, so its spelling has to follow the text that is
    // logged.
    const QString unsupported = QStringLiteral("Param set unsuported: \"ISO\"");
    QTest::newRow("accepted, same value") << int(PARAM_ACK_ACCEPTED) << QVariant(400) << false << false
                                          << QVariant(400) << QString();
    QTest::newRow("accepted, another value") << int(PARAM_ACK_ACCEPTED) << QVariant(800) << false << false
                                             << QVariant(800) << QString();
    // The user asked for 400, and the refusal carries 800, the value the camera holds. The setting
    // has to go back to that value, not to the one it showed before the change.
    QTest::newRow("unsupported restores the camera's value")
        << int(PARAM_ACK_VALUE_UNSUPPORTED) << QVariant(800) << false << false << QVariant(800) << unsupported;
    // MAVLink defines the results 0 to 3. A result outside them is handled like a refusal but logs
    // no warning, hence the empty text.
    QTest::newRow("another result restores") << 7 << QVariant(800) << false << false << QVariant(800) << QString();
    // Here the camera class declines the restore, so the refused 400 stays on show although the
    // camera reported 800.
    QTest::newRow("restore refused by the camera class")
        << int(PARAM_ACK_VALUE_UNSUPPORTED) << QVariant(800) << true << false << QVariant(400) << unsupported;
    // The re-send carries the same value: its refusal is the write's answer.
    QTest::newRow("unsupported after a re-send restores")
        << int(PARAM_ACK_VALUE_UNSUPPORTED) << QVariant(800) << false << true << QVariant(800) << unsupported;
}

void TavCameraParamIOTest::acknowledgementDecidesWhatTheSettingShows()
{
    QFETCH(int, result);
    QFETCH(QVariant, cameraValue);
    QFETCH(bool, refuseRestore);
    QFETCH(bool, resent);
    QFETCH(QVariant, shown);
    QFETCH(QString, warning);

    _camera->refuseRestores = refuseRestore;
    const LogRecorder log;
    _changeByUser(400);
    QVERIFY(_timer(iso, "writeTimer")->isActive());
    if (resent) {
        // The first time-out sends the value again and starts the timer anew, so the write is
        // still open when the answer comes.
        _expire(_timer(iso, "writeTimer"));
    }
    // Created after the user's change, so that the change itself is not counted and any signal
    // from here on would be an echo of the camera's value.
    QSignalSpy writes(_iso, &Fact::_containerRawValueChanged);
    _camera->handleParamAck(ack(iso, MAV_PARAM_EXT_TYPE_UINT32, cameraValue, static_cast<uint8_t>(result)));
    QCOMPARE(_iso->rawValue().toUInt(), shown.toUInt());
    if (!warning.isEmpty()) {
        QCOMPARE(log.linesWith(warning).size(), 1);
    }
    // The answer ended the write, and the camera's value is never echoed.
    QVERIFY(!_timer(iso, "writeTimer")->isActive());
    QCOMPARE(writes.count(), 0);
    // Expected once in every row, also where the camera confirms the value already shown and where
    // the restore is refused.
    QCOMPARE(log.linesWith(QStringLiteral("Update Fact from camera")).size(), 1);
}

void TavCameraParamIOTest::inProgressRenewsTheWait()
{
    const LogRecorder log;
    _changeByUser(400);
    for (int answer = 0; answer < 5; ++answer) {
        // Each of these answers carries 100, which must not replace the 400 the user chose while
        // the write is still open.
        _camera->handleParamAck(ack(iso, MAV_PARAM_EXT_TYPE_UINT32, 100, PARAM_ACK_IN_PROGRESS));
        QVERIFY(_timer(iso, "writeTimer")->isActive());
    }
    QCOMPARE(log.linesWith(QStringLiteral("Param set in progress: \"ISO\"")).size(), 5);
    // None of them counted as a try: the write still has its three re-sends.
    for (int expiry = 0; expiry < 3; ++expiry) {
        // Had the five answers counted as tries, the write would have been given up here. Instead
        // the three time-outs are logged as retries 1 to 3, and no giving-up line appears.
        _expire(_timer(iso, "writeTimer"));
    }
    QCOMPARE(log.linesWith(QStringLiteral("Param set retry: \"ISO\" 3")).size(), 1);
    QVERIFY(log.linesWith(QStringLiteral("No response for param set:")).isEmpty());
    QCOMPARE(_iso->rawValue().toUInt(), 400u);
}

void TavCameraParamIOTest::unansweredWriteGoesOutFourTimesThenReadsBack()
{
    const LogRecorder log;
    _changeByUser(400);
    // The change itself is the first send. Time-outs one to three each send again, which makes
    // four sends, and the fourth time-out gives the write up.
    for (int expiry = 0; expiry < 4; ++expiry) {
        _expire(_timer(iso, "writeTimer"));
    }
    QCOMPARE(log.linesWith(QStringLiteral("Param set retry: \"ISO\"")).size(), 3);
    QCOMPARE(log.linesWith(QStringLiteral("No response for param set: \"ISO\"")).size(), 1);
    QVERIFY(!_timer(iso, "writeTimer")->isActive());
    // Given up, the setting asks the camera for its own value and shows it.
    QCOMPARE(log.linesWith(QStringLiteral("Request parameter: \"ISO\"")).size(), 1);
    // The read timer runs because the setting now waits for the camera's answer. Its 100 replaces
    // the 400 that never arrived, and valueChanged tells the display.
    QVERIFY(_timer(iso, "readTimer")->isActive());
    QSignalSpy shown(_iso, &Fact::valueChanged);
    _camera->handleParamValue(value(iso, MAV_PARAM_EXT_TYPE_UINT32, 100));
    QCOMPARE(_iso->rawValue().toUInt(), 100u);
    QVERIFY(!shown.isEmpty());
}

void TavCameraParamIOTest::secondFailureEndsTheWriteAndReadsBack()
{
    const LogRecorder log;
    _changeByUser(400);
    _camera->handleParamAck(ack(iso, MAV_PARAM_EXT_TYPE_UINT32, 100, PARAM_ACK_FAILED));
    QCOMPARE(log.linesWith(QStringLiteral("Param set failed: \"ISO\" 1")).size(), 1);
    // The failure and this time-out count together.
    _expire(_timer(iso, "writeTimer"));
    QCOMPARE(log.linesWith(QStringLiteral("Param set retry: \"ISO\" 2")).size(), 1);
    // The count stands at 2 after one failure and one time-out, and this failure ends the write
    // without a further "Param set failed" line. Time-outs alone may go on to a third re-send, so
    // the two kinds of trouble share a counter but not a limit.
    _camera->handleParamAck(ack(iso, MAV_PARAM_EXT_TYPE_UINT32, 100, PARAM_ACK_FAILED));
    QCOMPARE(log.linesWith(QStringLiteral("Param set failed:")).size(), 1);
    QVERIFY(!_timer(iso, "writeTimer")->isActive());
    QCOMPARE(log.linesWith(QStringLiteral("Request parameter: \"ISO\"")).size(), 1);
}

void TavCameraParamIOTest::valuesFromTheCameraAreNeverWritten()
{
    const LogRecorder log;
    QSignalSpy writes(_iso, &Fact::_containerRawValueChanged);
    // A value that was read changes the setting without looking like a user's change. Otherwise
    // each read would send the same value straight back to the camera.
    _camera->handleParamValue(value(iso, MAV_PARAM_EXT_TYPE_UINT32, 3200));
    _camera->handleParamAck(ack(iso, MAV_PARAM_EXT_TYPE_UINT32, 6400, PARAM_ACK_VALUE_UNSUPPORTED));
    // The acknowledgement answers no write of ours: the value read stays.
    QCOMPARE(_iso->rawValue().toUInt(), 3200u);
    QCOMPARE(writes.count(), 0);
    QVERIFY(!_timer(iso, "writeTimer")->isActive());
    QVERIFY(log.linesWith(QStringLiteral("Update Fact from camera")).isEmpty());
}

void TavCameraParamIOTest::acknowledgementWithoutAWriteIsIgnored_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("writtenBefore");

    // Four results with two histories make eight rows. The history matters because a finished
    // write must leave no state behind that a late answer could start up again.
    for (const bool written : {false, true}) {
        const char* history = written ? "after an answered write" : "never written";
        QTest::addRow("failed, %s", history) << int(PARAM_ACK_FAILED) << written;
        QTest::addRow("in progress, %s", history) << int(PARAM_ACK_IN_PROGRESS) << written;
        QTest::addRow("accepted, %s", history) << int(PARAM_ACK_ACCEPTED) << written;
        QTest::addRow("unsupported, %s", history) << int(PARAM_ACK_VALUE_UNSUPPORTED) << written;
    }
}

void TavCameraParamIOTest::acknowledgementWithoutAWriteIsIgnored()
{
    QFETCH(int, result);
    QFETCH(bool, writtenBefore);

    // Gives the setting a known value, 3200, that differs from both the default and the 6400 in
    // the stray answer, so a change in either direction would be seen.
    _camera->handleParamValue(value(iso, MAV_PARAM_EXT_TYPE_UINT32, 3200));
    if (writtenBefore) {
        _changeByUser(400);
        _camera->handleParamAck(ack(iso, MAV_PARAM_EXT_TYPE_UINT32, 400, PARAM_ACK_ACCEPTED));
    }
    const unsigned shown = _iso->rawValue().toUInt();
    // Recording starts after the earlier write is over, so its lines cannot be taken for a
    // reaction to the stray answer.
    const LogRecorder log;
    _camera->handleParamAck(ack(iso, MAV_PARAM_EXT_TYPE_UINT32, 6400, static_cast<uint8_t>(result)));
    // No wait for a write starts, so nothing can be sent when it runs out.
    QVERIFY(!_timer(iso, "writeTimer")->isActive());
    QCOMPARE(_iso->rawValue().toUInt(), shown);
    QVERIFY(log.linesWith(QStringLiteral("Param set")).isEmpty());
}

void TavCameraParamIOTest::answerToAnEarlierSendEndsNoWrite_data()
{
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<QList<int>>("results");     // the answers' results, in arrival order
    QTest::addColumn<QList<unsigned>>("values"); // the values they carry
    QTest::addColumn<int>("ending");             // the answer that ends the write
    QTest::addColumn<unsigned>("shown");

    // All rows write 800 and then 1600, and after a time-out 1600 once more. The column "ending"
    // is a zero-based index into the answers: before it the setting shows 1600 and waits, and from
    // it on it shows the final value and no longer waits.
    const int accepted = PARAM_ACK_ACCEPTED;
    const int unsupported = PARAM_ACK_VALUE_UNSUPPORTED;
    QTest::newRow("earlier value, then the last")
        << false << QList<int>{accepted, accepted} << QList<unsigned>{800, 1600} << 1 << 1600u;
    QTest::newRow("after a time-out: earlier value, the last, the re-send's answer")
        << true << QList<int>{accepted, accepted, accepted} << QList<unsigned>{800, 1600, 1600} << 1 << 1600u;
    // One of the three sends gets no answer of its own here. The 1600 that does arrive still ends
    // the write, since it is the value last sent.
    QTest::newRow("after a time-out: earlier value, the re-send's answer")
        << true << QList<int>{accepted, accepted} << QList<unsigned>{800, 1600} << 1 << 1600u;
    // 1500 was never sent. Since the 800 has already been answered, it can only be the camera's
    // choice in reply to 1600, so it ends the write and is shown.
    QTest::newRow("earlier value, then one the camera chose")
        << false << QList<int>{accepted, accepted} << QList<unsigned>{800, 1500} << 1 << 1500u;
    // A refusal carries the camera's current value, here the 100 it held.
    QTest::newRow("earlier value refused, then the last accepted")
        << false << QList<int>{unsupported, accepted} << QList<unsigned>{100, 1600} << 1 << 1600u;
    // Both refusals carry the same 100, so the value cannot tell them apart. The first is taken
    // for the 800 and changes nothing; the second answers the 1600 and restores 100.
    QTest::newRow("earlier value refused, then the last refused")
        << false << QList<int>{unsupported, unsupported} << QList<unsigned>{100, 100} << 1 << 100u;
    QTest::newRow("earlier value accepted, then the last refused")
        << false << QList<int>{accepted, unsupported} << QList<unsigned>{800, 800} << 1 << 800u;
    // The third answer arrives after the write has ended and must neither change the value nor
    // start the timer again.
    QTest::newRow("after a time-out: earlier value refused, the last accepted, the re-send's answer")
        << true << QList<int>{unsupported, accepted, accepted} << QList<unsigned>{100, 1600, 1600} << 1 << 1600u;
}

// The camera answers every send: while the user's later value is on its
// way, the answer to an earlier one is not what the camera ends with.
void TavCameraParamIOTest::answerToAnEarlierSendEndsNoWrite()
{
    QFETCH(bool, timedOut);
    QFETCH(QList<int>, results);
    QFETCH(QList<unsigned>, values);
    QFETCH(int, ending);
    QFETCH(unsigned, shown);

    const LogRecorder log;
    _changeByUser(800);
    // Sent while 800 is still unanswered, so two answers are owed, and the first to come belongs
    // to a value that is no longer wanted.
    _changeByUser(1600);
    QTimer* writeTimer = _timer(iso, "writeTimer");
    if (timedOut) {
        _expire(writeTimer);
        QCOMPARE(log.linesWith(QStringLiteral("Param set retry: \"ISO\" 1")).size(), 1);
    }
    QSignalSpy writes(_iso, &Fact::_containerRawValueChanged);

    for (int index = 0; index < results.size(); ++index) {
        _camera->handleParamAck(
            ack(iso, MAV_PARAM_EXT_TYPE_UINT32, values[index], static_cast<uint8_t>(results[index])));
        const bool ended = index >= ending;
        // Until the ending answer, the user's latest value stays on show. Without that, a slider
        // would jump back to 800 whenever an older answer came in.
        QCOMPARE(_iso->rawValue().toUInt(), ended ? shown : 1600u);
        QCOMPARE(writeTimer->isActive(), !ended);
    }
    // Nothing the camera said is sent back, nor is the write sent again.
    QCOMPARE(writes.count(), 0);
    // Counted from the start of the test, so a row with a time-out has the one retry made above
    // and none later.
    QCOMPARE(log.linesWith(QStringLiteral("Param set retry")).size(), timedOut ? 1 : 0);
    QVERIFY(log.linesWith(QStringLiteral("Request parameter")).isEmpty());
}

// A setting driven quickly, say by a slider, sends more values before the
// first answer than are kept waiting for their answers.
void TavCameraParamIOTest::moreValuesOnTheirWayThanRememberedEndOnTheLast()
{
    // Two sends more than are remembered. With a capacity of 4, for example, the values would run
    // from 100 to 600 and the first two sends would have been dropped from memory.
    const unsigned last = (UnansweredSends::capacity + 2) * 100;
    for (unsigned sent = 100; sent <= last; sent += 100) {
        _changeByUser(sent);
    }
    QTimer* writeTimer = _timer(iso, "writeTimer");
    QSignalSpy writes(_iso, &Fact::_containerRawValueChanged);
    // The accepted values include those no longer remembered. An answer to a forgotten send must
    // not pass for the answer to the last one, so the write stays open until the last value itself
    // is accepted.
    for (unsigned accepted = 100; accepted < last; accepted += 100) {
        _camera->handleParamAck(ack(iso, MAV_PARAM_EXT_TYPE_UINT32, accepted, PARAM_ACK_ACCEPTED));
        QCOMPARE(_iso->rawValue().toUInt(), last);
        QVERIFY(writeTimer->isActive());
    }
    _camera->handleParamAck(ack(iso, MAV_PARAM_EXT_TYPE_UINT32, last, PARAM_ACK_ACCEPTED));
    QCOMPARE(_iso->rawValue().toUInt(), last);
    QVERIFY(!writeTimer->isActive());
    QCOMPARE(writes.count(), 0);
}

void TavCameraParamIOTest::writeAcrossWrites_data()
{
    // Steps in order: "user V" changes the setting, "timeout" expires the
    // write's wait, "accepted V", "unsupported V" and "failed" are the
    // camera's answers; "waits V" and "ended V" check that the setting shows
    // V and that its write still waits, or no longer does.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<unsigned>("shown");
    QTest::addColumn<bool>("waiting");
    QTest::addColumn<int>("failuresCounted");

    // Two sends of 800 and only one answer so far, which ends the first write. The answer to the
    // second send is still owed when 1600 goes out, and the rows below differ in what that late
    // answer is.
    const QStringList resentThenAnswered{QStringLiteral("user 800"), QStringLiteral("timeout"),
                                         QStringLiteral("accepted 800"), QStringLiteral("ended 800"),
                                         QStringLiteral("user 1600")};
    QTest::newRow("late acceptance of the earlier write's re-send")
        << resentThenAnswered + QStringList{"accepted 800", "waits 1600", "accepted 1600"} << 1600u << false << 0;
    QTest::newRow("late refusal of the earlier write's re-send")
        << resentThenAnswered + QStringList{"unsupported 800", "waits 1600", "accepted 1600"} << 1600u << false
        << 0;
    // The 800 goes out three times and is accepted once, so two answers are owed. The first two
    // failures are put down to those sends; only the third concerns the 1600 and counts, and one
    // failure leaves the write waiting.
    QTest::newRow("late failures of the earlier write's re-sends count nothing")
        << QStringList{"user 800", "timeout", "timeout", "accepted 800", "user 1600", "failed", "failed",
                       "waits 1600", "failed"}
        << 1600u << true << 1;
    QTest::newRow("the camera's own value for the later write after the late answer")
        << resentThenAnswered + QStringList{"accepted 800", "accepted 1500"} << 1500u << false << 0;
    // The refusal carries 800 because that is what the camera holds after accepting the first
    // write. It looks like another answer to the 800 sends, but both of those have been answered,
    // so it ends the 1600.
    QTest::newRow("the later write refused after the late answer")
        << resentThenAnswered + QStringList{"accepted 800", "waits 1600", "unsupported 800"} << 800u << false << 0;
    QTest::newRow("duplicated answer of the earlier write")
        << QStringList{"user 800", "accepted 800", "user 1600", "accepted 800", "accepted 1600"} << 1600u << false
        << 0;
    // Two sends of 800 but three answers of 800: the last is a copy that belongs to no send, and
    // it must not use up the place of the 1600.
    QTest::newRow("duplicated late answer of the earlier write's re-send")
        << resentThenAnswered + QStringList{"accepted 800", "accepted 800", "accepted 1600"} << 1600u << false << 0;
    QTest::newRow("duplicated answer of the later write")
        << resentThenAnswered + QStringList{"accepted 800", "accepted 1600", "accepted 1600"} << 1600u << false
        << 0;
    // The answer to the latest value ends the write at once, without waiting for the older one.
    // When that comes in late, no write is open and the setting keeps 1600.
    QTest::newRow("missing answer of the earlier write, its late arrival after the later one")
        << QStringList{"user 800", "user 1600", "accepted 1600", "accepted 800"} << 1600u << false << 0;
    // The same value is written twice with a refusal in between. What is remembered of the first
    // 800 must not be held against the second.
    QTest::newRow("a value refused, then accepted")
        << QStringList{"user 800", "unsupported 400", "ended 400", "user 800", "accepted 800"} << 800u << false << 0;
    // One send more than is kept. The values are 1100, 1200 and so on, the answers 1150, 1250 and
    // so on, so no answer matches a value sent and only their order tells which send each belongs
    // to.
    QStringList fullDrag;
    QStringList ownValuesInOrder;
    for (unsigned send = 1; send <= UnansweredSends::capacity + 1; ++send) {
        fullDrag << QStringLiteral("user %1").arg(1000 + send * 100);
        ownValuesInOrder << QStringLiteral("accepted %1").arg(1000 + send * 100 + 50);
    }
    QTest::newRow("more writes unanswered than are kept, each answered with the camera's own value")
        << fullDrag + ownValuesInOrder << unsigned(1000 + (UnansweredSends::capacity + 1) * 100 + 50) << false
        << 0;
    // Giving up takes four time-outs, after four sends of 800. Their answers may still come
    // afterwards, and two of them do, while the 1600 waits for its own.
    QTest::newRow("answers of a write given up do not end the next")
        << QStringList{"user 800", "timeout", "timeout", "timeout", "timeout", "user 1600", "accepted 800",
                       "accepted 800", "waits 1600", "accepted 1600"}
        << 1600u << false << 0;
}

// Every send is answered, late or not at all, and the camera takes the
// values in the order they were sent: an answer to an earlier write's send
// neither ends nor rewrites the write that followed it.
void TavCameraParamIOTest::writeAcrossWrites()
{
    QFETCH(QStringList, steps);
    QFETCH(unsigned, shown);
    QFETCH(bool, waiting);
    QFETCH(int, failuresCounted);

    const LogRecorder log;
    QTimer* writeTimer = _timer(iso, "writeTimer");
    QSignalSpy writes(_iso, &Fact::_containerRawValueChanged);
    int userWrites = 0;
    for (const QString& step : steps) {
        // A step without a number, such as "timeout" or "failed", yields 0 here, because value()
        // returns an empty string for a missing word. A failure therefore carries the value 0.
        const QStringList words = step.split(QLatin1Char(' '));
        const QString& what = words.first();
        const unsigned number = words.value(1).toUInt();
        if (what == QLatin1String("user")) {
            _changeByUser(number);
            ++userWrites;
        } else if (what == QLatin1String("timeout")) {
            _expire(writeTimer);
        } else if (what == QLatin1String("waits") || what == QLatin1String("ended")) {
            QCOMPARE(_iso->rawValue().toUInt(), number);
            QCOMPARE(writeTimer->isActive(), what == QLatin1String("waits"));
        } else {
            // Words other than those handled above end up here, and whatever is neither "accepted"
            // nor "unsupported" is sent as a failure. A new kind of step needs its own branch
            // before this one.
            const uint8_t result = what == QLatin1String("accepted")      ? PARAM_ACK_ACCEPTED
                                   : what == QLatin1String("unsupported") ? PARAM_ACK_VALUE_UNSUPPORTED
                                                                          : PARAM_ACK_FAILED;
            _camera->handleParamAck(ack(iso, MAV_PARAM_EXT_TYPE_UINT32, number, result));
        }
        // _expire() makes its checks inside the helper, so its failure would not stop this loop.
        // Stopping here keeps later steps from adding errors of their own, and the step is named
        // because the row alone does not tell it.
        if (QTest::currentTestFailed()) {
            qWarning() << "at step" << step;
            return;
        }
    }
    QCOMPARE(_iso->rawValue().toUInt(), shown);
    QCOMPARE(writeTimer->isActive(), waiting);
    QCOMPARE(log.linesWith(QStringLiteral("Param set failed")).size(), failuresCounted);
    // Only the user's changes went out; nothing the camera said is sent back.
    QCOMPARE(writes.count(), userWrites);
}

void TavCameraParamIOTest::writeOnlyIsNeverReadAndReadOnlyNeverWritten()
{
    const LogRecorder log;
    const QString shot = QStringLiteral("SHOT");
    const QString info = QStringLiteral("INFO");
    // A write-only setting has no value to wait for. Were it not settled from the start, the
    // camera could never report its parameters as complete.
    QVERIFY(_camera->io(shot)->isSettled());
    _camera->io(shot)->paramRequest(true);
    _camera->requestAllParameters();
    QVERIFY(!_timer(shot, "readTimer")->isActive());
    // INFO proves that requestAllParameters() did start reads, so the idle timer of SHOT is not
    // just the result of a call that did nothing.
    QVERIFY(_timer(info, "readTimer")->isActive());
    QVERIFY(log.linesWith(QStringLiteral("Request parameter: \"SHOT\"")).isEmpty());
    // The change is made on the setting itself, past any user interface, to show that the write is
    // held back for a read-only setting even then.
    _camera->getFact(info)->setCookedValue(5);
    QVERIFY(!_timer(info, "writeTimer")->isActive());
    QVERIFY(log.linesWith(QStringLiteral("Update Fact from camera \"INFO\"")).isEmpty());
}

void TavCameraParamIOTest::everySettingSettlesOnceByValueOrGiveUp()
{
    // At the scaled pace, the reads of the list answer give up on their own.
    TavCameraControl::Timing timing = TavCameraControl::timing();
    // Set before the new camera is made, so that it works with this time. Replacing _camera also
    // ends the one _iso was fetched from, so _iso is not used in this test.
    timing.paramReadMs = scaledReadMs;
    TavCameraControl::setTiming(timing);
    _camera = std::make_unique<ParameterCamera>();
    QVERIFY(_camera->load(settings));
    const LogRecorder log;
    QSignalSpy ready(_camera.get(), &TavCameraControl::parametersReady);
    _camera->requestAllParameters();
    // ISO is settled by this value and SHOT from the start, so INFO alone keeps parametersReady
    // from coming.
    _camera->handleParamValue(value(iso, MAV_PARAM_EXT_TYPE_UINT32, 200));
    QCOMPARE(ready.count(), 0);
    // INFO never answers: it is asked for singly three times, then given up.
    QVERIFY(ready.wait(waitMs));
    QCOMPARE(ready.count(), 1);
    QVERIFY(_camera->paramComplete());
    // The first wait covers the answer to the list request. Each of the next three time-outs
    // follows a single request, and the last of them gives up: four waits of 35 ms, about 140 ms
    // in all.
    QCOMPARE(log.linesWith(QStringLiteral("Param request retry: \"INFO\"")).size(), 3);
    QCOMPARE(log.linesWith(QStringLiteral("No response for param request: \"INFO\"")).size(), 1);
    QVERIFY(log.linesWith(QStringLiteral("Param request retry: \"ISO\"")).isEmpty());
    // Later values settle nothing again.
    _camera->handleParamValue(value(iso, MAV_PARAM_EXT_TYPE_UINT32, 400));
    _camera->handleParamValue(value(QStringLiteral("INFO"), MAV_PARAM_EXT_TYPE_INT32, 1));
    QCOMPARE(ready.count(), 1);
}

void TavCameraParamIOTest::refreshSignalsWithoutTheSettingsLogic()
{
    // Brings the setting to 200 first, so that the 200 that answers the request below changes
    // nothing and the signals can only come from the refresh.
    _camera->handleParamValue(value(iso, MAV_PARAM_EXT_TYPE_UINT32, 200));
    _camera->settingChanges = 0;
    _camera->io(iso)->paramRequest(true);
    QSignalSpy raw(_iso, &Fact::rawValueChanged);
    QSignalSpy cooked(_iso, &Fact::valueChanged);
    _camera->handleParamValue(value(iso, MAV_PARAM_EXT_TYPE_UINT32, 200));
    QCOMPARE(raw.count(), 1);
    QCOMPARE(cooked.count(), 1);
    // One run of the logic, for the value that arrived. The signals sent for the unchanged value
    // must not add another.
    QCOMPARE(_camera->settingChanges, 1);
    // Without a refresh a changed value runs the logic through the change and once more for the value.
    _camera->settingChanges = 0;
    _camera->handleParamValue(value(iso, MAV_PARAM_EXT_TYPE_UINT32, 400));
    QCOMPARE(_camera->settingChanges, 2);
}

bool TavCameraParamIOTest::_connect(LinkedCamera& linked, const QString& moreSettings,
                                    const QList<SimulatedCameraParameters::Setting>& moreValues,
                                    const std::function<void(SimulatedCameraParameters&)>& setUp)
{
    // Reads over a real link are answered, or given up, at a real pace.
    TavCameraControl::Timing timing = TavCameraControl::timing();
    // Applied before connecting, because the camera is created and starts reading while the
    // connection comes up.
    timing.paramReadMs = scaledReadMs;
    TavCameraControl::setTiming(timing);
    if (!linked.http.start()) {
        return false;
    }
    // The file served to the camera control. Both arguments go to one arg() call, which fills the
    // two places in a single pass, so a percent sign inside the settings would not be taken for a
    // further place.
    linked.http.setBody("/settings.xml",
                        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<mavlinkcamera>"
                                       "<definition version=\"1\"><model>Link Cam</model><vendor>Lumo</vendor>"
                                       "</definition><parameters>%1%2</parameters></mavlinkcamera>\n")
                            .arg(settings, moreSettings)
                            .toUtf8());
    mavlink_camera_information_t information = informationOf("Link Cam", CAMERA_CAP_FLAGS_HAS_MODES);
    const QByteArray uri = linked.http.url(QStringLiteral("/settings.xml")).toUtf8();
    // Copies at most one byte less than the field holds, so its last byte is left as
    // informationOf() set it. An address longer than that would be cut short and the settings file
    // not found.
    std::strncpy(information.cam_definition_uri, uri.constData(), sizeof(information.cam_definition_uri) - 1);
    // This callback holds the locals of this function by reference, so it has to run before the
    // function returns, which connect() below sees to. It also fills in the pointers in linked
    // that the tests use.
    linked.connection.setSimulatedSetUp([&](SimulatedVehicle& simulated) {
        linked.simulated = simulated.addCamera(MAV_COMP_ID_CAMERA);
        linked.simulated->setInformation(information);
        linked.parameters = new SimulatedCameraParameters(linked.simulated->component());
        // The camera holds 400 for ISO, while the settings file gives 100 as the default, so a
        // test that sees 400 knows it was read over the link. SHOT gets no value, since it is
        // never read.
        linked.parameters->setSettings(
            QList<SimulatedCameraParameters::Setting>{
                {iso, MAV_PARAM_EXT_TYPE_UINT32, TavCameraParamIO::encodeValue(400, MAV_PARAM_EXT_TYPE_UINT32)},
                {QStringLiteral("INFO"), MAV_PARAM_EXT_TYPE_INT32,
                 TavCameraParamIO::encodeValue(-7, MAV_PARAM_EXT_TYPE_INT32)},
            }
            + moreValues);
        if (setUp) {
            setUp(*linked.parameters);
        }
    });
    if (!linked.connection.connect()) {
        return false;
    }
    TavCameraManager* manager = linked.connection.vehicle()->cameraManager();
    // Two waits in turn: the camera must be listed before its pointer can be taken, and its
    // settings must have settled before a test may write. Either one running out returns false.
    if (!QTest::qWaitFor([manager] { return manager->cameras()->count() == 1; }, waitMs)) {
        return false;
    }
    linked.camera = manager->cameras()->value<TavCameraControl>(0);
    TavCameraControl* camera = linked.camera;
    return QTest::qWaitFor([camera] { return camera->paramComplete(); }, waitMs);
}

void TavCameraParamIOTest::settingsTravelOverTheLink()
{
    TavCameraControl::Timing timing = TavCameraControl::timing();
    timing.resetParametersMs = 0;
    TavCameraControl::setTiming(timing);
    LinkedCamera linked;
    // HELD is known to the camera but held back, which brings out single requests and the giving
    // up. CAM_MODE starts at 0, so that the later switch to video is a real change.
    QVERIFY(_connect(linked,
                     QStringLiteral("<parameter name=\"HELD\" type=\"int32\"><description>Held</description>"
                                    "</parameter><parameter name=\"CAM_MODE\" type=\"uint32\">"
                                    "<description>Mode</description></parameter>"),
                     {
                         {QStringLiteral("HELD"), MAV_PARAM_EXT_TYPE_INT32,
                          TavCameraParamIO::encodeValue(1, MAV_PARAM_EXT_TYPE_INT32)},
                         {QStringLiteral("CAM_MODE"), MAV_PARAM_EXT_TYPE_UINT32,
                          TavCameraParamIO::encodeValue(0, MAV_PARAM_EXT_TYPE_UINT32)},
                     },
                     [](SimulatedCameraParameters& parameters) { parameters.holdBack(QStringLiteral("HELD"), true); }));
    SimulatedCameraParameters* parameters = linked.parameters;
    SimulatedCamera* simulatedCamera = linked.simulated;
    TavCameraControl* camera = linked.camera;
    // One list request; the held-back value is asked for singly three times, then given up.
    // Under load a list answer may come after the scaled read time and bring
    // single reads of other settings, which the protocol allows.
    QCOMPARE(parameters->listRequests(), 1);
    QCOMPARE(parameters->reads().count(QStringLiteral("HELD")), 3);
    Fact* setting = camera->getFact(iso);
    QCOMPARE(setting->rawValue().toUInt(), 400u);
    QCOMPARE(camera->getFact(QStringLiteral("INFO"))->rawValue().toInt(), -7);

    // The user's value goes out by its wire type; the camera's other value is shown, not sent back.
    QSignalSpy written(parameters, &SimulatedCameraParameters::written);
    setting->setCookedValue(800);
    QVERIFY(written.wait(waitMs));
    const mavlink_param_ext_set_t& set = parameters->writes().last();
    QCOMPARE(set.target_component, uint8_t(MAV_COMP_ID_CAMERA));
    QCOMPARE(set.param_type, uint8_t(MAV_PARAM_EXT_TYPE_UINT32));
    // Compares the whole field, padding included, so bytes left over from an earlier value would
    // show.
    QCOMPARE(QByteArray(set.param_value, TavCameraParamIO::valueFieldSize),
             TavCameraParamIO::encodeValue(800, MAV_PARAM_EXT_TYPE_UINT32));
    // From here on the camera accepts a write but takes 1600 instead of the value sent. The user's
    // 3200 must therefore end up as 1600 on show.
    parameters->setAnswer(iso, SimulatedCameraParameters::Answer::AcceptOther,
                          TavCameraParamIO::encodeValue(1600, MAV_PARAM_EXT_TYPE_UINT32));
    setting->setCookedValue(3200);
    QTRY_COMPARE_WITH_TIMEOUT(setting->rawValue().toUInt(), 1600u, waitMs);
    // A request sent now arrives after any echo would have.
    QSignalSpy listed(parameters, &SimulatedCameraParameters::listRequested);
    QVERIFY(QMetaObject::invokeMethod(camera, "_requestAllParameters"));
    QVERIFY(listed.wait(waitMs));
    // The two writes are 800 and 3200. A third would be the 1600 sent back to the camera it came
    // from.
    QCOMPARE(parameters->writes().size(), 2);

    // With a mode setting, the mode is switched by writing it, not by command.
    written.clear();
    camera->setVideoMode();
    QVERIFY(written.wait(waitMs));
    QCOMPARE(written.last().first().toString(), QStringLiteral("CAM_MODE"));
    QCOMPARE(QByteArray(parameters->writes().last().param_value, TavCameraParamIO::valueFieldSize),
             TavCameraParamIO::encodeValue(1, MAV_PARAM_EXT_TYPE_UINT32));
    // Checks all commands the camera has received so far, so a mode command sent in addition to
    // the setting would be found as well.
    const auto modeCommand = [](const mavlink_command_long_t& command) {
        return command.command == MAV_CMD_SET_CAMERA_MODE;
    };
    QVERIFY(std::none_of(simulatedCamera->commands().cbegin(), simulatedCamera->commands().cend(), modeCommand));

    // An accepted reset reads every setting again.
    camera->resetSettings();
    QVERIFY(listed.wait(waitMs));
    // The three requests are the one made while connecting, the one invoked by name above and the
    // one after the reset.
    QCOMPARE(parameters->listRequests(), 3);

    // Ends the connection while the HTTP server and the rest of linked still exist, then checks
    // that everything closes. Should the test stop earlier, cleanup() does the closing.
    linked.connection = ConnectedSimulatedVehicle();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void TavCameraParamIOTest::oneLostMessageCostsOneResend_data()
{
    QTest::addColumn<bool>("setLost");
    QTest::addColumn<int>("setsSeen");

    // Writes of 800 and 1600, and the re-send of 1600.
    QTest::newRow("acknowledgement lost") << false << 3;
    // The lost send never reaches the camera's record, so it holds 800 and the repeated 1600 only.
    // With a lost acknowledgement the camera has seen both sends of 1600.
    QTest::newRow("set lost") << true << 2;
}

void TavCameraParamIOTest::oneLostMessageCostsOneResend()
{
    QFETCH(bool, setLost);
    QFETCH(int, setsSeen);
    LinkedCamera linked;
    QVERIFY(_connect(linked));
    TavCameraControl* camera = linked.camera;
    Fact* setting = camera->getFact(iso);
    // The second message of its kind is lost: the first write is answered,
    // the second needs its one re-send.
    SimulatedMavlinkEndpoint& endpoint = linked.simulated->component().endpoint();
    // The loss is limited to one kind of message, so other traffic neither gets lost nor shifts
    // the count. Message one answers or carries 800, message two is lost, and message three, from
    // the re-send, gets through.
    if (setLost) {
        endpoint.setReceiveLoss(SimulatedPacketLoss::everyNth(2), {MAVLINK_MSG_ID_PARAM_EXT_SET});
    } else {
        endpoint.setSendLoss(SimulatedPacketLoss::everyNth(2), {MAVLINK_MSG_ID_PARAM_EXT_ACK});
    }
    setting->setCookedValue(800);
    // The 800 has to be finished first. Otherwise its timer could be taken for that of the 1600
    // below.
    QTRY_VERIFY_WITH_TIMEOUT(!_writeWaiting(camera), waitMs);
    const LogRecorder log;
    QSignalSpy reads(linked.parameters, &SimulatedCameraParameters::readRequested);

    setting->setCookedValue(1600);
    // Waits for the loss itself before the timer is run out. Expiring earlier could send again
    // before the message meant to be lost had been dropped.
    QTRY_COMPARE_WITH_TIMEOUT(endpoint.packetsLost(), 1, waitMs);
    QTimer* writeTimer = _writeWaiting(camera);
    QVERIFY(writeTimer);
    _expire(writeTimer);

    // The re-send's acknowledgement ends the write: nothing more is sent,
    // and the value the camera took stays.
    QTRY_VERIFY_WITH_TIMEOUT(!_writeWaiting(camera), waitMs);
    // Checked only after the write has ended, so the count includes the re-send and would also
    // show any send beyond it.
    QCOMPARE(linked.parameters->writes().size(), setsSeen);
    QCOMPARE(linked.parameters->value(iso), TavCameraParamIO::encodeValue(1600, MAV_PARAM_EXT_TYPE_UINT32));
    QCOMPARE(setting->rawValue().toUInt(), 1600u);
    QCOMPARE(log.linesWith(QStringLiteral("Param set retry: \"ISO\"")).size(), 1);
    QVERIFY(log.linesWith(QStringLiteral("No response for param set")).isEmpty());
    QVERIFY(log.linesWith(QStringLiteral("given up")).isEmpty());
    QVERIFY(log.linesWith(QStringLiteral("Request parameter")).isEmpty());
    QCOMPARE(reads.count(), 0);

    linked.connection = ConnectedSimulatedVehicle();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

void TavCameraParamIOTest::writeAcrossWritesOverTheLink_data()
{
    QTest::addColumn<bool>("resent");     // the first write times out and goes out again
    QTest::addColumn<bool>("duplicated"); // every answer comes twice, the copy behind

    QTest::newRow("late answer of the earlier write's re-send") << true << false;
    QTest::newRow("late duplicate of the earlier write's answer") << false << true;
    QTest::newRow("late duplicates and answer of the earlier write's re-send") << true << true;
}

// The camera takes every value sent, in order, and its answers come late:
// the first answer ends the first write, the rest arrive after the user's
// next value went out.
void TavCameraParamIOTest::writeAcrossWritesOverTheLink()
{
    QFETCH(bool, resent);
    QFETCH(bool, duplicated);
    LinkedCamera linked;
    QVERIFY(_connect(linked));
    TavCameraControl* camera = linked.camera;
    Vehicle* vehicle = linked.connection.vehicle();
    SimulatedCameraParameters* parameters = linked.parameters;
    Fact* setting = camera->getFact(iso);
    // The camera takes each value at once but keeps its answers until they are released, so the
    // test decides which answer arrives after which write.
    parameters->holdAnswers(true);
    parameters->setDuplicateAnswers(duplicated);
    const LogRecorder log;
    QSignalSpy reads(parameters, &SimulatedCameraParameters::readRequested);

    setting->setCookedValue(800);
    QTRY_COMPARE_WITH_TIMEOUT(parameters->writes().size(), 1, waitMs);
    if (resent) {
        QTimer* writeTimer = _writeWaiting(camera);
        QVERIFY(writeTimer);
        // The wait is ended by hand while the first answer is still held, so the camera gets 800
        // twice and owes two answers, or four with copies.
        _expire(writeTimer);
        QTRY_COMPARE_WITH_TIMEOUT(parameters->writes().size(), 2, waitMs);
    }
    // Lets exactly one answer out. The flush after it makes sure that it has arrived before the
    // end of the first write is checked.
    parameters->releaseAnswers(1);
    QVERIFY(flushCamera(vehicle, *linked.simulated));
    QVERIFY(!_writeWaiting(camera));
    QCOMPARE(setting->rawValue().toUInt(), 800u);

    // One more than now: 2 when the 800 went out once, 3 when it was sent again. Waiting for this
    // number puts the 1600 at the camera before the remaining answers are released.
    const int sent = parameters->writes().size() + 1;
    setting->setCookedValue(1600);
    QTRY_COMPARE_WITH_TIMEOUT(parameters->writes().size(), sent, waitMs);
    // Everything still held comes out in order. With copies and no re-send that is the copy for
    // 800, the answer for 1600 and its copy, so the write must pass over the first, end on the
    // second and ignore the third.
    parameters->releaseAnswers();
    QVERIFY(flushCamera(vehicle, *linked.simulated));

    // The setting shows what the camera holds, and the write ended on its
    // own answer: nothing went out again and nothing was read back.
    QCOMPARE(parameters->value(iso), TavCameraParamIO::encodeValue(1600, MAV_PARAM_EXT_TYPE_UINT32));
    QCOMPARE(setting->rawValue().toUInt(), 1600u);
    QVERIFY(!_writeWaiting(camera));
    QCOMPARE(parameters->writes().size(), sent);
    // Recording began before the first write, so the single retry expected here is the one made by
    // hand for the 800.
    QCOMPARE(log.linesWith(QStringLiteral("Param set retry: \"ISO\"")).size(), resent ? 1 : 0);
    QCOMPARE(reads.count(), 0);

    linked.connection = ConnectedSimulatedVehicle();
    QVERIFY(VehicleTestHelpers::closeEverything());
}

#include "TavCameraParamIOTest.moc"

TAV_REGISTER_APP_TEST(TavCameraParamIOTest)
