/*
 * Prepares the general settings at startup and reacts when they change. The constructor applies
 * the color theme, moves values from old keys, picks a default save folder and then creates the
 * folders. Later changes of palette, language and save path arrive through each fact's
 * rawValueChanged signal. The path getters create nothing and only join names to the save folder
 * that _checkSavePathDirectories has prepared. savedLanguage and _moveOldKeys bypass the facts and
 * edit QSettings directly.
 */
#include "AppSettings.h"

#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavMAVLink.h"
#include "TavPalette.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <array>
#include <utility>

TAV_LOGGING_CATEGORY(AppSettingsLog, "AppSettingsLog")

namespace {

constexpr const char* appGroupName = "App";
constexpr const char* qLocaleLanguageKey = "qLocaleLanguage";
constexpr const char* oldLanguageKey = "language";
constexpr const char* oldFirmwareTypeKey = "offlineEditingFirmwareType";
constexpr const char* oldVehicleTypeKey = "offlineEditingVehicleType";

constexpr const char* parameterFolder = "Parameters";
constexpr const char* telemetryFolder = "Telemetry";
constexpr const char* missionFolder = "Missions";
constexpr const char* logFolder = "Logs";
constexpr const char* videoFolder = "Video";
constexpr const char* photoFolder = "Photo";
constexpr const char* crashLogFolder = "CrashLogs";
constexpr const char* customActionsFolder = "CustomActions";

// Created in this order.
constexpr std::array<const char*, 8> saveSubFolders = {parameterFolder, telemetryFolder,    missionFolder,
                                                       logFolder,       videoFolder,        photoFolder,
                                                       crashLogFolder,  customActionsFolder};

// Language codes (QLocale::Language) with a complete and a partial translation.
const QList<uint> fullyTranslatedLanguages = {0, 25, 31, 66, 12};
// A code in neither list is not offered by qLocaleLanguage.
const QList<uint> partiallyTranslatedLanguages = {42, 125};

// Earlier versions stored the language as an index into this table.
constexpr std::array<int, 21> oldLanguageTable = {0,  20, 25, 30, 31, 36, 37,  42,  43,  48, 58,
                                                  59, 66, 85, 90, 91, 96, 111, 114, 125, 15};

// A firmware class is written as the MAV_AUTOPILOT value that stands for it.
constexpr int firmwareClassPX4 = 12;
constexpr int firmwareClassArduPilot = 3;
constexpr int firmwareClassGeneric = 0;

// 12 and 3 stay as they are and any other autopilot, such as 4, becomes 0. A value that is already
// a class comes out unchanged.
int firmwareClassOfAutopilot(int autopilot)
{
    return autopilot == firmwareClassPX4 || autopilot == firmwareClassArduPilot ? autopilot : firmwareClassGeneric;
}

// Keys of earlier versions and the keys their values moved to, in the order
// they are moved.
constexpr std::array<std::pair<const char*, const char*>, 3> movedKeys = {{
    {"virtualJoystickCentralized", "virtualJoystickAutoCenterThrottle"},
    {oldFirmwareTypeKey, "offlineEditingFirmwareClass"},
    {oldVehicleTypeKey, "offlineEditingVehicleClass"},
}};

} // namespace

AppSettings::AppSettings(QObject* parent)
    : SettingsGroup(QLatin1String(appGroupName), QString(), parent)
{
    _registerQmlType<AppSettings>("AppSettings");

    indoorPalette();
    // The fact is connected only after it is created, so loading its stored value triggers
    // nothing; the theme has to be applied by hand once.
    _indoorPaletteChanged();

    // A fact that read one of the new keys before this call would miss the moved value.
    _moveOldKeys();

    // Set before the connections are made, so the default raises no savePathsChanged and the
    // folders are checked once, by the call at the end.
    _setDefaultSavePath();
    connect(savePath(), &Fact::rawValueChanged, this, &AppSettings::savePathsChanged);
    connect(savePath(), &Fact::rawValueChanged, this, &AppSettings::_checkSavePathDirectories);
    _checkSavePathDirectories();
}

Fact* AppSettings::indoorPalette()
{
    // Creating and connecting happen together on first use; connecting on each call would run the
    // slot several times per change.
    if (!_indoorPaletteFact) {
        _indoorPaletteFact = _createSettingsFact(QStringLiteral("indoorPalette"));
        connect(_indoorPaletteFact, &Fact::rawValueChanged, this, &AppSettings::_indoorPaletteChanged);
    }
    return _indoorPaletteFact;
}

Fact* AppSettings::qLocaleLanguage()
{
    // The filtering below must run only once: a second pass over its own result would add "
    // (Partial)" to the names again.
    if (_qLocaleLanguageFact) {
        return _qLocaleLanguageFact;
    }
    _qLocaleLanguageFact = _createSettingsFact(QLatin1String(qLocaleLanguageKey));
    connect(_qLocaleLanguageFact, &Fact::rawValueChanged, this, &AppSettings::_qLocaleLanguageChanged);

    // Only languages with a translation are offered, the partial ones last.
    const QStringList names = _qLocaleLanguageFact->enumStrings();
    const QVariantList values = _qLocaleLanguageFact->enumValues();
    // Names and values are parallel lists and must grow together. Codes 0, 42, 25 are offered as
    // 0, 25, 42, because each group has its own pass.
    QStringList offeredNames;
    QVariantList offeredValues;
    for (int i = 0; i < values.count(); ++i) {
        if (fullyTranslatedLanguages.contains(values[i].toUInt())) {
            offeredNames.append(names[i]);
            offeredValues.append(values[i]);
        }
    }
    for (int i = 0; i < values.count(); ++i) {
        if (partiallyTranslatedLanguages.contains(values[i].toUInt())) {
            offeredNames.append(names[i] + tr(" (Partial)"));
            offeredValues.append(values[i]);
        }
    }
    _qLocaleLanguageFact->setEnumInfo(offeredNames, offeredValues);
    return _qLocaleLanguageFact;
}

QString AppSettings::missionSavePath() const
{
    return _saveSubFolder(missionFolder);
}

QString AppSettings::parameterSavePath() const
{
    return _saveSubFolder(parameterFolder);
}

QString AppSettings::telemetrySavePath() const
{
    return _saveSubFolder(telemetryFolder);
}

QString AppSettings::logSavePath() const
{
    return _saveSubFolder(logFolder);
}

QString AppSettings::videoSavePath() const
{
    return _saveSubFolder(videoFolder);
}

QString AppSettings::photoSavePath() const
{
    return _saveSubFolder(photoFolder);
}

QString AppSettings::crashSavePath() const
{
    return _saveSubFolder(crashLogFolder);
}

QString AppSettings::customActionsSavePath() const
{
    return _saveSubFolder(customActionsFolder);
}

void AppSettings::firstRunPromptIdsMarkIdAsShown(int id)
{
    QList<int> shownIds = firstRunPromptIdsToList(firstRunPromptIdsShown()->rawValue());
    // An id already listed causes no write, and so no change signal.
    if (shownIds.contains(id)) {
        return;
    }
    shownIds.append(id);
    QStringList texts;
    for (int shownId : qAsConst(shownIds)) {
        texts.append(QString::number(shownId));
    }
    // The list is stored as text: marking 5 when "1,2" is stored gives "1,2,5".
    firstRunPromptIdsShown()->setRawValue(texts.join(QLatin1Char(',')));
}

QList<int> AppSettings::firstRunPromptIdsToList(const QVariant& value)
{
    QList<int> ids;
    // Skipping empty parts makes an empty setting an empty list; otherwise it would read as the
    // single id 0.
    const QStringList parts = value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        ids.append(part.toInt(nullptr, 10));
    }
    return ids;
}

int AppSettings::savedLanguage()
{
    QSettings settings;
    if (settings.childKeys().contains(QLatin1String(oldLanguageKey))) {
        bool ok = false;
        const int index = settings.value(oldLanguageKey).toInt(&ok);
        if (ok && index >= 0 && index < static_cast<int>(oldLanguageTable.size())) {
            // Index 2, for example, becomes code 25. This replaces a value already stored under
            // the new key.
            settings.setValue(qLocaleLanguageKey, oldLanguageTable[static_cast<size_t>(index)]);
        } else {
            qCWarning(AppSettingsLog) << "Dropping the old language setting"
                                      << settings.value(oldLanguageKey).toString()
                                      << ": not an index of the old language table";
        }
        // Removed whether or not the index was usable; if it stayed, every start would overwrite
        // the language chosen since.
        settings.remove(oldLanguageKey);
    }

    bool ok = false;
    // A missing key gives an invalid value, whose conversion fails and leads to 0.
    const int language = settings.value(qLocaleLanguageKey).toInt(&ok);
    return ok ? language : 0;
}

void AppSettings::_indoorPaletteChanged()
{
    TavPalette::setGlobalTheme(indoorPalette()->rawValue().toBool() ? TavPalette::Dark : TavPalette::Light);
}

void AppSettings::_checkSavePathDirectories()
{
    // An empty path names the working folder, as a relative one starts there.
    const QDir saveDir(_savePathFact->rawValue().toString());
    // mkpath also creates missing parent folders. If it fails, the sub-folders are not tried, so
    // the user sees one message about the cause.
    if (!saveDir.exists() && !QDir().mkpath(saveDir.absolutePath())) {
        _reportUnusableSavePath(tr("The save folder \"%1\" could not be created.").arg(saveDir.absolutePath()));
        return;
    }

    QStringList unusable;
    for (const char* folder : saveSubFolders) {
        const QString name = QLatin1String(folder);
        // isDir comes first because mkdir fails for a folder that exists. A plain file of that
        // name fails both tests and is reported.
        const bool exists = QFileInfo(saveDir.filePath(name)).isDir() || saveDir.mkdir(name);
        if (!exists || !QFileInfo(saveDir.filePath(name)).isWritable()) {
            unusable.append(name);
        }
    }
    // The names are gathered so that several bad folders give one message instead of one each.
    if (!unusable.isEmpty()) {
        _reportUnusableSavePath(tr("The folders %1 of the save folder \"%2\" could not be created or are not writable.")
                                    .arg(unusable.join(QStringLiteral(", ")), saveDir.absolutePath()));
    }
}

void AppSettings::_qLocaleLanguageChanged()
{
    tavApp()->setLanguage();
}

void AppSettings::_moveOldKeys()
{
    QSettings settings;
    // Both conversions rewrite the value under its old key and must precede the loop, which
    // carries the result to the new key and deletes the old one. A stored firmware type of 4 thus
    // ends as class 0.
    if (settings.contains(oldFirmwareTypeKey)) {
        settings.setValue(oldFirmwareTypeKey, firmwareClassOfAutopilot(settings.value(oldFirmwareTypeKey).toInt()));
    }
    if (settings.contains(oldVehicleTypeKey)) {
        settings.setValue(oldVehicleTypeKey, TavMAVLink::vehicleClass(settings.value(oldVehicleTypeKey).toInt()));
    }

    for (const auto& [oldKey, newKey] : movedKeys) {
        if (settings.contains(oldKey)) {
            // A value already under the new key is overwritten. As the old key then goes, a later
            // start finds nothing to move.
            settings.setValue(newKey, settings.value(oldKey));
            settings.remove(oldKey);
        }
    }
}

void AppSettings::_setDefaultSavePath()
{
    Fact* const fact = savePath();
    // A default that is not empty also counts as a choice, so a path the user emptied over such a
    // default stays empty.
    if (!fact->rawValue().toString().isEmpty() || !fact->rawDefaultValue().toString().isEmpty()) {
        return;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Only the path is set here, a folder named after the application inside the documents folder;
    // _checkSavePathDirectories creates it.
    fact->setRawValue(QDir(documents).filePath(QCoreApplication::applicationName()));
}

void AppSettings::_reportUnusableSavePath(const QString& text) const
{
    qCWarning(AppSettingsLog).noquote() << text;
    // The log gets the bare reason, while the user is also told what will not work until the
    // folder is changed.
    tavApp()->showAppMessage(text + QLatin1Char(' ') +
                             tr("Logs, missions and other files cannot be saved until a usable save folder is chosen "
                                "in the application settings."));
}

QString AppSettings::_saveSubFolder(const char* name) const
{
    const QString path = _savePathFact->rawValue().toString();
    // An empty path needs its own test: QDir would take it for the working folder, which exists.
    if (path.isEmpty() || !QDir(path).exists()) {
        return QString();
    }
    return QDir(path).filePath(QLatin1String(name));
}
