/*
 * Brings the program up and takes it down. The constructor works in a fixed order: names, settings
 * location, settings version, logging, GStreamer, language, toolbox. Later steps rely on what
 * earlier ones settled, above all on which file QSettings() opens. _initCommon() registers the QML
 * types and fonts, and _initNormalBoot() then loads the window and starts the links. shutDown()
 * deletes the parts in an order that keeps each alive while others may still use it.
 */
#include "TavApplication.h"

#include "AppSettings.h"
#include "AutoPilotPlugin.h"
#include "Autotune.h"
#include "CameraCalc.h"
#include "CustomAction.h"
#include "CustomActionManager.h"
#include "EditPositionDialogController.h"
#include "ESP8266ComponentController.h"
#include "FactValueGrid.h"
#include "FactValueSliderListModel.h"
#include "FirmwareUpgradeController.h"
#include "FlightPathSegment.h"
#include "GeoFenceController.h"
#include "GeoTagController.h"
#include "GimbalController.h"
#include "GPSManager.h"
#include "GPSRTKFactGroup.h"
#include "GStreamer.h"
#include "HorizontalFactValueGrid.h"
#include "InstrumentValueData.h"
#include "Joystick.h"
#include "JoystickConfigController.h"
#include "JoystickManager.h"
#include "LinkManager.h"
#include "LogDownloadController.h"
#include "LogReplayLink.h"
#include "LogReplayLinkController.h"
#include "MAVLinkChartController.h"
#include "MavlinkConsoleController.h"
#include "MAVLinkInspectorController.h"
#include "MAVLinkProtocol.h"
#include "MissionCommandTree.h"
#include "MissionController.h"
#include "MissionItem.h"
#include "MissionManager.h"
#include "ParameterEditorController.h"
#include "ParameterManager.h"
#include "PlanMasterController.h"
#include "PlannerPreferences.h"
#include "QmlObjectListModel.h"
#include "QuestionQueue.h"
#include "RallyPointController.h"
#include "RCChannelMonitorController.h"
#include "RCToParamDialogController.h"
#include "RemoteIDManager.h"
#include "ScreenToolsController.h"
#include "ShapeFileHelper.h"
#include "SyslinkComponentController.h"
#include "TakeoffMissionItem.h"
#include "TavCameraControl.h"
#include "TavCameraManager.h"
#include "TavCorePlugin.h"
#include "TavFileDialogController.h"
#include "TavFileWriter.h"
#include "TavGeoBoundingCube.h"
#include "TavImageProvider.h"
#include "TavLoggingCategory.h"
#include "TavLoggingCategoryRegister.h"
#include "TavMapCircle.h"
#include "TavMapEngine.h"
#include "TavMapPalette.h"
#include "TavMapPolygon.h"
#include "TavMAVLink.h"
#include "TavPalette.h"
#include "TavPositionManager.h"
#include "TavSettingsFormat.h"
#include "TavSettingsWriteCheck.h"
#include "TavrionQmlGlobal.h"
#include "TerrainProfile.h"
#include "TavToolbox.h"
#include "TavVideoStreamInfo.h"
#include "ToolStripAction.h"
#include "ToolStripActionList.h"
#include "TrajectoryPoints.h"
#include "UASMessageHandler.h"
#include "UnseenMessageList.h"
#include "Vehicle.h"
#include "VehicleComponent.h"
#include "VehicleGeometryImageProvider.h"
#include "VehicleLinkManager.h"
#include "VehicleObjectAvoidance.h"
#include "VideoManager.h"
#include "VisualMissionItem.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QNetworkProxyFactory>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRunnable>
#include <QSettings>
#include <QStandardPaths>

namespace {

constexpr const char* theApplicationName = "Orvane";
constexpr const char* theOrganizationName = "维卡智能科技有限公司";
constexpr const char* theOrganizationDomain = "Velka";
// Appended directly to the documents folder, so the leading slash is needed.
constexpr const char* settingsFolderBelowDocuments = "/Orvane/Settings";
constexpr const char* parameterMetaDataFileName = "ParameterFactMetaData.xml";
constexpr const char* airframeMetaDataFileName = "PX4AirframeFactMetaData.xml";
constexpr double millimetresPerMetre = 1000.0;

// Connects the video receivers to the window's video items once the
// window's scene graph is about to be synchronised for the first time.
class FinishVideoInitialization : public QRunnable
{
public:
    explicit FinishVideoInitialization(VideoManager* videoManager)
        : _videoManager(videoManager)
    {
    }

    // The window may run its jobs on the render thread. The queued call hands _initVideo to the
    // thread the manager lives in, and returns without waiting for it.
    void run() override
    {
        if (_videoManager) {
            QMetaObject::invokeMethod(_videoManager, &VideoManager::_initVideo, Qt::QueuedConnection);
        }
    }

private:
    // Becomes null if the manager is deleted before the job runs; run() then does nothing.
    QPointer<VideoManager> _videoManager;
};

// A font that cannot be loaded is only logged and the start goes on, with Qt choosing another
// family for the text.
void addApplicationFont(const QString& resource, const char* failureText)
{
    if (QFontDatabase::addApplicationFont(resource) < 0) {
        qWarning() << failureText;
    }
}

// The route planner's theme names the Windows fonts it was drawn for; here
// they stand for installed families of the same kind, so that Chinese text
// is laid out with real glyph widths.
void substituteRoutePlannerFonts()
{
    // Qt turns to a substitute only when the named family is not installed, so a machine that has
    // these fonts keeps using them.
    QFont::insertSubstitution(QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"));
    QFont::insertSubstitution(QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"));
}

} // namespace

TavApplication* TavApplication::_instance = nullptr;

// _prepareEnvironment() is evaluated as an argument of the base constructor, which makes it run
// before QApplication exists.
TavApplication::TavApplication(int& argc, char* argv[])
    : QApplication(_prepareEnvironment(argc), argv)
{
    // Set first, so that code called from the steps below can already reach the application.
    _instance = this;
    _bootClock.start();
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    _missingParamsDelayedDisplayTimer.setSingleShot(true);
    _missingParamsDelayedDisplayTimer.setInterval(_missingParamsDelayMs);
    connect(&_missingParamsDelayedDisplayTimer, &QTimer::timeout, this, &TavApplication::_missingParamsDisplay);

    bool clearSettingsOption = false;
    bool clearCacheOption = false;
    bool loggingOption = false;
    QString loggingOptions;
    // Each row holds the option's text, the flag it sets and, where a value may follow a colon,
    // the string that receives it. A null third entry means that a value is ignored.
    CmdLineOpt options[] = {
        {"--clear-settings", &clearSettingsOption, nullptr},
        {"--clear-cache", &clearCacheOption, nullptr},
        {"--logging", &loggingOption, &loggingOptions},
        {"--fake-mobile", &_fakeMobile, nullptr},
        {"--log-output", &_logOutput, nullptr},
    };
    // QApplication shares argc and argv and has already taken out the arguments it handles itself,
    // so only the rest are looked at here.
    parseCmdLineOptions(argc, argv, options, static_cast<int>(std::size(options)));

    // The names come before the first QSettings(), whose default constructor builds the file's
    // path from them. Changing one of them would make the program look for its settings elsewhere.
    setApplicationName(QString::fromLatin1(theApplicationName));
    // Read as UTF-8, unlike its neighbours: the name has characters outside Latin-1, which
    // fromLatin1() would garble, and the settings path with them.
    setOrganizationName(QString::fromUtf8(theOrganizationName));
    setOrganizationDomain(QString::fromLatin1(theOrganizationDomain));
    setApplicationVersion(QStringLiteral(TAV_APP_VERSION));
    TavSettingsFormat::install();

    // Settles which file QSettings() opens for the rest of the run, so it precedes the steps that
    // read settings or derive a path from that file.
    _moveSettingsBelowDocuments();
    TavSettingsFormat::removeDeadLock(QSettings().fileName());
    _settingsWriteCheck =
        new TavSettingsWriteCheck([this](const QString& message) { showAppMessage(message); }, this);
    // Runs before the logging rules, the GStreamer level and the language are read, so after a
    // reset these already see the defaults.
    _checkSettingsVersion(clearSettingsOption);
    if (clearCacheOption) {
        _clearCache();
    }

    TavLoggingCategoryRegister::instance()->setFilterRulesFromSettings(loggingOptions);

    GStreamer::initialize(argc, argv, QSettings().value(gstDebugLevelKey, 0).toInt());

    // The translators are in place before the toolbox is built, so a text that is translated while
    // a tool is being built comes out in the chosen language.
    setLanguage();
    _buildToolbox();
    _connectGpsRtk();
    _checkForNewVersion();
}

// Hands back the same reference, since QApplication keeps it and may lower the count. The plugin
// path is set here because this is the last point before the base constructor runs. No member may
// be used: none is constructed yet.
int& TavApplication::_prepareEnvironment(int& argc)
{
    GStreamer::setPluginPath();
    return argc;
}

TavApplication::~TavApplication()
{
    _instance = nullptr;
}

// Deletes the parts by hand instead of leaving them to the application's destructor, so that they
// can still use the application while they go. The engine is first, as its QML objects work with
// the toolbox. The application itself is last, and the caller's pointer is invalid afterwards.
void TavApplication::shutDown(TavApplication* app)
{
    delete app->_qmlAppEngine;
    delete app->_toolbox;
    // Goes after the toolbox, because the slots for the GPS manager's signals write to this group
    // without testing the pointer.
    delete app->_gpsRtkFactGroup;
    // Called once the engine and the toolbox are gone, so settings they still write while being
    // destroyed come before it.
    app->_settingsWriteCheck->saveAtExit();
    // The map cache's thread is stopped while the application still stands:
    // a thread still opening the cache when the application went started its
    // internet check after Qt's host look-up had lost the application, and
    // the look-up was never finished or freed.
    TavMapEngine::destroyInstance();
    delete app;
}

// An option matches either as a whole or followed by a colon and a value. "--logging:SomeLog" sets
// the flag and stores "SomeLog"; "--logging" sets the flag and leaves the string as it was;
// "--loggingX" matches neither way. An argument that fits no option is passed over, and if a value
// is given twice the later one stays.
void TavApplication::parseCmdLineOptions(int argc, char* argv[], CmdLineOpt* options, int optionCount)
{
    // Clearing the flags first gives an option that is not on the command line a definite false,
    // whatever its variable held before.
    for (int i = 0; i < optionCount; ++i) {
        *options[i].flag = false;
    }
    // Starts at 1 because the first entry is the program's own name.
    for (int argIndex = 1; argIndex < argc; ++argIndex) {
        const QString argument = QString::fromLocal8Bit(argv[argIndex]);
        for (int i = 0; i < optionCount; ++i) {
            const QString optionWithColon = QString::fromLatin1(options[i].optionStr) + QLatin1Char(':');
            if (argument.startsWith(optionWithColon, Qt::CaseSensitive)) {
                if (options[i].optionArg) {
                    *options[i].optionArg = argument.mid(optionWithColon.length());
                }
                *options[i].flag = true;
            } else if (argument == QLatin1String(options[i].optionStr)) {
                *options[i].flag = true;
            }
        }
    }
}

// Points QSettings at a folder below the user's documents and brings an existing file along. The
// old file is copied, not moved, so it remains as it was. If the copy fails, the path is set back
// and the old file serves this run.
void TavApplication::_moveSettingsBelowDocuments()
{
    // Has to be read before setPath() below; afterwards QSettings() names the new place.
    const QString oldLocation = QSettings().fileName();

    const QString newFolder =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QLatin1String(settingsFolderBelowDocuments);
    QDir().mkpath(newFolder);
    // Acts only on QSettings objects created later, which is why the location is asked of a fresh
    // one below.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, newFolder);

    QString location = QSettings().fileName();
    // The file sits in a further folder below newFolder, and neither opening nor copying a file
    // can be relied on to create it.
    QDir().mkpath(QFileInfo(location).absolutePath());
    QString errorString;
    // A file already at the new place is never overwritten: after the first successful copy later
    // starts skip this, and changes to the old file no longer matter.
    if (!QFileInfo::exists(location) && QFileInfo::exists(oldLocation) &&
        !TavFileWriter::copy(oldLocation, location, errorString)) {
        // Started on empty settings, the pilot's own would be left behind for
        // good: this run keeps them where they are, the next start tries again.
        qWarning() << "Could not copy the settings from" << oldLocation << "to" << location << errorString;
        showAppMessage(tr("Unable to copy the settings from %1 to %2 : %3. The settings are used from %1 "
                          "until the copy succeeds.")
                           .arg(oldLocation, location, errorString));
        // Both paths end in the same part below their base folder. If location is newFolder
        // followed by "/Org/App.ini", that tail is 12 characters long, and cutting 12 characters
        // off the end of oldLocation leaves the base folder setPath() needs.
        const QString belowFolder = location.mid(newFolder.length());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           oldLocation.left(oldLocation.length() - belowFolder.length()));
        location = oldLocation;
    }

    // The file holds access tokens, so only the user may read it. The file
    // is made here with those rights; rewrites keep them.
    QFile settingsFile(location);
    if (!settingsFile.exists() && settingsFile.open(QIODevice::WriteOnly)) {
        settingsFile.close();
    }
    if (!settingsFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qWarning() << "Could not restrict the settings file to its user:" << location << settingsFile.errorString();
    }
}

// Tells three cases apart. A requested clear empties the settings and the parameter cache. A
// stored version that differs, say 7 where the program expects 8, empties the settings only and is
// reported to the user later. A file without a version counts as new and is just stamped.
void TavApplication::_checkSettingsVersion(bool clearSettings)
{
    QSettings settings;
    qDebug() << "Settings location" << settings.fileName() << "Is writable?:" << settings.isWritable();

    // The request is a key in the settings themselves. The clear below removes it with the rest,
    // so the next start does not clear again.
    if (settings.contains(deleteAllSettingsKey)) {
        clearSettings = true;
    }
    if (clearSettings) {
        settings.clear();
        QDir cacheDir = ParameterManager::parameterCacheDir();
        cacheDir.removeRecursively();
        // Puts the folder back, empty, for the parameters cached during this run.
        QDir().mkpath(cacheDir.absolutePath());
    } else if (settings.contains(settingsVersionKey) && settings.value(settingsVersionKey).toInt() != settingsVersion) {
        settings.clear();
        // No window exists yet, so _initNormalBoot() reads this flag and shows the message then.
        _settingsUpgraded = true;
    }
    settings.setValue(settingsVersionKey, settingsVersion);
}

// Results are not examined, as a file that was never cached is no failure. The paths follow the
// settings file, so this may run only after _moveSettingsBelowDocuments().
void TavApplication::_clearCache()
{
    ParameterManager::parameterCacheDir().removeRecursively();
    QFile::remove(cachedAirframeMetaDataFile());
    QFile::remove(cachedParameterMetaDataFile());
}

// Works in two steps so that _toolbox is already set when setChildToolboxes() runs, and code
// called from there can find the toolbox through the application.
void TavApplication::_buildToolbox()
{
    _toolbox = new TavToolbox(this);
    _toolbox->setChildToolboxes();
}

// Needs a finished toolbox. The fact group is created before the signals are connected, since the
// slots use it unconditionally.
void TavApplication::_connectGpsRtk()
{
    _gpsRtkFactGroup = new GPSRTKFactGroup(this);
    GPSManager* gpsManager = _toolbox->gpsManager();
    connect(gpsManager, &GPSManager::onConnect, this, &TavApplication::_onGPSConnect);
    connect(gpsManager, &GPSManager::onDisconnect, this, &TavApplication::_onGPSDisconnect);
    connect(gpsManager, &GPSManager::surveyInStatus, this, &TavApplication::_gpsSurveyInStatus);
    connect(gpsManager, &GPSManager::satelliteUpdate, this, &TavApplication::_gpsNumSatellites);
}

// Lies beside the settings file and is worked out on each call, so it follows that file to
// whichever folder this run uses.
QString TavApplication::cachedParameterMetaDataFile() const
{
    return QFileInfo(QSettings().fileName()).dir().filePath(QLatin1String(parameterMetaDataFileName));
}

QString TavApplication::cachedAirframeMetaDataFile() const
{
    return QFileInfo(QSettings().fileName()).dir().filePath(QLatin1String(airframeMetaDataFileName));
}

// Called from the constructor and able to run again when the language changes: it chooses the
// locale, swaps the translators, and refreshes the QML texts if an engine exists.
void TavApplication::setLanguage()
{
    _locale = QLocale::system();
    const QStringList uiLanguages = _locale.uiLanguages();
    // The list of interface languages may be empty, and first() must not be called on an empty
    // list.
    qDebug() << "System reported locale:" << _locale << "; Name" << _locale.name()
             << "; Preffered (used in maps): " << (uiLanguages.isEmpty() ? QStringLiteral("None") : uiLanguages.first());

    // 0 means that no language was chosen and the system's locale stays. Any other number is taken
    // as a QLocale::Language.
    const int savedLanguage = AppSettings::savedLanguage();
    if (savedLanguage != 0) {
        _locale = QLocale(static_cast<QLocale::Language>(savedLanguage), QLocale::AnyCountry);
    }

    // With AnyCountry Qt fills in the language's default country. A saved choice of Korean is
    // built the same way and therefore compares equal.
    if (_locale == QLocale(QLocale::Korean, QLocale::AnyCountry)) {
        _loadKoreanFonts();
    }

    qCDebug(LocalizationLog) << "Loading localizations for" << _locale.name();
    // The old translators go first, so no text of the former language shows through where the new
    // one has none. Removing one that was not installed does no harm.
    removeTranslator(&_jsonTranslator);
    removeTranslator(&_sourceTranslator);
    removeTranslator(&_qtTranslator);

    // The texts in the code serve as they are for American English, so no translator is installed
    // for it.
    if (_locale.name() != QLatin1String("en_US")) {
        _installTranslators();
    }

    // Null during the constructor's call, when no QML has been loaded that would need new texts.
    if (_qmlAppEngine) {
        _qmlAppEngine->retranslate();
    }
    emit languageChanged(_locale);
}

void TavApplication::_loadKoreanFonts()
{
    qCDebug(LocalizationLog) << "Loading Korean fonts" << _locale.name();
    addApplicationFont(QStringLiteral(":/fonts/NanumGothic-Regular"), "Could not load /fonts/NanumGothic-Regular font");
    addApplicationFont(QStringLiteral(":/fonts/NanumGothic-Bold"), "Could not load /fonts/NanumGothic-Bold font");
}

// Loads three catalogues independently: a missing one is logged, and its texts stay in the source
// language while the others still apply. Qt asks the translator installed last first, so the JSON
// catalogue is searched before the source catalogue, and Qt's own comes last.
void TavApplication::_installTranslators()
{
    // Locale objects made without arguments from here on use the chosen language, for instance
    // when they format numbers and dates.
    QLocale::setDefault(_locale);

    if (_qtTranslator.load("qt_" + _locale.name(), QLibraryInfo::location(QLibraryInfo::TranslationsPath))) {
        installTranslator(&_qtTranslator);
    } else {
        qWarning() << "Qt lib localization for" << _locale.name() << "is not present";
    }
    // Qt puts the locale's name between the prefix and the suffix and falls back to shorter names.
    // For de_DE it can find tav_source_de_DE.qm or, failing that, tav_source_de.qm.
    if (_sourceTranslator.load(_locale, QStringLiteral("tav_source_"), QString(), QStringLiteral(":/i18n"),
                               QStringLiteral(".qm"))) {
        installTranslator(&_sourceTranslator);
    } else {
        qWarning() << "Error loading source localization for" << _locale.name();
    }
    if (_jsonTranslator.load(_locale, QStringLiteral("tav_json_"), QString(), QStringLiteral(":/i18n"),
                             QStringLiteral(".qm"))) {
        installTranslator(&_jsonTranslator);
    } else {
        qWarning() << "Error loading json localization for" << _locale.name();
    }
}

// Outside any namespace, as the resource's initialiser is declared there.
// Naming it is also what links the fonts' library into a program.
static void initFontResources()
{
    Q_INIT_RESOURCE(fonts);
}

// Has to run before _initNormalBoot(): the main window's QML needs the registered types, and a
// report of a failed map cache needs the connection made here.
void TavApplication::_initCommon()
{
    _registerQmlTypes();
    // Precedes the loads below, whose ":/fonts" paths can be opened only once the resource is
    // registered.
    initFontResources();
    addApplicationFont(QStringLiteral(":/fonts/opensans"), "Could not load /fonts/opensans font");
    addApplicationFont(QStringLiteral(":/fonts/opensans-demibold"), "Could not load /fonts/opensans-demibold font");
    substituteRoutePlannerFonts();
    // Before the engine's init, whose failure is the first it may report.
    connect(TavMapEngine::instance(), &TavMapEngine::cacheFailed, this,
            [this](const QString& message) { showAppMessage(message); });
}

// The QML vocabulary of the whole system, made once before the first QML
// engine exists. Registration cannot fail, so nothing is examined.
void TavApplication::_registerQmlTypes()
{
    // The reason QML gives when a script tries to create one of the uncreatable types. They are
    // registered so that scripts can name them and use their enums, while the instances come from
    // C++.
    static const QString referenceOnly = QStringLiteral("Reference only");

    qmlRegisterType<TavPalette>("Tavrion.Palette", 1, 0, "TavPalette");
    qmlRegisterType<TavMapPalette>("Tavrion.Palette", 1, 0, "TavMapPalette");

    qmlRegisterUncreatableType<Vehicle>("Tavrion.Vehicle", 1, 0, "Vehicle", referenceOnly);
    qmlRegisterUncreatableType<MissionManager>("Tavrion.Vehicle", 1, 0, "MissionManager", referenceOnly);
    qmlRegisterUncreatableType<ParameterManager>("Tavrion.Vehicle", 1, 0, "ParameterManager", referenceOnly);
    qmlRegisterUncreatableType<VehicleObjectAvoidance>("Tavrion.Vehicle", 1, 0, "VehicleObjectAvoidance",
                                                       referenceOnly);
    qmlRegisterUncreatableType<TavCameraManager>("Tavrion.Vehicle", 1, 0, "TavCameraManager", referenceOnly);
    qmlRegisterUncreatableType<TavCameraControl>("Tavrion.Vehicle", 1, 0, "TavCameraControl", referenceOnly);
    qmlRegisterUncreatableType<TavVideoStreamInfo>("Tavrion.Vehicle", 1, 0, "TavVideoStreamInfo", referenceOnly);
    qmlRegisterUncreatableType<LinkInterface>("Tavrion.Vehicle", 1, 0, "LinkInterface", referenceOnly);
    qmlRegisterUncreatableType<VehicleLinkManager>("Tavrion.Vehicle", 1, 0, "VehicleLinkManager", referenceOnly);
    qmlRegisterUncreatableType<Autotune>("Tavrion.Vehicle", 1, 0, "Autotune", referenceOnly);
    qmlRegisterUncreatableType<RemoteIDManager>("Tavrion.Vehicle", 1, 0, "RemoteIDManager", referenceOnly);
    qmlRegisterUncreatableType<GimbalController>("Tavrion.Vehicle", 1, 0, "GimbalController", referenceOnly);

    qmlRegisterUncreatableType<MissionController>("Tavrion.Controllers", 1, 0, "MissionController", referenceOnly);
    qmlRegisterUncreatableType<GeoFenceController>("Tavrion.Controllers", 1, 0, "GeoFenceController", referenceOnly);
    qmlRegisterUncreatableType<RallyPointController>("Tavrion.Controllers", 1, 0, "RallyPointController",
                                                     referenceOnly);

    qmlRegisterUncreatableType<MissionItem>("Tavrion", 1, 0, "MissionItem", referenceOnly);
    qmlRegisterUncreatableType<VisualMissionItem>("Tavrion", 1, 0, "VisualMissionItem", referenceOnly);
    // The mission controller hands one back from an insert scripts may call.
    qmlRegisterUncreatableType<TakeoffMissionItem>("Tavrion", 1, 0, "TakeoffMissionItem", referenceOnly);
    qmlRegisterUncreatableType<FlightPathSegment>("Tavrion", 1, 0, "FlightPathSegment", referenceOnly);
    qmlRegisterUncreatableType<QmlObjectListModel>("Tavrion", 1, 0, "QmlObjectListModel", referenceOnly);
    qmlRegisterUncreatableType<MissionCommandTree>("Tavrion", 1, 0, "MissionCommandTree", referenceOnly);
    qmlRegisterUncreatableType<CameraCalc>("Tavrion", 1, 0, "CameraCalc", referenceOnly);
    qmlRegisterUncreatableType<LogReplayLink>("Tavrion", 1, 0, "LogReplayLink", referenceOnly);
    qmlRegisterUncreatableType<InstrumentValueData>("Tavrion", 1, 0, "InstrumentValueData", referenceOnly);
    qmlRegisterType<LogReplayLinkController>("Tavrion", 1, 0, "LogReplayLinkController");
    // QML knows this class by a shorter name than C++ does; scripts must use MAVLinkChart.
    qmlRegisterUncreatableType<MAVLinkChartController>("Tavrion", 1, 0, "MAVLinkChart", referenceOnly);

    qmlRegisterUncreatableType<AutoPilotPlugin>("Tavrion.AutoPilotPlugin", 1, 0, "AutoPilotPlugin", referenceOnly);
    qmlRegisterUncreatableType<VehicleComponent>("Tavrion.AutoPilotPlugin", 1, 0, "VehicleComponent", referenceOnly);
    qmlRegisterUncreatableType<JoystickManager>("Tavrion.JoystickManager", 1, 0, "JoystickManager", referenceOnly);
    qmlRegisterUncreatableType<Joystick>("Tavrion.JoystickManager", 1, 0, "Joystick", referenceOnly);
    qmlRegisterUncreatableType<TavPositionManager>("Tavrion.TavPositionManager", 1, 0, "TavPositionManager",
                                                   referenceOnly);
    qmlRegisterUncreatableType<FactValueSliderListModel>("Tavrion.FactControls", 1, 0, "FactValueSliderListModel",
                                                         referenceOnly);
    qmlRegisterUncreatableType<TavMapPolygon>("Tavrion.FlightMap", 1, 0, "TavMapPolygon", referenceOnly);
    qmlRegisterUncreatableType<TavGeoBoundingCube>("Tavrion.FlightMap", 1, 0, "TavGeoBoundingCube", referenceOnly);
    qmlRegisterUncreatableType<TrajectoryPoints>("Tavrion.FlightMap", 1, 0, "TrajectoryPoints", referenceOnly);
    qmlRegisterUncreatableType<FactValueGrid>("Tavrion.Templates", 1, 0, "FactValueGrid", referenceOnly);
    qmlRegisterType<HorizontalFactValueGrid>("Tavrion.Templates", 1, 0, "HorizontalFactValueGrid");
    qmlRegisterType<TavMapCircle>("Tavrion.FlightMap", 1, 0, "TavMapCircle");

    // The types in this run are created by QML itself, so each must keep a constructor that needs
    // no arguments. Every element declared in QML gets an instance of its own.
    qmlRegisterType<ParameterEditorController>("Tavrion.Controllers", 1, 0, "ParameterEditorController");
    qmlRegisterType<ESP8266ComponentController>("Tavrion.Controllers", 1, 0, "ESP8266ComponentController");
    qmlRegisterType<ScreenToolsController>("Tavrion.Controllers", 1, 0, "ScreenToolsController");
    qmlRegisterType<PlanMasterController>("Tavrion.Controllers", 1, 0, "PlanMasterController");
    qmlRegisterType<TavFileDialogController>("Tavrion.Controllers", 1, 0, "TavFileDialogController");
    qmlRegisterType<UnseenMessageList>("Tavrion.Controllers", 1, 0, "UnseenMessageList");
    qmlRegisterType<QuestionQueue>("Tavrion.Controllers", 1, 0, "QuestionQueue");
    qmlRegisterType<PlannerPreferences>("Tavrion.Controllers", 1, 0, "PlannerPreferences");
    qmlRegisterType<RCChannelMonitorController>("Tavrion.Controllers", 1, 0, "RCChannelMonitorController");
    qmlRegisterType<JoystickConfigController>("Tavrion.Controllers", 1, 0, "JoystickConfigController");
    qmlRegisterType<LogDownloadController>("Tavrion.Controllers", 1, 0, "LogDownloadController");
    qmlRegisterType<SyslinkComponentController>("Tavrion.Controllers", 1, 0, "SyslinkComponentController");
    qmlRegisterType<EditPositionDialogController>("Tavrion.Controllers", 1, 0, "EditPositionDialogController");
    qmlRegisterType<RCToParamDialogController>("Tavrion.Controllers", 1, 0, "RCToParamDialogController");
    qmlRegisterType<CustomAction>("Tavrion.Controllers", 1, 0, "CustomAction");
    qmlRegisterType<CustomActionManager>("Tavrion.Controllers", 1, 0, "CustomActionManager");
    qmlRegisterType<TerrainProfile>("Tavrion.Controls", 1, 0, "TerrainProfile");

    qmlRegisterType<ToolStripAction>("Tavrion.Controls", 1, 0, "ToolStripAction");
    qmlRegisterType<ToolStripActionList>("Tavrion.Controls", 1, 0, "ToolStripActionList");

    qmlRegisterType<FirmwareUpgradeController>("Tavrion.Controllers", 1, 0, "FirmwareUpgradeController");
    qmlRegisterType<GeoTagController>("Tavrion.Controllers", 1, 0, "GeoTagController");
    qmlRegisterType<MavlinkConsoleController>("Tavrion.Controllers", 1, 0, "MavlinkConsoleController");
    qmlRegisterType<MAVLinkInspectorController>("Tavrion.Controllers", 1, 0, "MAVLinkInspectorController");

    // The engine calls this function when the singleton is first used, not at registration, so the
    // toolbox is looked up at that time. The engine owns the returned object and deletes it with
    // itself, which shutDown() does while the toolbox still stands.
    qmlRegisterSingletonType<TavrionQmlGlobal>("Tavrion", 1, 0, "Tavrion", [](QQmlEngine*, QJSEngine*) -> QObject* {
        auto* global = new TavrionQmlGlobal(tavApp(), tavApp()->toolbox());
        global->setToolbox(tavApp()->toolbox());
        return global;
    });
    // The same class is also registered above as a creatable type; under this module name scripts
    // share one instance per engine.
    qmlRegisterSingletonType<ScreenToolsController>(
        "Tavrion.ScreenToolsController", 1, 0, "ScreenToolsController",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new ScreenToolsController(); });
    qmlRegisterSingletonType<ShapeFileHelper>("Tavrion.ShapeFileHelper", 1, 0, "ShapeFileHelper",
                                              [](QQmlEngine*, QJSEngine*) -> QObject* { return new ShapeFileHelper(); });
    qmlRegisterSingletonType<TavMAVLink>("MAVLink", 1, 0, "MAVLink",
                                         [](QQmlEngine*, QJSEngine*) -> QObject* { return new TavMAVLink(); });
}

// Returns false when no window could be made, and then starts no links or joysticks. Whatever
// shows something to the user or brings in vehicle data comes after that check.
bool TavApplication::_initNormalBoot()
{
    TavMapEngine::instance()->init();

    _qmlAppEngine = _toolbox->corePlugin()->createQmlEngine(this);
    _toolbox->corePlugin()->createRootWindow(_qmlAppEngine);
    if (_qmlAppEngine->rootObjects().isEmpty()) {
        // The engine has logged why; without a window the user could not
        // even close the program.
        qCritical() << "The main window could not be loaded";
        return false;
    }
    // From here on the engine owns the providers.
    _qmlAppEngine->addImageProvider(QStringLiteral("TavImages"), _toolbox->imageProvider());
    // The id is the part of an image address by which QML finds the provider, so it must stay
    // equal to the one the QML files use.
    _qmlAppEngine->addImageProvider(
        QStringLiteral("actuators"),
        GeometryImage::VehicleGeometryImageProvider::forVehicles(_toolbox->multiVehicleManager()));

    // The window deletes the job after running it. If the root object is not a window, no job is
    // scheduled and the video is not initialised from here.
    if (QQuickWindow* window = mainWindow()) {
        window->scheduleRenderJob(new FinishVideoInitialization(_toolbox->videoManager()),
                                  QQuickWindow::BeforeSynchronizingStage);
    }

    _toolbox->uasMessageHandler()->showErrorsInToolbar();

    // The connection has to stand before the signal is emitted just below, or the request would
    // reach nobody.
    connect(this, &TavApplication::checkForLostLogFiles, _toolbox->mavlinkProtocol(),
            &MAVLinkProtocol::checkForLostLogFiles);
    emit checkForLostLogFiles();

    // The saved configurations are loaded here so that startAutoConnectedLinks() further down has
    // them to choose from.
    _toolbox->linkManager()->loadLinkConfigurationList();
    _toolbox->joystickManager()->init();

    if (_settingsUpgraded) {
        showAppMessage(tr("The format for %1 saved settings has been modified. "
                          "Your saved settings have been reset to defaults.")
                           .arg(applicationName()));
    }

    // Left until the window and the message handling are up, so that what a vehicle sends at once
    // can be shown.
    _toolbox->linkManager()->startAutoConnectedLinks();

    if (TavMapEngine::instance()->cacheWasReset()) {
        showAppMessage(tr("The Offline Map Cache database has been upgraded. "
                          "Your old map cache sets have been reset."));
    }

    return true;
}

// Looks the window up once and remembers it. Gives null before the QML is loaded or if the root
// object is not a QQuickWindow; such a null is not kept as an answer, and the next call looks
// again.
QQuickWindow* TavApplication::mainWindow()
{
    if (!_mainWindow && _qmlAppEngine) {
        _mainWindow = qobject_cast<QQuickWindow*>(_rootQmlObject());
    }
    return _mainWindow;
}

// Gives null while there is no engine or its load produced nothing, so callers must test the
// result.
QObject* TavApplication::_rootQmlObject() const
{
    if (!_qmlAppEngine || _qmlAppEngine->rootObjects().isEmpty()) {
        return nullptr;
    }
    return _qmlAppEngine->rootObjects().first();
}

void TavApplication::_onGPSConnect()
{
    _gpsRtkFactGroup->connected()->setRawValue(true);
}

void TavApplication::_onGPSDisconnect()
{
    _gpsRtkFactGroup->connected()->setRawValue(false);
}

void TavApplication::_gpsSurveyInStatus(float duration, float accuracyMM, double latitude, double longitude,
                                        float altitude, bool valid, bool active)
{
    _gpsRtkFactGroup->currentDuration()->setRawValue(duration);
    // The accuracy arrives in millimetres and is stored in metres: 2500 becomes 2.5. The other
    // values are passed on as they come.
    _gpsRtkFactGroup->currentAccuracy()->setRawValue(accuracyMM / millimetresPerMetre);
    _gpsRtkFactGroup->currentLatitude()->setRawValue(latitude);
    _gpsRtkFactGroup->currentLongitude()->setRawValue(longitude);
    _gpsRtkFactGroup->currentAltitude()->setRawValue(altitude);
    _gpsRtkFactGroup->valid()->setRawValue(valid);
    _gpsRtkFactGroup->active()->setRawValue(active);
}

void TavApplication::_gpsNumSatellites(int numberOfSatellites)
{
    _gpsRtkFactGroup->numSatellites()->setRawValue(numberOfSatellites);
}
