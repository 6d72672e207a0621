#pragma once

#include "MAVLinkLib.h"
#include "Vehicle.h"

#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(StandardModesLog)

// The flight modes a vehicle describes itself with AVAILABLE_MODES, fetched
// one mode at a time. Once a download has completed, these modes name the
// vehicle's flight modes in place of the firmware plugin's table. Parented
// to the vehicle; GUI thread only.
class StandardModes : public QObject
{
    Q_OBJECT

public:
    struct Mode {
        QString name;
        uint8_t standardMode = MAV_STANDARD_MODE_NON_STANDARD;
        bool advanced = false;
        bool cannotBeSet = false;
    };

    explicit StandardModes(Vehicle* vehicle);

    // Downloads every mode; a call during a download starts it again once
    // the outstanding request has been answered.
    void request();
    void requestMode(int modeIndex);

    // True once a download has completed; stays so for the vehicle's life.
    bool hasModes() const { return _hasModes; }
    // By custom mode, ascending.
    const QMap<uint32_t, Mode>& modes() const { return _modes; }
    // The names the user may choose, in ascending custom mode.
    QStringList flightModes() const;
    QString flightMode(uint32_t customMode) const;

    // The result handler of each mode request.
    static void gotMessage(void* context, MAV_RESULT result,
                           Vehicle::RequestMessageResultHandlerFailureCode_t failureCode,
                           const mavlink_message_t& message);

signals:
    void modesUpdated();
    // A download ended, with or without success.
    void requestCompleted();

private:
    void _gotMessage(MAV_RESULT result, const mavlink_message_t& message);
    void _updateModes();

    Vehicle* const _vehicle;
    bool _requestActive = false;
    bool _wantReset = false;
    QMap<uint32_t, Mode> _nextModes;
    bool _hasModes = false;
    QMap<uint32_t, Mode> _modes;
};
