#pragma once

#include "CompressedCallHints.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTime>
#include <QTimer>
#include <QTranslator>

#include <functional>

class GPSRTKFactGroup;
class QQmlApplicationEngine;
class QMetaMethod;
class QQuickWindow;
class TavSettingsWriteCheck;
class TavToolbox;

// The single application object: start-up options, settings location and
// version, language, the toolbox, and the one way native code talks to the
// user.
class TavApplication : public QApplication
{
    Q_OBJECT

public:
    TavApplication(int& argc, char* argv[]);
    ~TavApplication() override;

    static TavApplication* instance() { return _instance; }

    static constexpr int settingsVersion = 9;
    static constexpr const char* settingsVersionKey = "SettingsVersion";
    static constexpr const char* deleteAllSettingsKey = "DeleteAllSettingsNextBoot";
    static constexpr const char* gstDebugLevelKey = "gstDebugLevel";

    struct CmdLineOpt {
        const char* optionStr;
        bool* flag;
        QString* optionArg;
    };
    static void parseCmdLineOptions(int argc, char* argv[], CmdLineOpt* options, int optionCount);

    // Deletes, in this order, the QML engine, the toolbox with its tools, the
    // RTK status group, the application and the map engine.
    static void shutDown(TavApplication* app);

    void setLanguage();
    void _initCommon();
    // False when the main window could not be loaded; the program then ends.
    bool _initNormalBoot();

    TavToolbox* toolbox() const { return _toolbox; }
    QQmlApplicationEngine* qmlAppEngine() const { return _qmlAppEngine; }
    QQuickWindow* mainWindow();
    GPSRTKFactGroup* gpsRtkFactGroup() const { return _gpsRtkFactGroup; }
    bool logOutput() const { return _logOutput; }
    bool fakeMobile() const { return _fakeMobile; }
    // Set by the unit tests' main: waits meant for a user's pace shrink to
    // what a test can afford.
    bool runningUnitTests() const { return _runningUnitTests; }
    void setRunningUnitTests(bool runningUnitTests) { _runningUnitTests = runningUnitTests; }
    bool settingsUpgraded() const { return _settingsUpgraded; }
    // Whether the settings file holds the settings; tells the pilot when not.
    TavSettingsWriteCheck* settingsWriteCheck() const { return _settingsWriteCheck; }
    qint64 msecsSinceBoot() const { return _bootClock.elapsed(); }
    QString cachedParameterMetaDataFile() const;
    QString cachedAirframeMetaDataFile() const;

    void reportMissingParameter(int componentId, const QString& name);

    // Where the reboot notice reads the time of day; tests move it by hand.
    using TimeOfDaySource = std::function<QTime()>;
    void setTimeOfDaySource(TimeOfDaySource source) { _timeOfDay = std::move(source); }

    // Queued calls of a registered signal are compressed: a burst delivers
    // only its newest arguments, once.
    void addCompressedSignal(const QMetaMethod& method);

    bool event(QEvent* event) override;
    // A terminating signal closes the window's way, links shut down and logs
    // kept, without asking about unsaved changes: nobody may be there to
    // answer.
    void closeOnTerminationSignal();

    class CompressedSignalList
    {
    public:
        void add(const QMetaMethod& method);
        bool contains(const QMetaObject* metaObject, int signalIndex) const;

        // The index among the signals of the class hierarchy, -1 for a
        // method that is not a signal.
        static int _signalIndex(const QMetaMethod& method);

    private:
        QHash<const QMetaObject*, QSet<int>> _signals;
    };

signals:
    void checkForLostLogFiles();
    void languageChanged(const QLocale& locale);

public slots:
    void informationMessageBoxOnMainThread(const QString& title, const QString& message);
    void warningMessageBoxOnMainThread(const QString& title, const QString& message);
    void criticalMessageBoxOnMainThread(const QString& title, const QString& message);
    void showSetupView();
    void qmlAttemptWindowClose();
    void saveTelemetryLogOnMainThread(const QString& tempLogfile);
    void checkTelemetrySavePathOnMainThread();
    QLocale getCurrentLanguage() const { return _locale; }
    void showCriticalVehicleMessage(const QString& message);
    void showAppMessage(const QString& message, const QString& title = QString());
    void showRebootAppMessage(const QString& message, const QString& title = QString());
    void _missingParamsDisplay();
    void _tavCurrentStableVersionDownloadComplete(const QString& remoteFile, const QString& localFile,
                                                  const QString& errorMsg);
    static bool _parseVersionText(const QString& versionString, int& majorVersion, int& minorVersion,
                                  int& buildVersion);
    void _onGPSConnect();
    void _onGPSDisconnect();
    void _gpsSurveyInStatus(float duration, float accuracyMM, double latitude, double longitude, float altitude,
                            bool valid, bool active);
    void _gpsNumSatellites(int numberOfSatellites);
    void _showDelayedAppMessages();

protected:
    bool compressEvent(QEvent* event, QObject* receiver, QPostEventList* postedEvents) override;

private:
    // Writes what start-up puts into the environment and hands argc on to the
    // base class, whose constructor starts the platform's threads (the X
    // event reader): getenv on another thread is not safe against a write to
    // the environment.
    static int& _prepareEnvironment(int& argc);
    QObject* _rootQmlObject() const;
    void _moveSettingsBelowDocuments();
    void _checkSettingsVersion(bool clearSettings);
    void _clearCache();
    void _buildToolbox();
    void _connectGpsRtk();
    void _loadKoreanFonts();
    void _installTranslators();
    void _registerQmlTypes();
    void _checkForNewVersion();
    bool _checkTelemetrySavePath();
    // Why a telemetry log cannot be saved now, or empty when it can.
    QString _telemetrySavePathProblem() const;
    // A log that could not be saved stays where it was recorded; the user
    // learns the reason and where it is, and it is offered again at the
    // next start.
    void _keepTelemetryLog(const QString& tempLogfile, const QString& reason);

    static constexpr int _delayedMessageIntervalMs = 200;
    static constexpr int _missingParamsDelayMs = 1000;
    static constexpr int _rebootMessageIntervalMs = 120000;

    static TavApplication* _instance;

    QTimer _missingParamsDelayedDisplayTimer;
    QList<QPair<int, QString>> _missingParams;
    QQmlApplicationEngine* _qmlAppEngine = nullptr;
    bool _logOutput = false;
    bool _fakeMobile = false;
    bool _runningUnitTests = false;
    bool _settingsUpgraded = false;
    int _majorVersion = 0;
    int _minorVersion = 0;
    int _buildVersion = 0;
    GPSRTKFactGroup* _gpsRtkFactGroup = nullptr;
    TavToolbox* _toolbox = nullptr;
    TavSettingsWriteCheck* _settingsWriteCheck = nullptr;
    QQuickWindow* _mainWindow = nullptr;
    QTranslator _sourceTranslator;
    QTranslator _jsonTranslator;
    QTranslator _qtTranslator;
    QLocale _locale;
    QElapsedTimer _bootClock;
    QList<QPair<QString, QString>> _delayedAppMessages;
    CompressedSignalList _compressedSignals;
    CompressedCallHints _compressedCallHints;
    TimeOfDaySource _timeOfDay = &QTime::currentTime;
    QTime _lastRebootMessageTime;
};

inline TavApplication* tavApp()
{
    return TavApplication::instance();
}
