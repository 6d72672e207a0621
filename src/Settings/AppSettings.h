/*
 * Offers the application's general preferences to C++ and QML. Most are facts declared by a macro
 * alone; indoorPalette and qLocaleLanguage use the custom macro, as their accessors are written
 * out in AppSettings.cpp to connect a change slot and, for the language, to filter the choices.
 * The path properties are not stored but derived from savePath on each read, and share the signal
 * savePathsChanged. The file extensions are constants, so they need no signal.
 */
#pragma once

#include "SettingsGroup.h"

#include <QList>
#include <QString>
#include <QVariant>

// General preferences of the application, stored at the root of the
// settings file. Owns the save folder and its sub-folders, applies the
// color scheme to the palette, offers the languages and moves settings that
// older versions kept under other keys.
class AppSettings : public SettingsGroup
{
    Q_OBJECT
    Q_PROPERTY(QString missionSavePath READ missionSavePath NOTIFY savePathsChanged)
    Q_PROPERTY(QString parameterSavePath READ parameterSavePath NOTIFY savePathsChanged)
    Q_PROPERTY(QString telemetrySavePath READ telemetrySavePath NOTIFY savePathsChanged)
    Q_PROPERTY(QString logSavePath READ logSavePath NOTIFY savePathsChanged)
    Q_PROPERTY(QString videoSavePath READ videoSavePath NOTIFY savePathsChanged)
    Q_PROPERTY(QString photoSavePath READ photoSavePath NOTIFY savePathsChanged)
    Q_PROPERTY(QString crashSavePath READ crashSavePath NOTIFY savePathsChanged)
    Q_PROPERTY(QString customActionsSavePath READ customActionsSavePath NOTIFY savePathsChanged)
    Q_PROPERTY(QString planFileExtension READ planFileExtension CONSTANT)
    Q_PROPERTY(QString missionFileExtension READ missionFileExtension CONSTANT)
    Q_PROPERTY(QString waypointsFileExtension READ waypointsFileExtension CONSTANT)
    Q_PROPERTY(QString parameterFileExtension READ parameterFileExtension CONSTANT)
    Q_PROPERTY(QString telemetryFileExtension READ telemetryFileExtension CONSTANT)
    Q_PROPERTY(QString kmlFileExtension READ kmlFileExtension CONSTANT)
    Q_PROPERTY(QString shpFileExtension READ shpFileExtension CONSTANT)
    Q_PROPERTY(QString logFileExtension READ logFileExtension CONSTANT)
    Q_PROPERTY(QString tilesetFileExtension READ tilesetFileExtension CONSTANT)

public:
    // Does more than set up members: it may rewrite old keys in the settings file, store a default
    // save path and create folders. An unusable save folder is reported through tavApp(), so the
    // application object must exist by then.
    explicit AppSettings(QObject* parent);

    // Sub-folders of the save folder; empty while the save folder is unset
    // or missing.
    QString missionSavePath() const;
    // None of these getters creates its folder or checks that it exists; only the save folder
    // itself is tested.
    QString parameterSavePath() const;
    QString telemetrySavePath() const;
    QString logSavePath() const;
    QString videoSavePath() const;
    QString photoSavePath() const;
    QString crashSavePath() const;
    QString customActionsSavePath() const;

    // File extensions, without the dot.
    QString planFileExtension() const { return QStringLiteral("plan"); }
    QString missionFileExtension() const { return QStringLiteral("mission"); }
    QString waypointsFileExtension() const { return QStringLiteral("waypoints"); }
    QString parameterFileExtension() const { return QStringLiteral("params"); }
    QString telemetryFileExtension() const { return QStringLiteral("tlog"); }
    QString kmlFileExtension() const { return QStringLiteral("kml"); }
    QString shpFileExtension() const { return QStringLiteral("shp"); }
    QString logFileExtension() const { return QStringLiteral("ulg"); }
    QString tilesetFileExtension() const { return QStringLiteral("tavtiledb"); }

    // Adds the id to the comma-separated text in firstRunPromptIdsShown. Marking the same id twice
    // changes nothing.
    Q_INVOKABLE void firstRunPromptIdsMarkIdAsShown(int id);
    // Reads a firstRunPromptIdsShown value; a part that is no number gives 0.
    static QList<int> firstRunPromptIdsToList(const QVariant& value);

    // The language code to apply, 0 to follow the system. Works on the
    // settings file directly: the application asks before any group exists.
    static int savedLanguage();

    // This fact and the next take over values that _moveOldKeys converts from
    // offlineEditingFirmwareType and offlineEditingVehicleType.
    TAV_SETTING_FACT(offlineEditingFirmwareClass)
    TAV_SETTING_FACT(offlineEditingVehicleClass)
    TAV_SETTING_FACT(offlineEditingCruiseSpeed)
    TAV_SETTING_FACT(offlineEditingHoverSpeed)
    TAV_SETTING_FACT(offlineEditingAscentSpeed)
    TAV_SETTING_FACT(offlineEditingDescentSpeed)
    TAV_SETTING_FACT(batteryPercentRemainingAnnounce)
    TAV_SETTING_FACT(defaultMissionItemAltitude)
    TAV_SETTING_FACT(telemetrySave)
    TAV_SETTING_FACT(telemetrySaveNotArmed)
    TAV_SETTING_FACT(audioMuted)
    TAV_SETTING_FACT(checkInternet)
    TAV_SETTING_FACT(virtualJoystick)
    TAV_SETTING_FACT(virtualJoystickAutoCenterThrottle)
    TAV_SETTING_FACT(gstDebugLevel)
    TAV_SETTING_FACT(useChecklist)
    TAV_SETTING_FACT(enforceChecklist)
    TAV_SETTING_FACT(appFontPointSize)
    TAV_CUSTOM_SETTING_FACT(indoorPalette)
    TAV_SETTING_FACT(showLargeCompass)
    TAV_SETTING_FACT(savePath)
    TAV_SETTING_FACT(androidSaveToSDCard)
    TAV_SETTING_FACT(mapboxToken)
    TAV_SETTING_FACT(mapboxAccount)
    TAV_SETTING_FACT(mapboxStyle)
    TAV_SETTING_FACT(esriToken)
    TAV_SETTING_FACT(customURL)
    TAV_SETTING_FACT(vworldToken)
    TAV_SETTING_FACT(linzApiKey)
    TAV_SETTING_FACT(defaultFirmwareType)
    TAV_SETTING_FACT(followTarget)
    TAV_SETTING_FACT(apmStartMavlinkStreams)
    TAV_SETTING_FACT(enableTaisync)
    TAV_SETTING_FACT(enableTaisyncVideo)
    TAV_SETTING_FACT(enableMicrohard)
    TAV_CUSTOM_SETTING_FACT(qLocaleLanguage)
    TAV_SETTING_FACT(disableAllPersistence)
    TAV_SETTING_FACT(usePairing)
    TAV_SETTING_FACT(saveCsvTelemetry)
    TAV_SETTING_FACT(firstRunPromptIdsShown)
    TAV_SETTING_FACT(forwardMavlink)
    TAV_SETTING_FACT(forwardMavlinkHostName)
    TAV_SETTING_FACT(forwardMavlinkAPMSupportHostName)

signals:
    // Follows each change of savePath and makes QML read all the path properties again. The
    // default path set during construction is not announced, as the connection is made after it.
    void savePathsChanged();

public slots:
    // Applies the theme for the current value: Dark when the setting is on, Light when it is off.
    // The constructor also calls it directly.
    void _indoorPaletteChanged();
    // Creates the save folder and its sub-folders where they are missing and leaves existing ones
    // alone, so it can run again on every path change. Failures are reported to the user, not
    // returned.
    void _checkSavePathDirectories();
    // Passes no language code on; it only tells the application to set its language again.
    void _qLocaleLanguageChanged();

private:
    // Static because it touches only the settings file and no fact. Running it again is harmless,
    // since moved keys are gone.
    static void _moveOldKeys();
    // Acts only while both the stored path and its default are empty.
    void _setDefaultSavePath();
    // Expects a finished, translated sentence, to which it adds the consequences for the user.
    void _reportUnusableSavePath(const QString& text) const;
    // Joins name to the save folder; the path getters all go through here, so they share its rule
    // for an unset or missing folder.
    QString _saveSubFolder(const char* name) const;
};
