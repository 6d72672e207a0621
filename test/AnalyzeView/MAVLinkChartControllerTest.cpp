/*
 * Tests charts by feeding a MAVLinkInspectorController hand-made ATTITUDE messages and reading
 * back the series, ranges and indexes of the charts it creates. Time comes from _nowMs, which the
 * controller reads through a lambda and _receive moves on by 10 ms per message, so sample times
 * can be worked out exactly. init sends one message before the test body, because _field looks in
 * the active system, which needs a message to exist. Tests then create a chart, usually add a
 * field with a series made in QML, send more messages, and either call _refreshSeries directly or
 * wait for the chart to refresh itself.
 */
#include "MAVLinkChartController.h"

#include "MAVLinkInspectorController.h"
#include "TavApplication.h"
#include "TavMAVLinkMessage.h"
#include "TavMAVLinkMessageField.h"
#include "TavMAVLinkSystem.h"
#include "TavTestApplication.h"
#include "TavTestWaits.h"
#include "TavToolbox.h"
#include "VehicleTestHelpers.h"

#include <QLineSeries>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using QtCharts::QLineSeries;

namespace {

constexpr int sampleStepMs = 10;
constexpr qint64 startMs = 1000000;

// The payload is packed and parsed again, so the inspector gets a message in the form a link would
// deliver. The sender is fixed to system 1 and the autopilot component, which keeps the messages
// under one entry.
mavlink_message_t attitude(float roll, float pitch)
{
    mavlink_attitude_t payload{};
    payload.roll = roll;
    payload.pitch = pitch;
    return VehicleTestHelpers::messagesIn(
               VehicleTestHelpers::packetOf(MAVLINK_MSG_ID_ATTITUDE, &payload, 1, MAV_COMP_ID_AUTOPILOT1, 0))
        .first();
}

} // namespace

// Charts of inspected fields, fed by decoded messages, in a real chart view:
// the bounded sample buffer, the time window and the value ranges.
class MAVLinkChartControllerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void seriesHoldsTheLatestSamplesOldestFirst();
    void autoRange_data();
    void autoRange();
    void fixedRangeStaysUntilAutoSeesAChange();
    void timeWindowEndsNow();
    void refreshRunsOnlyWhileFieldsArePlotted();
    void chartIndexCountsTheChartsLeft();
    void droppedMessageLeavesItsCharts();

private:
    TavMAVLinkMessageField* _field(const QString& name) const;
    void _receive(float roll, float pitch);

    QQmlEngine* _engine = nullptr;
    // Clock of the inspector in milliseconds. timeWindowEndsNow also moves it by hand to see when
    // a chart reads it.
    qint64 _nowMs = startMs;
    std::unique_ptr<MAVLinkInspectorController> _inspector;
    std::unique_ptr<QObject> _chartView;
    // Both series belong to _chartView, so these pointers are valid only from init to cleanup.
    QLineSeries* _rollSeries = nullptr;
    QLineSeries* _pitchSeries = nullptr;
};

void MAVLinkChartControllerTest::initTestCase()
{
    _engine = new QQmlEngine(this);
}

void MAVLinkChartControllerTest::init()
{
    _nowMs = startMs;
    TavToolbox* toolbox = tavApp()->toolbox();
    _inspector = std::make_unique<MAVLinkInspectorController>(toolbox->multiVehicleManager(),
                                                              toolbox->mavlinkProtocol(), [this] { return _nowMs; });
    QQmlComponent component(_engine);
    // The aliases expose the two inner series on the root object, where property() can reach them
    // from C++.
    component.setData("import QtQuick 2.15\nimport QtCharts 2.3\n"
                      "ChartView { property alias roll: roll; property alias pitch: pitch\n"
                      "LineSeries { id: roll } LineSeries { id: pitch } }",
                      QUrl());
    // create() leaves ownership to the caller and returns null on failure, with the reasons in
    // errorString().
    _chartView.reset(component.create());
    QVERIFY2(_chartView, qPrintable(component.errorString()));
    _rollSeries = qvariant_cast<QLineSeries*>(_chartView->property("roll"));
    _pitchSeries = qvariant_cast<QLineSeries*>(_chartView->property("pitch"));
    QVERIFY(_rollSeries && _pitchSeries);
    // This sample at startMs + 10 arrives before a field is plotted, so the expected counts and
    // ranges leave it out.
    _receive(0, 0);
}

void MAVLinkChartControllerTest::cleanup()
{
    // The inspector goes first, while the series that its fields may still point to are alive.
    _inspector.reset();
    _chartView.reset();
}

// Steps the clock before delivering, so no two messages share a time and the first one sent after
// init is stamped startMs + 20.
void MAVLinkChartControllerTest::_receive(float roll, float pitch)
{
    _nowMs += sampleStepMs;
    _inspector->_receiveMessage(nullptr, attitude(roll, pitch));
}

// Searches only the first message of the active system, which is the ATTITUDE sent by _receive. An
// unknown name gives nullptr, so callers must pass a real field name.
TavMAVLinkMessageField* MAVLinkChartControllerTest::_field(const QString& name) const
{
    QmlObjectListModel* fields = _inspector->activeSystem()->messages()->value<TavMAVLinkMessage>(0)->fields();
    for (int i = 0; i < fields->count(); ++i) {
        auto* field = fields->value<TavMAVLinkMessageField>(i);
        if (field->name() == name) {
            return field;
        }
    }
    return nullptr;
}

void MAVLinkChartControllerTest::seriesHoldsTheLatestSamplesOldestFirst()
{
    MAVLinkChartController* chart = _inspector->createChart();
    chart->addSeries(_field("roll"), _rollSeries);
    // Must be more than maxSamples, or no sample would be dropped.
    constexpr int sent = 3500;
    for (int i = 0; i < sent; ++i) {
        _receive(static_cast<float>(i), 0);
    }

    // Called directly to fill the series without waiting for the chart's own refresh.
    chart->_refreshSeries();

    const QVector<QPointF> points = _rollSeries->pointsVector();
    QCOMPARE(points.size(), TavMAVLinkMessageField::maxSamples);
    // Each value equals its place in the sending order, so the number of dropped samples is also
    // the first value kept.
    const int firstKept = sent - TavMAVLinkMessageField::maxSamples;
    for (int i = 0; i < points.size(); ++i) {
        QCOMPARE(points[i].y(), double(firstKept + i));
        // The 2 covers the message from init and the step taken before each delivery: value 0 is
        // at startMs + 20, value 1 at startMs + 30.
        QCOMPARE(points[i].x(), double(startMs + sampleStepMs * (firstKept + i + 2)));
    }
}

void MAVLinkChartControllerTest::autoRange_data()
{
    QTest::addColumn<QList<float>>("rolls");
    QTest::addColumn<QList<float>>("pitches");
    QTest::addColumn<bool>("plotPitch");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");

    // With only negative values, a range that began at 0 would wrongly end with a maximum of 0
    // instead of -2.
    QTest::newRow("one field below zero") << QList<float>{-3, -5, -2, -4} << QList<float>{} << false << -5.0 << -2.0;
    // The minimum comes from pitch and the maximum from roll, so the range has to span both
    // fields.
    QTest::newRow("two fields") << QList<float>{0, 10, 5} << QList<float>{-3, 4, 0} << true << -3.0 << 10.0;
}

void MAVLinkChartControllerTest::autoRange()
{
    QFETCH(QList<float>, rolls);
    QFETCH(QList<float>, pitches);
    QFETCH(bool, plotPitch);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    MAVLinkChartController* chart = _inspector->createChart();
    chart->addSeries(_field("roll"), _rollSeries);
    if (plotPitch) {
        chart->addSeries(_field("pitch"), _pitchSeries);
    }

    for (int i = 0; i < rolls.size(); ++i) {
        // value(i) gives 0 past the end of the list, which serves the row without pitches.
        _receive(rolls[i], pitches.value(i));
    }

    // No refresh is called before this, so the range has to follow the samples as they arrive.
    QCOMPARE(chart->rangeYMin(), minimum);
    QCOMPARE(chart->rangeYMax(), maximum);
}

void MAVLinkChartControllerTest::fixedRangeStaysUntilAutoSeesAChange()
{
    MAVLinkChartController* chart = _inspector->createChart();
    chart->addSeries(_field("roll"), _rollSeries);
    _receive(2, 0);
    QCOMPARE(chart->rangeYMax(), 2.0);

    // Index 3 selects the fixed range from -100 to 100, which the sample of 7 must not narrow.
    chart->setRangeYIndex(3);
    QCOMPARE(chart->rangeYMin(), -100.0);
    QCOMPARE(chart->rangeYMax(), 100.0);
    _receive(7, 0);
    QCOMPARE(chart->rangeYMax(), 100.0);

    // Past the list: ignored.
    chart->setRangeYIndex(10);
    QCOMPARE(chart->rangeYIndex(), 3U);

    // Index 0 is the auto range. The switch alone keeps 100; the next sample, 8, brings the range
    // to 2 to 8. The minimum of 2 shows that samples from before the switch still count.
    chart->setRangeYIndex(0);
    QCOMPARE(chart->rangeYMax(), 100.0);
    _receive(8, 0);
    QCOMPARE(chart->rangeYMin(), 2.0);
    QCOMPARE(chart->rangeYMax(), 8.0);
}

void MAVLinkChartControllerTest::timeWindowEndsNow()
{
    MAVLinkChartController* chart = _inspector->createChart();
    // A new chart starts with a window of 5 seconds.
    QCOMPARE(chart->rangeXMax().toMSecsSinceEpoch(), _nowMs);
    QCOMPARE(chart->rangeXMin().toMSecsSinceEpoch(), _nowMs - 5000);

    // The clock moves without a message, so the new maximum shows that choosing a window reads the
    // clock again. Index 2 spans 30 seconds.
    _nowMs += 1234;
    chart->setRangeXIndex(2);
    QCOMPARE(chart->rangeXMax().toMSecsSinceEpoch(), _nowMs);
    QCOMPARE(chart->rangeXMin().toMSecsSinceEpoch(), _nowMs - 30000);

    // Past the list: the window stays.
    const qint64 before = _nowMs;
    _nowMs += 1000;
    chart->setRangeXIndex(4);
    QCOMPARE(chart->rangeXMax().toMSecsSinceEpoch(), before);
}

void MAVLinkChartControllerTest::refreshRunsOnlyWhileFieldsArePlotted()
{
    MAVLinkChartController* chart = _inspector->createChart();
    TavMAVLinkMessageField* roll = _field("roll");
    // The parent of a field is its message, whose fieldSelected follows whether the field is
    // plotted.
    auto* message = qobject_cast<TavMAVLinkMessage*>(roll->parent());
    QVERIFY(!chart->refreshing());

    chart->addSeries(roll, _rollSeries);
    QVERIFY(chart->refreshing());
    QVERIFY(message->fieldSelected());
    QCOMPARE(roll->series(), _rollSeries);
    _receive(1, 0);
    _receive(2, 0);
    // Waiting runs the event loop, so the chart refreshes on its own here.
    QSignalSpy refreshed(chart, &MAVLinkChartController::rangeXMaxChanged);
    QVERIFY(refreshed.wait(TavTestWaits::arrivalMs));
    QCOMPARE(_rollSeries->count(), 2);

    // Taking the field off also empties the series and drops the samples, so plotting it again
    // does not bring back old points.
    chart->delSeries(roll);
    QVERIFY(!chart->refreshing());
    QVERIFY(!message->fieldSelected());
    QCOMPARE(roll->series(), nullptr);
    QCOMPARE(_rollSeries->count(), 0);
    QCOMPARE(roll->sampleCount(), 0);
    QVERIFY(chart->chartFields().isEmpty());

    chart->addSeries(roll, _rollSeries);
    QVERIFY(chart->refreshing());
}

void MAVLinkChartControllerTest::chartIndexCountsTheChartsLeft()
{
    QList<MAVLinkChartController*> charts;
    for (int i = 0; i < 3; ++i) {
        charts.append(_inspector->createChart());
        QCOMPARE(charts.last()->chartIndex(), i);
    }
    // A chart still plotting lets its field go.
    TavMAVLinkMessageField* roll = _field("roll");
    charts[1]->addSeries(roll, _rollSeries);
    QCOMPARE(roll->chartIndex(), 1);
    // Turns null once the chart is destroyed, which may happen only after deleteChart has
    // returned.
    QPointer<MAVLinkChartController> deleted = charts[1];
    QSignalSpy chartsSpy(_inspector.get(), &MAVLinkInspectorController::chartsChanged);

    // The call with nullptr is ignored, hence two signals for three calls.
    _inspector->deleteChart(charts[0]);
    _inspector->deleteChart(charts[1]);
    _inspector->deleteChart(nullptr);

    QCOMPARE(chartsSpy.count(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(!deleted, TavTestWaits::arrivalMs);
    QCOMPARE(roll->series(), nullptr);
    // A field on no chart reports 0, the same index as the first chart, so series() is what tells
    // whether it is plotted.
    QCOMPARE(roll->chartIndex(), 0);
    // A new index is the number of charts that exist at that moment. Only charts[2] is left, so
    // the next one gets 1.
    QCOMPARE(_inspector->createChart()->chartIndex(), 1);
    QCOMPARE(_inspector->charts()->count(), 2);
}

void MAVLinkChartControllerTest::droppedMessageLeavesItsCharts()
{
    MAVLinkChartController* chart = _inspector->createChart();
    chart->addSeries(_field("roll"), _rollSeries);
    _receive(1, 0);
    _receive(2, 0);
    chart->_refreshSeries();
    QCOMPARE(_rollSeries->count(), 2);

    // As when the vehicle of the system comes again.
    _inspector->activeSystem()->deleteMessages();

    QTRY_VERIFY_WITH_TIMEOUT(chart->chartFields().isEmpty(), TavTestWaits::arrivalMs);
    QVERIFY(!chart->refreshing());
    QCOMPARE(_rollSeries->count(), 0);
    // A refresh with no fields left must not reach for the field that went with its message.
    chart->_refreshSeries();
}

TAV_REGISTER_APP_TEST(MAVLinkChartControllerTest)
#include "MAVLinkChartControllerTest.moc"
