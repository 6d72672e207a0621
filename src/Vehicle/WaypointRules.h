#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QStringList>

#include <cmath>

class Vehicle;

// What a vehicle keeps and flies of a plain waypoint, as its firmware plugin
// and its own parameters tell: whether it keeps the heading and the hold and
// how long a hold, the airspeeds a fixed-wing flies, and whether its mission
// holds the home as item 0. The one answer the editor, the cards, the task
// details, the generator and a read from the vehicle all ask. Follows the
// vehicle's firmware, class and parameters.
class WaypointRules : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool headingKept READ headingKept NOTIFY headingKeptChanged)
    Q_PROPERTY(bool holdKept READ holdKept NOTIFY holdKeptChanged)
    // Infinite where the vehicle keeps any hold it is sent.
    Q_PROPERTY(double holdMaximum READ holdMaximum NOTIFY holdMaximumChanged)
    Q_PROPERTY(bool holdWholeSeconds READ holdWholeSeconds NOTIFY holdWholeSecondsChanged)
    Q_PROPERTY(bool fixedWing READ fixedWing NOTIFY fixedWingChanged)
    // NaN unless a fixed-wing told both limits (m/s).
    Q_PROPERTY(double airspeedMinimum READ airspeedMinimum NOTIFY airspeedMinimumChanged)
    Q_PROPERTY(double airspeedMaximum READ airspeedMaximum NOTIFY airspeedMaximumChanged)
    Q_PROPERTY(bool missionHoldsHome READ missionHoldsHome NOTIFY missionHoldsHomeChanged)

public:
    explicit WaypointRules(Vehicle* vehicle);

    bool headingKept() const { return _headingKept; }
    bool holdKept() const { return _holdKept; }
    double holdMaximum() const { return _holdMaximum; }
    bool holdWholeSeconds() const { return _holdWholeSeconds; }
    bool fixedWing() const { return _fixedWing; }
    double airspeedMinimum() const { return _airspeedMinimum; }
    double airspeedMaximum() const { return _airspeedMaximum; }
    bool missionHoldsHome() const { return _missionHoldsHome; }

    // Whether the vehicle is known to fly this speed (m/s) of a waypoint as
    // it is asked: any speed on a vehicle that is no fixed-wing, on a
    // fixed-wing only one within its airspeed limits.
    Q_INVOKABLE bool speedFlown(double speed) const;
    // Whether the vehicle's airspeed limits exclude this speed (m/s).
    Q_INVOKABLE bool speedRefused(double speed) const;

signals:
    void headingKeptChanged(bool headingKept);
    void holdKeptChanged(bool holdKept);
    void holdMaximumChanged(double holdMaximum);
    void holdWholeSecondsChanged(bool holdWholeSeconds);
    void fixedWingChanged(bool fixedWing);
    void airspeedMinimumChanged(double airspeedMinimum);
    void airspeedMaximumChanged(double airspeedMaximum);
    void missionHoldsHomeChanged(bool missionHoldsHome);

private slots:
    void _refresh();

private:
    bool _airspeedLimitsKnown() const;
    // Follows the values of the vehicle's airspeed parameters of these names.
    void _watchAirspeedParameters(const QStringList& names);
    void _readAirspeedLimits();

    Vehicle* const _vehicle;
    QStringList _airspeedNames;
    QList<QMetaObject::Connection> _airspeedConnections;

    bool _headingKept = true;
    bool _holdKept = true;
    double _holdMaximum = INFINITY;
    bool _holdWholeSeconds = false;
    bool _fixedWing = false;
    double _airspeedMinimum = NAN;
    double _airspeedMaximum = NAN;
    bool _missionHoldsHome = false;
};
