#pragma once

#include "Fact.h"

#include <QGeoCoordinate>
#include <QObject>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

class QJsonObject;
class QTextStream;

// One stored MAVLink mission command: sequence number, command, frame,
// auto-continue and the seven parameters. The form in which missions travel
// between the editor, the mission protocol and files. A NaN parameter means
// not given, or leave unchanged.
class MissionItem : public QObject
{
    Q_OBJECT

public:
    explicit MissionItem(QObject* parent = nullptr);
    MissionItem(int sequenceNumber, int command, int frame, double param1, double param2, double param3,
                double param4, double param5, double param6, double param7, bool autoContinue, bool isCurrentItem,
                QObject* parent);
    MissionItem(const MissionItem& other, QObject* parent);

    MissionItem& operator=(const MissionItem& other);

    int command() const { return _commandFact.rawValue().toInt(); }
    int frame() const { return _frameFact.rawValue().toInt(); }
    bool autoContinue() const { return _autoContinueFact.rawValue().toBool(); }
    double param1() const { return _param1Fact.rawValue().toDouble(); }
    double param2() const { return _param2Fact.rawValue().toDouble(); }
    double param3() const { return _param3Fact.rawValue().toDouble(); }
    double param4() const { return _param4Fact.rawValue().toDouble(); }
    double param5() const { return _param5Fact.rawValue().toDouble(); }
    double param6() const { return _param6Fact.rawValue().toDouble(); }
    double param7() const { return _param7Fact.rawValue().toDouble(); }
    int sequenceNumber() const { return _sequenceNumber; }
    bool isCurrentItem() const { return _isCurrentItem; }
    int doJumpId() const { return _doJumpId; }

    // The simple mission item edits these and connects to them directly.
    Fact* autoContinueFact() { return &_autoContinueFact; }
    Fact* commandFact() { return &_commandFact; }
    Fact* frameFact() { return &_frameFact; }
    Fact* param1Fact() { return &_param1Fact; }
    Fact* param2Fact() { return &_param2Fact; }
    Fact* param3Fact() { return &_param3Fact; }
    Fact* param4Fact() { return &_param4Fact; }
    Fact* param5Fact() { return &_param5Fact; }
    Fact* param6Fact() { return &_param6Fact; }
    Fact* param7Fact() { return &_param7Fact; }

    void setCommand(int command);
    void setFrame(int frame);
    void setAutoContinue(bool autoContinue);
    void setParam1(double param);
    void setParam2(double param);
    void setParam3(double param);
    void setParam4(double param);
    void setParam5(double param);
    void setParam6(double param);
    void setParam7(double param);
    void setSequenceNumber(int sequenceNumber);
    void setIsCurrentItem(bool isCurrentItem);

    // Parameters 5 to 7 when 5 and 6 are finite, else invalid.
    QGeoCoordinate coordinate() const;
    bool relativeAltitude() const;
    // NaN when the item does not set it.
    double specifiedFlightSpeed() const;
    double specifiedGimbalYaw() const;
    double specifiedGimbalPitch() const;

    // A parameter that holds a whole number (a mode, a state, an item number),
    // taken as an integer the way MAVLink's floats are: its integral part;
    // nothing when it is NaN, infinite or beyond int.
    static std::optional<int> integerParam(double param);

    // The "SimpleItem" object; keys already in json stay.
    void save(QJsonObject& json) const;
    // Also reads the two older forms. A refused object changes nothing.
    bool load(const QJsonObject& json, int sequenceNumber, QString& errorString);
    // One tab-separated text waypoint line; false (and nothing changed)
    // unless it has exactly 12 fields with values in range.
    bool load(QTextStream& loadStream);
    // The line load reads back to an equal item, parameters in full precision.
    void save(QTextStream& saveStream) const;

signals:
    void isCurrentItemChanged(bool isCurrentItem);
    void sequenceNumberChanged(int sequenceNumber);
    void specifiedFlightSpeedChanged(double flightSpeed);
    void specifiedGimbalYawChanged(double gimbalYaw);
    void specifiedGimbalPitchChanged(double gimbalPitch);

private slots:
    void _param1Changed(QVariant value);
    void _param2Changed(QVariant value);
    void _param3Changed(QVariant value);

private:
    enum class FactNaming { Labelled, Plain };
    MissionItem(FactNaming naming, QObject* parent);

    static void _setParam(Fact& fact, double param);
    void _setParams(const std::array<double, 7>& params);
    static bool _upgradeJsonForm1(QJsonObject& json, QString& errorString);
    static bool _upgradeJsonForm2(QJsonObject& json, QString& errorString);

    int _sequenceNumber = 0;
    int _doJumpId = -1;
    bool _isCurrentItem = false;

    Fact _autoContinueFact;
    Fact _commandFact;
    Fact _frameFact;
    Fact _param1Fact;
    Fact _param2Fact;
    Fact _param3Fact;
    Fact _param4Fact;
    Fact _param5Fact;
    Fact _param6Fact;
    Fact _param7Fact;
};
