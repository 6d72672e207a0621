/*
 * Declares the state a QML chart binds to. Only the two range indexes can be written as
 * properties; the axis bounds follow from them, from the clock and from the fields, and signals
 * announce the changes. updateYRange does not look at the chosen index, so callers must use it
 * only while that index is 0, or it replaces a fixed range.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariantList>

#include <functional>

class MAVLinkInspectorController;
class TavMAVLinkMessageField;

namespace QtCharts {
class QAbstractSeries;
}

// One chart of the MAVLink inspector: the plotted fields, the sliding time
// window and the value range, with the series refreshed about 15 times a second.
class MAVLinkChartController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList chartFields READ chartFields NOTIFY chartFieldsChanged)
    Q_PROPERTY(QDateTime rangeXMin READ rangeXMin NOTIFY rangeXMinChanged)
    Q_PROPERTY(QDateTime rangeXMax READ rangeXMax NOTIFY rangeXMaxChanged)
    Q_PROPERTY(double rangeYMin READ rangeYMin NOTIFY rangeYMinChanged)
    Q_PROPERTY(double rangeYMax READ rangeYMax NOTIFY rangeYMaxChanged)
    Q_PROPERTY(int chartIndex READ chartIndex CONSTANT)
    Q_PROPERTY(quint32 rangeYIndex READ rangeYIndex WRITE setRangeYIndex NOTIFY rangeYIndexChanged)
    Q_PROPERTY(quint32 rangeXIndex READ rangeXIndex WRITE setRangeXIndex NOTIFY rangeXIndexChanged)

public:
    using Clock = std::function<qint64()>;

    // The clock gives the program's elapsed milliseconds.
    MAVLinkChartController(MAVLinkInspectorController* parent, int chartIndex, Clock clock);
    ~MAVLinkChartController() override;

    // Builds a new list on each call, leaving out fields that no longer exist.
    QVariantList chartFields() const;
    QDateTime rangeXMin() const { return _rangeXMin; }
    QDateTime rangeXMax() const { return _rangeXMax; }
    double rangeYMin() const { return _rangeYMin; }
    double rangeYMax() const { return _rangeYMax; }
    int chartIndex() const { return _chartIndex; }
    quint32 rangeYIndex() const { return _rangeYIndex; }
    quint32 rangeXIndex() const { return _rangeXIndex; }
    // True from the first added series until delSeries empties the field list.
    bool refreshing() const { return _refreshTimer.isActive(); }
    // Uses the same clock as the time window, so points stamped with it line up with the axis.
    qint64 now() const { return _clock(); }

    void setRangeYIndex(quint32 index);
    void setRangeXIndex(quint32 index);
    // The chart's value range from its fields' ranges, in Auto range.
    void updateYRange();

    Q_INVOKABLE void addSeries(TavMAVLinkMessageField* field, QtCharts::QAbstractSeries* series);
    Q_INVOKABLE void delSeries(TavMAVLinkMessageField* field);
    Q_INVOKABLE MAVLinkInspectorController* controller() { return _controller; }

    static constexpr int refreshIntervalMs = 66;

signals:
    void chartFieldsChanged();
    void rangeXMinChanged();
    void rangeXMaxChanged();
    void rangeYMinChanged();
    void rangeYMaxChanged();
    void rangeYIndexChanged();
    void rangeXIndexChanged();

public slots:
    void _refreshSeries();

private:
    void _updateXRange();
    void _setRangeY(double minimum, double maximum);

    // Also passed to QObject as the parent, which ties the chart's life to the inspector's.
    MAVLinkInspectorController* _controller;
    int _chartIndex;
    // Called as early as the constructor, so it must hold a function; calling an empty one throws.
    Clock _clock;
    // A field goes with its message when its vehicle comes again.
    QList<QPointer<TavMAVLinkMessageField>> _fields;
    // These are elapsed milliseconds turned into dates counted from the epoch, not the time of
    // day. They serve only to place points along the axis.
    QDateTime _rangeXMin;
    QDateTime _rangeXMax;
    // The value axis shows 0 to 1 until a fixed range is chosen or a field supplies its own.
    double _rangeYMin = 0.0;
    double _rangeYMax = 1.0;
    quint32 _rangeYIndex = 0;
    // Index 0 is the 5-second window.
    quint32 _rangeXIndex = 0;
    QTimer _refreshTimer;
};
