#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>

class QSettings;

// The route planner's preferences: its page of display choices, the route
// defaults and the map's last view. They live in the program's own settings,
// so they are written as the rest of them are, whole or not at all, and the
// settings check finds when they could not be. Every value read back is checked against its
// preference's type and range; one the preference cannot take is dropped and
// the default holds. A start whose settings hold none of them takes them once
// from the file the planner kept them in before, which is only read and
// stays. A value the planner sets is written as it is: the planner checked
// what the user entered. Reads when its QML component completes, so the run
// and the earlier folder are known. GUI thread.
class PlannerPreferences : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // A verification run keeps preferences of its own, apart from the user's.
    Q_PROPERTY(bool verificationRun READ verificationRun WRITE setVerificationRun NOTIFY verificationRunChanged)
    // Where the planner's earlier preferences file is looked for.
    Q_PROPERTY(QString earlierFolder READ earlierFolder WRITE setEarlierFolder NOTIFY earlierFolderChanged)

    // The preferences, each written to the settings when it changes.
    Q_PROPERTY(double latitude MEMBER _latitude NOTIFY latitudeChanged)
    Q_PROPERTY(double longitude MEMBER _longitude NOTIFY longitudeChanged)
    Q_PROPERTY(double zoom MEMBER _zoom NOTIFY zoomChanged)
    Q_PROPERTY(double defaultAltitude MEMBER _defaultAltitude NOTIFY defaultAltitudeChanged)
    Q_PROPERTY(double defaultSpeed MEMBER _defaultSpeed NOTIFY defaultSpeedChanged)
    Q_PROPERTY(double takeoffAltitude MEMBER _takeoffAltitude NOTIFY takeoffAltitudeChanged)
    Q_PROPERTY(double originLatitude MEMBER _originLatitude NOTIFY originLatitudeChanged)
    Q_PROPERTY(double originLongitude MEMBER _originLongitude NOTIFY originLongitudeChanged)
    Q_PROPERTY(bool originSet MEMBER _originSet NOTIFY originSetChanged)
    Q_PROPERTY(bool closeRoute MEMBER _closeRoute NOTIFY closeRouteChanged)
    Q_PROPERTY(double verticalSpeed MEMBER _verticalSpeed NOTIFY verticalSpeedChanged)
    Q_PROPERTY(int turnMode MEMBER _turnMode NOTIFY turnModeChanged)
    Q_PROPERTY(int climbMode MEMBER _climbMode NOTIFY climbModeChanged)
    Q_PROPERTY(int loopMode MEMBER _loopMode NOTIFY loopModeChanged)
    Q_PROPERTY(int loopFrom MEMBER _loopFrom NOTIFY loopFromChanged)
    Q_PROPERTY(int loopTo MEMBER _loopTo NOTIFY loopToChanged)
    Q_PROPERTY(int loopCount MEMBER _loopCount NOTIFY loopCountChanged)
    Q_PROPERTY(int endingBehavior MEMBER _endingBehavior NOTIFY endingBehaviorChanged)
    Q_PROPERTY(bool includeTakeoff MEMBER _includeTakeoff NOTIFY includeTakeoffChanged)
    Q_PROPERTY(double fallbackLatitude MEMBER _fallbackLatitude NOTIFY fallbackLatitudeChanged)
    Q_PROPERTY(double fallbackLongitude MEMBER _fallbackLongitude NOTIFY fallbackLongitudeChanged)
    Q_PROPERTY(bool startTaskDetails MEMBER _startTaskDetails NOTIFY startTaskDetailsChanged)
    Q_PROPERTY(bool startFlightData MEMBER _startFlightData NOTIFY startFlightDataChanged)
    Q_PROPERTY(bool showFlightTrail MEMBER _showFlightTrail NOTIFY showFlightTrailChanged)
    Q_PROPERTY(bool showReturnLine MEMBER _showReturnLine NOTIFY showReturnLineChanged)

public:
    explicit PlannerPreferences(QObject* parent = nullptr);

    bool verificationRun() const { return _verificationRun; }
    void setVerificationRun(bool verificationRun);
    QString earlierFolder() const { return _earlierFolder; }
    void setEarlierFolder(const QString& earlierFolder);

    void classBegin() override { }
    void componentComplete() override;

signals:
    void verificationRunChanged(bool verificationRun);
    void earlierFolderChanged(const QString& earlierFolder);

    void latitudeChanged();
    void longitudeChanged();
    void zoomChanged();
    void defaultAltitudeChanged();
    void defaultSpeedChanged();
    void takeoffAltitudeChanged();
    void originLatitudeChanged();
    void originLongitudeChanged();
    void originSetChanged();
    void closeRouteChanged();
    void verticalSpeedChanged();
    void turnModeChanged();
    void climbModeChanged();
    void loopModeChanged();
    void loopFromChanged();
    void loopToChanged();
    void loopCountChanged();
    void endingBehaviorChanged();
    void includeTakeoffChanged();
    void fallbackLatitudeChanged();
    void fallbackLongitudeChanged();
    void startTaskDetailsChanged();
    void startFlightDataChanged();
    void showFlightTrailChanged();
    void showReturnLineChanged();
    // A preference was handed to the settings file, which tried to write it:
    // whoever says that the settings are saved asks the settings check now.
    void stored();

private slots:
    void _store();

private:
    // The settings group of the preferences, and the earlier file's name.
    QString _group() const;
    QString _earlierFileName() const;
    // Takes every value of the group the preferences accept; true when the
    // group held any.
    bool _take(QSettings& settings, const QString& group, QStringList* taken);
    void _migrate();

    bool _verificationRun = false;
    QString _earlierFolder;

    double _latitude = 32.04;
    double _longitude = 118.78;
    double _zoom = 12;
    double _defaultAltitude = 50;
    double _defaultSpeed = 5;
    double _takeoffAltitude = 10;
    double _originLatitude = 0;
    double _originLongitude = 0;
    bool _originSet = false;
    bool _closeRoute = false;
    double _verticalSpeed = 2;
    int _turnMode = 0;
    int _climbMode = 0;
    int _loopMode = 0;
    int _loopFrom = 1;
    int _loopTo = 1;
    int _loopCount = 1;
    int _endingBehavior = 0;
    bool _includeTakeoff = true;
    double _fallbackLatitude = 31.55788;
    double _fallbackLongitude = 119.46315;
    bool _startTaskDetails = true;
    bool _startFlightData = true;
    bool _showFlightTrail = true;
    bool _showReturnLine = true;
};
