/*
 * Writes small parameter files, lets the controller compare them with a connected Copter, and
 * checks both the differences it lists and the sets the vehicle then receives. A case connects the
 * vehicle, builds a controller, calls buildDiffFromFile() and then sendDiff(), which sends the
 * differences whose load flag is on. To know when sending is over, a marker parameter is set after
 * it: what arrived ahead of the marker is the complete result. cleanup drops the vehicle after
 * each case, because the sets change its values.
 */
#include "ParameterEditorController.h"

#include "ConnectedSimulatedVehicle.h"
#include "CopterParameterVehicle.h"
#include "ParameterEditorDiff.h"
#include "ParameterEditorSignalRecorder.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "VehicleTestHelpers.h"

#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace VehicleTestHelpers;

namespace {

// The Copter parameters the files below name, and the marker written after
// them: the differences concern only these, and a vehicle with the whole set
// spends most of a case loading it.
const QStringList namedParameters{"PILOT_SPEED_UP", "ACRO_RP_EXPO", "PILOT_ACCEL_Z", "ARMING_CHECK", "PILOT_Y_RATE"};

// Passes connect() a function that cuts the simulated vehicle's parameters down to
// namedParameters. A new case that compares another Copter parameter has to add it to that list,
// or the vehicle lacks it and the difference shows an empty vehicle value.
bool connectNamedCopter(ConnectedSimulatedVehicle& connection)
{
    return CopterParameterVehicle::connect(connection, [](QList<SimulatedParameter>& parameters) {
        CopterParameterVehicle::keepOnly(parameters, [](const QString& name) { return namedParameters.contains(name); });
    });
}

} // namespace

// The parameter editor's differences between a file and a Copter of a
// simulated ArduPilot vehicle, and what it sends of them. Each case sends
// parameters and has a vehicle of its own, with the parameters it names.
class ParameterEditorDiffTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void diffFromFile_data();
    void diffFromFile();
    void uncheckedDifferencesAreNotSent();

private:
    QString _writeFile(const QString& name, const QStringList& lines);

    ConnectedSimulatedVehicle _connection;
    QTemporaryDir _folder;
};

void ParameterEditorDiffTest::initTestCase()
{
    if (!QFile::exists(CopterParameterVehicle::parameterFile)) {
        QSKIP("Built without the ArduPilot data folder");
    }
    QVERIFY(_folder.isValid());
}

// Runs after each data row, also after one that failed. The next row therefore compares with the
// original values again, such as 250 for PILOT_SPEED_UP, and not with the 300 sent by the row
// before.
void ParameterEditorDiffTest::cleanup()
{
    _connection = ConnectedSimulatedVehicle();
    QVERIFY(closeEverything());
}

// Returns the full path, or an empty string when the file cannot be opened. Rows share one file
// name, so an existing file is truncated first. The QFile is closed when it goes out of scope, so
// the text is written out before the caller uses the path.
QString ParameterEditorDiffTest::_writeFile(const QString& name, const QStringList& lines)
{
    const QString path = _folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        return QString();
    }
    file.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    return path;
}

void ParameterEditorDiffTest::diffFromFile_data()
{
    QTest::addColumn<QStringList>("lines");
    // Each difference as name, file value and vehicle value, colon-separated.
    QTest::addColumn<QStringList>("diffs");
    QTest::addColumn<bool>("otherVehicle");
    QTest::addColumn<bool>("multipleComponents");
    QTest::addColumn<QString>("warning");
    // The PARAM_SETs the vehicle then receives, as name=value.
    QTest::addColumn<QStringList>("sets");

    // The base line of many rows: the file asks for 300 where the vehicle holds 250, so the
    // difference reads name:300:250 and sending it sets 300.
    const QString raised = QStringLiteral("42\t1\tPILOT_SPEED_UP\t300\t4");
    const QString raisedDiff = QStringLiteral("PILOT_SPEED_UP:300:250");
    const QString raisedSet = QStringLiteral("PILOT_SPEED_UP=300");
    const QStringList none;
    // Display texts: the expo's values are named by its metadata.
    QTest::newRow("differences") << QStringList{raised, "42\t1\tACRO_RP_EXPO\t0.5\t9"}
                                 << QStringList{raisedDiff, "ACRO_RP_EXPO:Very High:Medium"} << false << false
                                 << QString() << QStringList{raisedSet, "ACRO_RP_EXPO=0.5"};
    QTest::newRow("comment line") << QStringList{"#" + raised} << none << false << false << QString() << none;
    // A line counts only with exactly five tab-separated fields. This one is a field short, and
    // the trailing tab of the next row makes an empty sixth. Both are passed over without a
    // warning.
    QTest::newRow("four fields") << QStringList{"42\t1\tPILOT_SPEED_UP\t300"} << none << false << false << QString()
                                 << none;
    QTest::newRow("six fields") << QStringList{raised + "\t"} << none << false << false << QString() << none;
    // The file's system id is 1 and the vehicle's is 42. The line raises the otherVehicle flag but
    // is still compared with the connected vehicle and sent to it.
    QTest::newRow("another system id") << QStringList{"1\t1\tPILOT_SPEED_UP\t300\t4"} << QStringList{raisedDiff}
                                       << true << false << QString() << QStringList{raisedSet};
    // The camera has no such parameter: sent as a new one.
    QTest::newRow("another component")
        << QStringList{raised, "42\t100\tCAM_ZOOM\t1.5\t9"} << QStringList{raisedDiff, "CAM_ZOOM:1.5:"} << false
        << true << QString() << QStringList{raisedSet, "CAM_ZOOM=1.5"};
    QTest::newRow("equal value") << QStringList{"42\t1\tPILOT_SPEED_UP\t250\t4"} << none << false << false
                                 << QString() << none;
    // Values are compared after conversion to the parameter's type: the texts "1.0" and "1"
    // differ, the numbers do not.
    QTest::newRow("1.0 against an integer 1") << QStringList{"42\t1\tARMING_CHECK\t1.0\t6"} << none << false << false
                                              << QString() << none;
    // A refused line costs only itself: the warning names it, and the line after it still gives a
    // difference that is sent.
    QTest::newRow("value that does not convert")
        << QStringList{"42\t1\tPILOT_SPEED_UP\tfast\t4", "42\t1\tPILOT_ACCEL_Z\t200\t4"}
        << QStringList{"PILOT_ACCEL_Z:200:250"} << false << false << "does not convert.*PILOT_SPEED_UP.*fast"
        << QStringList{"PILOT_ACCEL_Z=200"};
    // 250.5 is not cut to 250, which would equal the vehicle's value and hide the line without a
    // word. It is refused with a warning.
    QTest::newRow("fraction for an integer") << QStringList{"42\t1\tPILOT_SPEED_UP\t250.5\t4"} << none << false
                                             << false << "does not convert.*PILOT_SPEED_UP.*250.5" << none;
    // With no vehicle value to show, the last part is empty and the expected text ends in a colon.
    QTest::newRow("parameter the vehicle lacks") << QStringList{"42\t1\tNEW_PARAM\t7\t6"}
                                                 << QStringList{"NEW_PARAM:7:"} << false << false << QString()
                                                 << QStringList{"NEW_PARAM=7"};
    QTest::newRow("lacking parameter's value does not convert") << QStringList{"42\t1\tNEW_PARAM\tseven\t6"} << none
                                                                << false << false
                                                                << "does not convert.*NEW_PARAM.*seven" << none;
}

void ParameterEditorDiffTest::diffFromFile()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, diffs);
    QFETCH(bool, otherVehicle);
    QFETCH(bool, multipleComponents);
    QFETCH(QString, warning);
    QFETCH(QStringList, sets);
    QVERIFY(connectNamedCopter(_connection));
    ParameterEditorController controller;
    const QString path = _writeFile(QStringLiteral("diff.params"), lines);
    QVERIFY(!path.isEmpty());
    if (!warning.isEmpty()) {
        // Has to come before the call that warns. It also makes the test fail if no warning
        // matching the pattern arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    }
    ParameterEditorSignalRecorder recorder(controller);

    // True for every row, also where lines were passed over or refused: the result tells whether
    // the file could be read, not whether it held differences.
    QVERIFY(controller.buildDiffFromFile(path));

    // Cleared first, then the outcome.
    QCOMPARE(recorder.names, (QStringList{"diffOtherVehicle", "diffMultipleComponents", "diffOtherVehicle",
                                          "diffMultipleComponents"}));
    QCOMPARE(controller.diffOtherVehicle(), otherVehicle);
    QCOMPARE(controller.diffMultipleComponents(), multipleComponents);
    QStringList found;
    for (int index = 0; index < controller.diffList()->count(); ++index) {
        const auto* diff = controller.diffList()->value<ParameterEditorDiff>(index);
        found << QStringList{diff->name(), diff->fileValue(), diff->vehicleValue()}.join(QLatin1Char(':'));
        QCOMPARE(diff->noVehicleValue(), diff->vehicleValue().isEmpty());
        // A new difference starts out checked, which is why sendDiff() below sends all of them.
        QVERIFY(diff->load());
    }
    QCOMPARE(found, diffs);

    // What the vehicle receives: every difference, and nothing else.
    _connection.simulated()->clearReceivedMessages();
    controller.sendDiff();
    const QString marker = QStringLiteral("PILOT_Y_RATE");
    // The marker is set to 100 after the differences, and the wait ends with its arrival. Without
    // it, a row that expects no sets could not tell "nothing sent" from "not yet arrived".
    QVERIFY(CopterParameterVehicle::awaitSetsBefore(_connection, marker, 100));
    QStringList received;
    for (const QPair<QString, double>& set : CopterParameterVehicle::receivedSets(*_connection.simulated())) {
        // arg() writes a number without trailing zeros: 300 becomes "300" and 0.5 stays "0.5", as
        // the "sets" column has them.
        received << QStringLiteral("%1=%2").arg(set.first).arg(float(set.second));
    }
    // The order counts too: the sets arrive in the order of the differences, with the marker last.
    QCOMPARE(received, sets + QStringList{marker + QStringLiteral("=100")});
}

void ParameterEditorDiffTest::uncheckedDifferencesAreNotSent()
{
    QVERIFY(connectNamedCopter(_connection));
    ParameterEditorController controller;
    const QString path = _writeFile(QStringLiteral("diff.params"),
                                    {"42\t1\tPILOT_SPEED_UP\t300\t4", "42\t1\tPILOT_ACCEL_Z\t200\t4"});
    QVERIFY(controller.buildDiffFromFile(path));
    QCOMPARE(controller.diffList()->count(), 2);
    auto* first = controller.diffList()->value<ParameterEditorDiff>(0);
    QSignalSpy loadSpy(first, &ParameterEditorDiff::loadChanged);
    first->setLoad(false);
    // The second call repeats the value, so it must not signal again; the spy counts one.
    first->setLoad(false);
    QCOMPARE(loadSpy.count(), 1);

    _connection.simulated()->clearReceivedMessages();
    controller.sendDiff();
    QVERIFY(CopterParameterVehicle::awaitSetsBefore(_connection, QStringLiteral("PILOT_Y_RATE"), 100));

    QCOMPARE(CopterParameterVehicle::receivedSets(*_connection.simulated()),
             (QList<QPair<QString, double>>{{"PILOT_ACCEL_Z", 200}, {"PILOT_Y_RATE", 100}}));
    // The message can be received before the vehicle's stored value is read as changed, hence the
    // polling.
    QTRY_COMPARE_WITH_TIMEOUT(_connection.simulated()->parameterValue(QStringLiteral("PILOT_ACCEL_Z")),
                              std::optional<double>(200), TavTestWaits::arrivalMs);
    // Read after the other value has come through: this one still holds what the vehicle started
    // with.
    QCOMPARE(_connection.simulated()->parameterValue(QStringLiteral("PILOT_SPEED_UP")), std::optional<double>(250));

    // Cleared: nothing left to send.
    controller.clearDiff();
    QCOMPARE(controller.diffList()->count(), 0);
    QPointer<ParameterEditorDiff> deleted = first;
    // A QPointer turns null once its object is deleted. The polling runs the event loop, which a
    // deferred deletion needs.
    QTRY_VERIFY_WITH_TIMEOUT(!deleted, TavTestWaits::arrivalMs);
}

TAV_REGISTER_APP_TEST(ParameterEditorDiffTest)
#include "ParameterEditorDiffTest.moc"
