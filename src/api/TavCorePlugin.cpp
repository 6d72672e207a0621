/*
 * Supplies the default behaviour behind the application's customisation hooks. Tables of plain
 * literals become page descriptors and lists on the first request, and the private Pages struct
 * keeps them for later calls. setToolbox() registers the types QML refers to, so it has to run
 * before createRootWindow() loads the main document into the engine that createQmlEngine()
 * prepared. Video sinks go out through createVideoSink() and come back through releaseVideoSink().
 * Many of the other hooks return a constant or leave their arguments untouched, which is what an
 * override starts from.
 */
#include "TavCorePlugin.h"

#include "AppLogModel.h"
#include "AppMessages.h"
#include "AppSettings.h"
#include "Fact.h"
#include "FactMetaData.h"
#include "GStreamer.h"
#include "GstVideoReceiver.h"
#include "HorizontalFactValueGrid.h"
#include "InstrumentValueData.h"
#include "JoystickManager.h"
#include "QmlComponentInfo.h"
#include "QmlObjectListModel.h"
#include "SettingsManager.h"
#include "TavFlyViewOptions.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "TavOptions.h"
#include "TavToolbox.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>

#include <cstddef>
#include <vector>

namespace {

// Holds pointers to string literals, so the tables below need no Qt objects during static
// initialisation, before the application object exists.
struct PageRow {
    const char* title;
    const char* url;
    const char* icon;
};

// QT_TRANSLATE_NOOP marks a title for extraction and yields the plain literal; the translation
// itself happens in buildPages(). The row order becomes the page order in the list.
const PageRow settingsPageRows[] = {
    {QT_TRANSLATE_NOOP("TavCorePlugin", "General"), "qrc:/qml/GeneralSettings.qml", "qrc:/res/gear-white.svg"},
    {QT_TRANSLATE_NOOP("TavCorePlugin", "Comm Links"), "qrc:/qml/LinkSettings.qml", "qrc:/res/waves.svg"},
    {QT_TRANSLATE_NOOP("TavCorePlugin", "Offline Maps"), "qrc:/qml/OfflineMap.qml", "qrc:/res/waves.svg"},
    {QT_TRANSLATE_NOOP("TavCorePlugin", "MAVLink"), "qrc:/qml/MavlinkSettings.qml", "qrc:/res/waves.svg"},
    {QT_TRANSLATE_NOOP("TavCorePlugin", "Remote ID"), "qrc:/qml/RemoteIDSettings.qml", ""},
    {QT_TRANSLATE_NOOP("TavCorePlugin", "Console"), "qrc:/qml/Tavrion/Controls/AppMessages.qml", ""},
    {QT_TRANSLATE_NOOP("TavCorePlugin", "Help"), "qrc:/qml/HelpSettings.qml", ""},
};

const PageRow analyzePageRows[] = {
    {QT_TRANSLATE_NOOP("TavCorePlugin", "Log Download"), "qrc:/qml/LogDownloadPage.qml",
     "qrc:/qmlimages/LogDownloadIcon"},
    {QT_TRANSLATE_NOOP("TavCorePlugin", "GeoTag Images"), "qrc:/qml/GeoTagPage.qml", "qrc:/qmlimages/GeoTagIcon"},
    {QT_TRANSLATE_NOOP("TavCorePlugin", "MAVLink Console"), "qrc:/qml/MavlinkConsolePage.qml",
     "qrc:/qmlimages/MavlinkConsoleIcon"},
    {QT_TRANSLATE_NOOP("TavCorePlugin", "MAVLink Inspector"), "qrc:/qml/MAVLinkInspectorPage.qml",
     "qrc:/qmlimages/MAVLinkInspector"},
    {QT_TRANSLATE_NOOP("TavCorePlugin", "Vibration"), "qrc:/qml/VibrationPage.qml",
     "qrc:/qmlimages/VibrationPageIcon"},
};

// Makes the descriptors of a page table, kept in infos, and lists them.
template <std::size_t count>
void buildPages(const PageRow (&rows)[count], std::vector<std::unique_ptr<QmlComponentInfo>>& infos,
                QVariantList& list)
{
    // The array size is deduced from the argument, so adding a page takes one new table row and no
    // count to update.
    for (const PageRow& row : rows) {
        // The context has to equal the one in the tables, or the lookup falls back to the source
        // text. A title is translated once, when its list is built, so a translator installed
        // later does not change it.
        infos.push_back(std::make_unique<QmlComponentInfo>(QCoreApplication::translate("TavCorePlugin", row.title),
                                                           QUrl(QString::fromLatin1(row.url)),
                                                           QUrl(QString::fromLatin1(row.icon))));
        // The list holds a raw pointer. It stays valid while infos grows, because reallocation
        // moves the unique_ptrs and not the descriptors they own.
        list.append(QVariant::fromValue(infos.back().get()));
    }
}

constexpr const char* rootWindowUrl = "qrc:/qml/MainRootWindow.qml";
constexpr const char* toolBarIndicatorUrl = "qrc:/toolbar/GPSRTKIndicator.qml";
constexpr const char* downloadSite = "github.com";

} // namespace

// The page descriptors, the default option set, the page lists and the
// custom map items, all made on first use.
struct TavCorePlugin::Pages {
    std::vector<std::unique_ptr<QmlComponentInfo>> settingsPageInfos;
    std::vector<std::unique_ptr<QmlComponentInfo>> analyzePageInfos;
    // A child of the plugin, so QObject deletes it; this pointer does not own it.
    TavOptions* options = nullptr;
    QVariantList settingsList;
    QVariantList analyzeList;
    QmlObjectListModel customMapItems;
};

TavCorePlugin::TavCorePlugin(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
    , _pages(std::make_unique<Pages>())
{
    // The QML engine must never delete the plugin it is handed.
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

// Defined here because unique_ptr needs the complete Pages type to delete it, and the header just
// declares that struct.
TavCorePlugin::~TavCorePlugin() = default;

void TavCorePlugin::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    static const QString referenceOnly = QStringLiteral("Reference only");
    // Uncreatable types can be named in QML, for instance for their properties, but not
    // instantiated there; the text is the error shown on an attempt.
    qmlRegisterUncreatableType<TavCorePlugin>("Tavrion", 1, 0, "TavCorePlugin", referenceOnly);
    qmlRegisterUncreatableType<TavOptions>("Tavrion", 1, 0, "TavOptions", referenceOnly);
    qmlRegisterUncreatableType<TavFlyViewOptions>("Tavrion", 1, 0, "TavFlyViewOptions", referenceOnly);
}

QVariantList& TavCorePlugin::settingsPages()
{
    // Built on the first call. The caller gets a reference to the stored list, so an override that
    // appends pages must do it once, or they repeat with each call.
    if (_pages->settingsPageInfos.empty()) {
        buildPages(settingsPageRows, _pages->settingsPageInfos, _pages->settingsList);
    }
    return _pages->settingsList;
}

QVariantList& TavCorePlugin::analyzePages()
{
    if (_pages->analyzeList.isEmpty()) {
        buildPages(analyzePageRows, _pages->analyzePageInfos, _pages->analyzeList);
    }
    return _pages->analyzeList;
}

TavOptions* TavCorePlugin::options()
{
    if (!_pages->options) {
        // Parented to the plugin for its deletion. The explicit C++ ownership keeps the QML
        // garbage collector away from it as well.
        _pages->options = new TavOptions(this);
        QQmlEngine::setObjectOwnership(_pages->options, QQmlEngine::CppOwnership);
    }
    return _pages->options;
}

bool TavCorePlugin::settingsGroupVisible(const QString& /*name*/) const
{
    return true;
}

bool TavCorePlugin::applySettingOverrides(const QString& settingsGroup, FactMetaData& metaData)
{
    // Only the application settings, which live at the root of the file.
    if (!settingsGroup.isEmpty()) {
        return true;
    }
    const QString name = metaData.name();
    // The new default and the false answer work together: the setting is hidden, and a hidden
    // setting runs at its default, so pairing stays off.
    if (name == QLatin1String("usePairing")) {
        metaData.setRawDefaultValue(false);
        return false;
    }
    if (name == QLatin1String("indoorPalette")) {
        // The dark (indoor) scheme, typed like the setting's other values.
        metaData.setRawDefaultValue(1u);
        return true;
    }
    // The remaining root settings keep their defaults. All are shown except this one, which is
    // hidden with the default it came with.
    return name != QLatin1String("androidSaveToSDCard");
}

QString TavCorePlugin::showAdvancedUIMessage() const
{
    // The adjacent literals join into one source string, which is the translation key. Changing a
    // word in any of them loses the existing translations of the whole message.
    return tr("WARNING: You are about to enter Advanced Mode. "
              "If used incorrectly, this may cause your vehicle to malfunction thus voiding your warranty. "
              "You should do so only if instructed by customer support. "
              "Are you sure you want to enable Advanced Mode?");
}

QGeoPositionInfoSource* TavCorePlugin::createPositionSource(TavPositionManager* /*positionManager*/)
{
    return nullptr;
}

void TavCorePlugin::adjustPaletteColor(const QString& /*colorName*/, TavPalette::PaletteColorInfo& /*colorInfo*/)
{
}

void TavCorePlugin::createValueGridDefaults(const QString& defaultSettingsGroup)
{
    // Without a user group every step the grid takes is saved into the
    // default group: building the layout is what writes it.
    HorizontalFactValueGrid grid(defaultSettingsGroup);
    grid.setFontSize(FactValueGrid::LargeFontSize);

    // The three classes listed here get an extra column for airspeed and throttle: 4 columns of 2
    // rows, or 8 cells. Any other class gets 3 columns, or 6 cells.
    const int vehicleClass = grid.vehicleClass();
    const bool showsAirspeed = vehicleClass == TavMAVLink::VehicleClassFixedWing ||
                               vehicleClass == TavMAVLink::VehicleClassAirship ||
                               vehicleClass == TavMAVLink::VehicleClassVTOL;
    const int columnCount = showsAirspeed ? 4 : 3;
    for (int i = 0; i < columnCount; ++i) {
        grid.appendColumn();
    }
    // The cells below use rows 0 and 1 although one row is appended, so the code counts on row 0
    // coming with the columns, which are therefore added first.
    grid.appendRow();

    struct Cell {
        const char* factName;
        const char* icon;
        const char* text;
        bool showUnits;
    };
    // Fills one cell. The grid is a list of columns, each a list of row values, hence the column
    // index before the row. Both must already exist, since the looked-up pointers are used
    // unchecked.
    const auto setCell = [&grid](int column, int row, const Cell& cell) {
        auto* value = grid.columns()->value<QmlObjectListModel>(column)->value<InstrumentValueData>(row);
        // The fact has to be set before the text, because a cell with an icon takes its text from
        // that fact's short description, or an empty text if no fact was found.
        value->setFact(QLatin1String(InstrumentValueData::vehicleFactGroupName), QLatin1String(cell.factName));
        if (cell.icon) {
            value->setIcon(QLatin1String(cell.icon));
            value->setText(value->fact() ? value->fact()->shortDescription() : QString());
        } else {
            // Without an icon the cell carries the fixed short label instead, so text must not be
            // null when icon is.
            value->setText(QLatin1String(cell.text));
        }
        value->setShowUnits(cell.showUnits);
    };
    setCell(0, 0, {"AltitudeRelative", "arrow-thick-up.svg", nullptr, true});
    setCell(0, 1, {"DistanceToHome", "bookmark copy 3.svg", nullptr, true});
    setCell(1, 0, {"ClimbRate", "arrow-simple-up.svg", nullptr, true});
    setCell(1, 1, {"GroundSpeed", "arrow-simple-right.svg", nullptr, true});
    // With 3 columns, index 2 is the last one and belongs to the flight time and distance, so the
    // airspeed cells are written just for the wider grid.
    if (showsAirspeed) {
        setCell(2, 0, {"AirSpeed", nullptr, "AirSpd", true});
        setCell(2, 1, {"ThrottlePct", nullptr, "Thr", true});
    }
    // The last column is index 3 with airspeed and 2 without. The flight time is the one cell that
    // hides its units.
    setCell(columnCount - 1, 0, {"FlightTime", "timer.svg", nullptr, false});
    setCell(columnCount - 1, 1, {"FlightDistance", "travel-walk.svg", nullptr, true});
}

QQmlApplicationEngine* TavCorePlugin::createQmlEngine(QObject* parent)
{
    auto* engine = new QQmlApplicationEngine(parent);
    engine->addImportPath(QStringLiteral("qrc:/qml"));
    // Context properties are set before any document is loaded, so the root window's bindings find
    // both names on their first evaluation.
    engine->rootContext()->setContextProperty(QStringLiteral("joystickManager"), _toolbox->joystickManager());
    engine->rootContext()->setContextProperty(QStringLiteral("debugMessageModel"), AppMessages::logModel());
    return engine;
}

void TavCorePlugin::createRootWindow(QQmlApplicationEngine* engine)
{
    // load() returns nothing; after a failure the engine's rootObjects() list is empty, which is
    // where a caller can detect it.
    engine->load(QUrl(QString::fromLatin1(rootWindowUrl)));
}

VideoReceiver* TavCorePlugin::createVideoReceiver(QObject* /*parent*/)
{
    // The caller owns the receiver; it has no parent so that it can be
    // deleted after its worker has stopped the stream.
    return new GstVideoReceiver();
}

void* TavCorePlugin::createVideoSink(QObject* /*parent*/, QQuickItem* widget)
{
    // The parent is not used, so it does not bound the sink's lifetime. The caller keeps the
    // opaque pointer and gives it back through releaseVideoSink().
    return GStreamer::createVideoSink(widget);
}

void TavCorePlugin::releaseVideoSink(void* sink)
{
    GStreamer::releaseVideoSink(sink);
}

bool TavCorePlugin::filterMavlinkMessage(Vehicle* /*vehicle*/, LinkInterface* /*link*/,
                                         const mavlink_message_t& /*message*/)
{
    return true;
}

QmlObjectListModel* TavCorePlugin::customMapItems()
{
    return &_pages->customMapItems;
}

// The save hooks get the JSON by mutable reference, so an override can add its own keys; the load
// hooks can just read it. The empty bodies leave the plan as it is.
void TavCorePlugin::beforePlanSave(PlanMasterController* /*controller*/, QJsonObject& /*plan*/)
{
}

void TavCorePlugin::afterPlanSave(PlanMasterController* /*controller*/, QJsonObject& /*plan*/)
{
}

void TavCorePlugin::beforeMissionSave(PlanMasterController* /*controller*/, QJsonObject& /*mission*/)
{
}

void TavCorePlugin::afterMissionSave(PlanMasterController* /*controller*/, QJsonObject& /*mission*/)
{
}

void TavCorePlugin::beforePlanLoad(PlanMasterController* /*controller*/, const QJsonObject& /*plan*/)
{
}

void TavCorePlugin::afterPlanLoad(PlanMasterController* /*controller*/, const QJsonObject& /*plan*/)
{
}

QString TavCorePlugin::versionCheckFileUrl() const
{
    // This build publishes no stable-version file.
    return QString();
}

QString TavCorePlugin::versionDownloadSite() const
{
    // Named only in the newer-version notice, which this build never shows.
    return QString::fromLatin1(downloadSite);
}

QStringList TavCorePlugin::filterComplexItemNames(Vehicle* /*vehicle*/, const QStringList& complexItemNames)
{
    return complexItemNames;
}

QList<int> TavCorePlugin::standardFirstRunPromptIds() const
{
    // The order matters: firstRunPromptsToShow() keeps it, so the units prompt comes before the
    // offline vehicle prompt.
    return {unitsFirstRunPromptIdValue, offlineVehicleFirstRunPromptIdValue};
}

QString TavCorePlugin::firstRunPromptResource(int id) const
{
    // An override that adds custom prompt ids has to resolve them itself, since any id but these
    // two gives a null string.
    switch (id) {
    case unitsFirstRunPromptIdValue:
        return QStringLiteral("/FirstRunPromptDialogs/UnitsFirstRunPrompt.qml");
    case offlineVehicleFirstRunPromptIdValue:
        return QStringLiteral("/FirstRunPromptDialogs/OfflineVehicleFirstRunPrompt.qml");
    default:
        return QString();
    }
}

QVariantList TavCorePlugin::firstRunPromptsToShow()
{
    // Starts from all known ids and strikes out those already shown. With ids 1 and 2, no custom
    // ones and 1 stored as shown, the result is 2.
    QList<int> promptIds = standardFirstRunPromptIds() + customFirstRunPromptIds();
    const QVariant shown = _toolbox->settingsManager()->appSettings()->firstRunPromptIdsShown()->rawValue();
    for (const int shownId : AppSettings::firstRunPromptIdsToList(shown)) {
        // Removes one occurrence and ignores an unknown id, so custom ids must differ from the
        // standard ones and stale stored ids do no harm.
        promptIds.removeOne(shownId);
    }
    QVariantList prompts;
    for (const int id : qAsConst(promptIds)) {
        prompts.append(id);
    }
    return prompts;
}

const QVariantList& TavCorePlugin::toolBarIndicators()
{
    // Filled on the first call; later calls return a reference to the same member.
    if (_toolBarIndicators.isEmpty()) {
        _toolBarIndicators.append(QUrl(QString::fromLatin1(toolBarIndicatorUrl)));
    }
    return _toolBarIndicators;
}

bool TavCorePlugin::offlineCameraDefinition(const QString& /*modelName*/, QString& /*file*/)
{
    // The output argument file is left unchanged, so a caller has to test the result before using
    // it.
    return false;
}

bool TavCorePlugin::guidedActionsControllerLogging() const
{
    return GuidedActionsControllerLog().isDebugEnabled();
}

void TavCorePlugin::setShowTouchAreas(bool show)
{
    // Setting the current value emits nothing, which spares bindings a pointless update and ends a
    // two-way binding after one round.
    if (show == _showTouchAreas) {
        return;
    }
    _showTouchAreas = show;
    emit showTouchAreasChanged(show);
}

void TavCorePlugin::setShowAdvancedUI(bool show)
{
    if (show == _showAdvancedUI) {
        return;
    }
    // Stored before the signal, so that a slot or binding reading the property already sees the
    // new value.
    _showAdvancedUI = show;
    emit showAdvancedUIChanged(show);
}
