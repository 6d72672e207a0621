#pragma once

#include "FirmwareUpgradeController.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// Knows where the firmware for a board is found: the fixed PX4, PX4 Flow
// and radio addresses, the ArduPilot manifest and the PX4 release names.
// Every address is https, and a manifest entry is only trusted when it
// points at the configured ArduPilot host: what is fetched here runs on the
// aircraft.
class FirmwareCatalogue
{
public:
    using FirmwareSelection = FirmwareUpgradeController::FirmwareSelection;
    using FirmwareTable = QHash<FirmwareSelection, QString>;

    // Each a host with an optional port; the paths below them are fixed.
    struct Hosts {
        static constexpr const char* settingsGroup = "FirmwareHosts";

        // The defaults, with any valid override from settingsGroup.
        static Hosts fromSettings();

        QString px4BuildServer = QStringLiteral("px4-travis.s3.amazonaws.com");
        QString ardupilotFirmwareServer = QStringLiteral("firmware.ardupilot.org");
        QString restApi = QStringLiteral("api.github.com");
    };

    struct ManifestEntry {
        quint32 boardId = 0;
        FirmwareUpgradeController::FirmwareBuildType_t buildType = FirmwareUpgradeController::StableFirmware;
        FirmwareUpgradeController::FirmwareVehicleType_t vehicleType =
            FirmwareUpgradeController::DefaultVehicleFirmware;
        QString url;
        QString version;
        QStringList bootloaderPortStrings;
        QString friendlyName;
        bool chibios = false;
        bool fmuv2 = false;
    };

    struct ReleaseNames {
        QString stable;
        QString beta;
    };

    // The ArduPilot firmware offered for one board; names and urls run in
    // parallel.
    struct ApmFirmwareList {
        QStringList names;
        QStringList urls;
        int bestIndex = -1;
    };

    struct BoardMatch {
        FirmwareUpgradeController::FirmwareBuildType_t buildType = FirmwareUpgradeController::StableFirmware;
        bool chibios = true;
        FirmwareUpgradeController::FirmwareVehicleType_t vehicleType = FirmwareUpgradeController::CopterFirmware;
        quint32 boardId = 0;
        QString portDescription;
    };

    static constexpr quint32 px4FlowBoardId = 6;
    static constexpr quint32 sikRadioHmTrpBoardId = 78;
    static constexpr quint32 sikRadioHb1060BoardId = 80;
    static constexpr quint32 fmuV2BoardId = 9;
    static constexpr quint32 fmuV3BoardId = 255;

    explicit FirmwareCatalogue(const Hosts& hosts);

    const Hosts& hosts() const { return _hosts; }

    FirmwareTable firmwareTableForBoard(quint32 boardId) const;
    QString px4ReleasesUrl() const;
    QString ardupilotManifestUrl() const;

    // Usable entries of a parsed manifest, in manifest order.
    QList<ManifestEntry> manifestEntries(const QJsonDocument& manifest) const;

    // The downloaded files; false with the reason in errorString.
    static bool readPX4ReleasesFile(const QString& fileName, ReleaseNames& names, QString& errorString);
    bool readManifestFile(const QString& gzipFile, QList<ManifestEntry>& entries, QString& errorString) const;

    static ReleaseNames px4ReleaseNames(const QJsonArray& releases);
    static ApmFirmwareList apmFirmwareList(const QList<ManifestEntry>& entries, const BoardMatch& board);
    static const QMap<int, QString>& px4BoardBuildNames();

private:
    QString _px4BuildUrl(const QString& path) const;
    bool _trustedFirmwareUrl(const QString& url) const;
    bool _readManifestEntry(const QJsonValue& value, ManifestEntry& entry) const;

    const Hosts _hosts;
    FirmwareTable _px4FlowTable;
};
