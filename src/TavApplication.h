#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QLocale>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QTranslator>

class GPSRTKFactGroup;
class QQmlApplicationEngine;
class QQuickWindow;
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

    void setLanguage();
    void _initCommon();
    bool _initNormalBoot();

    TavToolbox* toolbox() const { return _toolbox; }
    QQmlApplicationEngine* qmlAppEngine() const { return _qmlAppEngine; }
    QQuickWindow* mainWindow();
    GPSRTKFactGroup* gpsRtkFactGroup() const { return _gpsRtkFactGroup; }
    bool logOutput() const { return _logOutput; }
    bool fakeMobile() const { return _fakeMobile; }
    bool settingsUpgraded() const { return _settingsUpgraded; }
    qint64 msecsSinceBoot() const { return _bootClock.elapsed(); }
    QString cachedParameterMetaDataFile() const;
    QString cachedAirframeMetaDataFile() const;

    bool event(QEvent* event) override;

signals:
    void checkForLostLogFiles();
    void languageChanged(const QLocale& locale);

public slots:
    QLocale getCurrentLanguage() const { return _locale; }
    void showAppMessage(const QString& message, const QString& title = QString());
    void _showDelayedAppMessages();
    void _onGPSConnect();
    void _onGPSDisconnect();
    void _gpsSurveyInStatus(float duration, float accuracyMM, double latitude, double longitude, float altitude,
                            bool valid, bool active);
    void _gpsNumSatellites(int numberOfSatellites);

private:
    QObject* _rootQmlObject() const;
    void _moveSettingsBelowDocuments();
    void _checkSettingsVersion(bool clearSettings);
    void _clearCache();
    void _buildToolbox();
    void _connectGpsRtk();
    void _loadKoreanFonts();
    void _installTranslators();

    static constexpr int _delayedMessageIntervalMs = 200;

    static TavApplication* _instance;

    QQmlApplicationEngine* _qmlAppEngine = nullptr;
    bool _logOutput = false;
    bool _fakeMobile = false;
    bool _settingsUpgraded = false;
    GPSRTKFactGroup* _gpsRtkFactGroup = nullptr;
    TavToolbox* _toolbox = nullptr;
    QQuickWindow* _mainWindow = nullptr;
    QTranslator _sourceTranslator;
    QTranslator _jsonTranslator;
    QTranslator _qtTranslator;
    QLocale _locale;
    QElapsedTimer _bootClock;
    QList<QPair<QString, QString>> _delayedAppMessages;
};

inline TavApplication* tavApp()
{
    return TavApplication::instance();
}
