#pragma once

#include "FactPanelController.h"

#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QVector>

class Fact;

// The controller of the ArduPilot flight-mode page: which of the six mode
// slots the transmitter's mode channel selects now, which auxiliary
// channels are switched high, and the copter's simple and super-simple
// modes per slot, kept in the bitmask parameters SIMPLE and SUPER_SIMPLE.
class APMFlightModesComponentController : public FactPanelController
{
    Q_OBJECT
    Q_PROPERTY(QString modeParamPrefix MEMBER _modeParamPrefix CONSTANT)
    Q_PROPERTY(QString modeChannelParam MEMBER _modeChannelParam CONSTANT)
    Q_PROPERTY(int activeFlightMode READ activeFlightMode NOTIFY activeFlightModeChanged)
    Q_PROPERTY(int channelCount MEMBER _channelCount CONSTANT)
    Q_PROPERTY(QVariantList channelOptionEnabled READ channelOptionEnabled NOTIFY channelOptionEnabledChanged)
    Q_PROPERTY(bool simpleModesSupported MEMBER _simpleModesSupported CONSTANT)
    Q_PROPERTY(QStringList simpleModeNames MEMBER _simpleModeNames CONSTANT)
    Q_PROPERTY(int simpleMode MEMBER _simpleMode NOTIFY simpleModeChanged)
    Q_PROPERTY(QVariantList simpleModeEnabled MEMBER _simpleModeEnabled NOTIFY simpleModeEnabledChanged)
    Q_PROPERTY(
        QVariantList superSimpleModeEnabled MEMBER _superSimpleModeEnabled NOTIFY superSimpleModeEnabledChanged)

public:
    enum SimpleModeValues {
        SimpleModeStandard = 0,
        SimpleModeSimple,
        SimpleModeSuperSimple,
        SimpleModeCustom,
    };
    Q_ENUM(SimpleModeValues)

    APMFlightModesComponentController();

    Q_INVOKABLE void setSimpleMode(int fltModeIndex, bool enabled);
    Q_INVOKABLE void setSuperSimpleMode(int fltModeIndex, bool enabled);

    int activeFlightMode() const { return _activeFlightMode; }
    QVariantList channelOptionEnabled() const { return _channelOptionEnabled; }

signals:
    void activeFlightModeChanged(int activeFlightMode);
    void channelOptionEnabledChanged();
    void simpleModeChanged(int simpleMode);
    void simpleModeEnabledChanged();
    void superSimpleModeEnabledChanged();

public slots:
    void _setupSimpleModeEnabled();

private slots:
    void _rcChannelsChanged(int channelCount, const QVector<int>& pwmValues);
    void _updateSimpleParamsFromSimpleMode();

private:
    static constexpr int _modeSlotCount = 6;
    static constexpr int _channelOptionCount = 11;

    // The bitmask as the vehicle keeps it: an unsigned 8-bit value.
    static uint8_t _bitmask(const Fact* fact);
    void _setSlotBit(Fact* fact, int fltModeIndex, bool enabled);

    // The vehicle's parameters; the page may outlive the vehicle.
    QPointer<Fact> _simpleModeFact;
    QPointer<Fact> _superSimpleModeFact;
    QString _modeParamPrefix;
    QString _modeChannelParam;
    int _activeFlightMode = 0;
    int _channelCount = 18;
    QVariantList _channelOptionEnabled;
    bool _simpleModesSupported = false;
    QStringList _simpleModeNames;
    int _simpleMode = SimpleModeStandard;
    QVariantList _simpleModeEnabled;
    QVariantList _superSimpleModeEnabled;
};
