#pragma once

#include "MAVLinkChartController.h"

#include <QAbstractSeries>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVector>

class TavMAVLinkMessage;

// One field of an inspected message: its last value as text and, while a
// chart plots it, its latest samples.
class TavMAVLinkMessageField : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString type READ type CONSTANT)
    Q_PROPERTY(QString value READ value NOTIFY valueChanged)
    Q_PROPERTY(bool selectable READ selectable NOTIFY selectableChanged)
    Q_PROPERTY(int chartIndex READ chartIndex NOTIFY seriesChanged)
    Q_PROPERTY(QtCharts::QAbstractSeries* series READ series NOTIFY seriesChanged)

public:
    TavMAVLinkMessageField(TavMAVLinkMessage* parent, const QString& name, const QString& type);

    QString name() const { return _name; }
    QString label() const;
    QString type() const { return _type; }
    QString value() const { return _value; }
    bool selectable() const { return _selectable; }
    double number() const { return _number; }
    int chartIndex() const;
    QtCharts::QAbstractSeries* series() const { return _series; }
    MAVLinkChartController* chart() const { return _chart; }
    double rangeMin() const { return _rangeMin; }
    double rangeMax() const { return _rangeMax; }
    int sampleCount() const { return _samples.size(); }

    void setSelectable(bool selectable);
    void updateValue(const QString& value, double number);
    void addSeries(MAVLinkChartController* chart, QtCharts::QAbstractSeries* series);
    void delSeries();
    // Hands the buffered samples, oldest first, to the series.
    void updateSeries();

    // One minute at 50 Hz.
    static constexpr int maxSamples = 3000;

signals:
    void valueChanged();
    void selectableChanged();
    void seriesChanged();

private:
    void _addSample(double value);
    void _updateRange();

private:
    TavMAVLinkMessage* _message;
    QString _name;
    QString _type;
    QString _value;
    double _number = 0.0;
    bool _selectable = true;

    // Plot state, while a chart plots the field.
    // The chart view owns the series and may go first.
    QPointer<QtCharts::QAbstractSeries> _series;
    QPointer<MAVLinkChartController> _chart;
    QVector<QPointF> _samples;
    int _writeIndex = 0;
    double _rangeMin = 0.0;
    double _rangeMax = 0.0;
};
