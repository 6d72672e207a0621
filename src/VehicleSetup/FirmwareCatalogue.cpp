/*
 * Turns board ids and downloaded lists into firmware addresses. For fixed boards,
 * firmwareTableForBoard builds the addresses from the configured hosts alone. ArduPilot firmware
 * takes a longer path: readManifestFile inflates and parses the manifest, manifestEntries keeps
 * what _readManifestEntry accepts, and apmFirmwareList narrows that to one board and proposes a
 * choice. The PX4 release list supplies names only, no addresses. The hosts are fixed at
 * construction and nothing changes the object afterwards; the file readers hand results back
 * through reference parameters, which they write only on success.
 */
#include "FirmwareCatalogue.h"

#include "JsonHelper.h"
#include "Tav.h"
#include "TavZlib.h"
#include "TavLoggingCategory.h"

#include <QFile>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <limits>

namespace {

using Controller = FirmwareUpgradeController;

// The lookup is case-sensitive. A word not listed here becomes CustomFirmware in
// _readManifestEntry, which then drops the entry, so a new release channel has to be added here
// before its firmware can appear.
const QHash<QString, Controller::FirmwareBuildType_t>& manifestBuildTypes()
{
    static const QHash<QString, Controller::FirmwareBuildType_t> types{
        {QStringLiteral("OFFICIAL"), Controller::StableFirmware},
        {QStringLiteral("BETA"), Controller::BetaFirmware},
        {QStringLiteral("DEV"), Controller::DeveloperFirmware},
    };
    return types;
}

// DefaultVehicleFirmware doubles as the "not found" result in _readManifestEntry, so it must not
// be used as a value in this table: entries mapped to it would be dropped.
const QHash<QString, Controller::FirmwareVehicleType_t>& manifestVehicleTypes()
{
    static const QHash<QString, Controller::FirmwareVehicleType_t> types{
        {QStringLiteral("Copter"), Controller::CopterFirmware},
        {QStringLiteral("HELICOPTER"), Controller::HeliFirmware},
        {QStringLiteral("FIXED_WING"), Controller::PlaneFirmware},
        {QStringLiteral("GROUND_ROVER"), Controller::RoverFirmware},
        {QStringLiteral("SUBMARINE"), Controller::SubFirmware},
    };
    return types;
}

// The slash is added here, so path comes without a leading one. An empty path leaves just the host
// and a slash, the form readHost and _trustedFirmwareUrl use to parse a bare host.
QString httpsUrl(const QString& host, const QString& path)
{
    return QStringLiteral("https://%1/%2").arg(host, path);
}

// An override is a host and an optional port, nothing else: the scheme and
// the paths stay fixed.
void readHost(const QSettings& settings, const char* key, QString& host)
{
    const QString value = settings.value(QLatin1String(key)).toString().trimmed();
    if (value.isEmpty()) {
        return;
    }
    // Parsing the value inside a complete address makes anything beyond host and port show up in a
    // part of its own: "example/files" gives the path "/files/" instead of "/" and is refused. On
    // refusal host keeps the value it came in with.
    const QUrl url(httpsUrl(value, QString()), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.path() != QLatin1String("/") || url.hasQuery()
        || url.hasFragment() || !url.userInfo().isEmpty()) {
        qCWarning(FirmwareUpgradeLog) << "Ignoring firmware host" << FirmwareCatalogue::Hosts::settingsGroup << key
                                      << value << "- expected host[:port]; using" << host;
        return;
    }
    host = value;
}

} // namespace

// The defaults come from the member initialisers, and each key is judged separately, so one
// refused override doesn't affect the other two hosts.
FirmwareCatalogue::Hosts FirmwareCatalogue::Hosts::fromSettings()
{
    QSettings settings;
    settings.beginGroup(QLatin1String(settingsGroup));
    Hosts hosts;
    readHost(settings, "PX4BuildServer", hosts.px4BuildServer);
    readHost(settings, "ArduPilotFirmwareServer", hosts.ardupilotFirmwareServer);
    readHost(settings, "RestApi", hosts.restApi);
    return hosts;
}

// The PX4 Flow table depends only on the hosts, so it is built once. Its two keys differ only in
// the stack type; with equal stacks the second insert would replace the first.
FirmwareCatalogue::FirmwareCatalogue(const Hosts& hosts)
    : _hosts(hosts)
{
    _px4FlowTable.insert({Controller::PX4FlowPX4, Controller::StableFirmware, Controller::DefaultVehicleFirmware},
                         _px4BuildUrl(QStringLiteral("Flow/master/px4flow.px4")));
    _px4FlowTable.insert({Controller::PX4FlowAPM, Controller::StableFirmware, Controller::DefaultVehicleFirmware},
                         httpsUrl(_hosts.ardupilotFirmwareServer,
                                  QStringLiteral("Tools/PX4Flow/px4flow-klt-latest.px4")));
}

// Maps a board id to the build name that firmwareTableForBoard puts into the address unchanged, so
// each name must match the server's file name exactly, without the extension. The order of the
// rows has no effect, as the map sorts by id.
const QMap<int, QString>& FirmwareCatalogue::px4BoardBuildNames()
{
    static const QMap<int, QString> names{
        {9, QStringLiteral("px4_fmu-v2_default")},
        {255, QStringLiteral("px4_fmu-v3_default")},
        {11, QStringLiteral("px4_fmu-v4_default")},
        {13, QStringLiteral("px4_fmu-v4pro_default")},
        {20, QStringLiteral("uvify_core_default")},
        {50, QStringLiteral("px4_fmu-v5_default")},
        {51, QStringLiteral("px4_fmu-v5x_default")},
        {52, QStringLiteral("px4_fmu-v6_default")},
        {53, QStringLiteral("px4_fmu-v6x_default")},
        {54, QStringLiteral("px4_fmu-v6u_default")},
        {56, QStringLiteral("px4_fmu-v6c_default")},
        {57, QStringLiteral("ark_fmu-v6x_default")},
        {59, QStringLiteral("ark_fpv_default")},
        {35, QStringLiteral("px4_fmu-v6xrt_default")},
        {55, QStringLiteral("sky-drones_smartap-airlink_default")},
        {88, QStringLiteral("airmind_mindpx-v2_default")},
        {12, QStringLiteral("bitcraze_crazyflie_default")},
        {14, QStringLiteral("bitcraze_crazyflie21_default")},
        {42, QStringLiteral("omnibus_f4sd_default")},
        {33, QStringLiteral("mro_x21_default")},
        {65, QStringLiteral("intel_aerofc-v1_default")},
        {123, QStringLiteral("holybro_kakutef7_default")},
        {41775, QStringLiteral("modalai_fc-v1_default")},
        {41776, QStringLiteral("modalai_fc-v2_default")},
        {78, QStringLiteral("holybro_pix32v5_default")},
        {79, QStringLiteral("holybro_can-gps-v1_default")},
        {28, QStringLiteral("nxp_fmuk66-v3_default")},
        {30, QStringLiteral("nxp_fmuk66-e_default")},
        {31, QStringLiteral("nxp_fmurt1062-v1_default")},
        {85, QStringLiteral("freefly_can-rtk-gps_default")},
        {120, QStringLiteral("cubepilot_cubeyellow_default")},
        {136, QStringLiteral("mro_x21-777_default")},
        {139, QStringLiteral("holybro_durandal-v1_default")},
        {140, QStringLiteral("cubepilot_cubeorange_default")},
        {1063, QStringLiteral("cubepilot_cubeorangeplus_default")},
        {141, QStringLiteral("mro_ctrl-zero-f7_default")},
        {142, QStringLiteral("mro_ctrl-zero-f7-oem_default")},
        {212, QStringLiteral("thepeach_k1_default")},
        {213, QStringLiteral("thepeach_r1_default")},
        {1009, QStringLiteral("cuav_nora_default")},
        {1010, QStringLiteral("cuav_x7pro_default")},
        {1017, QStringLiteral("mro_pixracerpro_default")},
        {1022, QStringLiteral("mro_ctrl-zero-classic_default")},
        {1023, QStringLiteral("mro_ctrl-zero-h7_default")},
        {1024, QStringLiteral("mro_ctrl-zero-h7-oem_default")},
        {1048, QStringLiteral("holybro_kakuteh7_default")},
        {1053, QStringLiteral("holybro_kakuteh7v2_default")},
        {1054, QStringLiteral("holybro_kakuteh7mini_default")},
        {1058, QStringLiteral("holybro_kakuteh7mini_default")},
        {1105, QStringLiteral("holybro_kakuteh7-wing_default")},
        {1110, QStringLiteral("jfb_jfb110_default")},
        {1123, QStringLiteral("siyi_n7_default")},
        {1124, QStringLiteral("3dr_ctrl-zero-h7-oem-revg_default")},
        {5600, QStringLiteral("zeroone_x6_default")},
        {7000, QStringLiteral("cuav_7-nano_default")},
    };
    return names;
}

QString FirmwareCatalogue::_px4BuildUrl(const QString& path) const
{
    return httpsUrl(_hosts.px4BuildServer, path);
}

QString FirmwareCatalogue::px4ReleasesUrl() const
{
    return httpsUrl(_hosts.restApi, QStringLiteral("repos/PX4/Firmware/releases"));
}

QString FirmwareCatalogue::ardupilotManifestUrl() const
{
    return httpsUrl(_hosts.ardupilotFirmwareServer, QStringLiteral("manifest.json.gz"));
}

// Ids with a table of their own are answered before the general PX4 names are searched, so their
// order here decides which firmware an id gets. An id found nowhere gives an empty table, not an
// error. Board 50, for example, gets three addresses, the stable one ending in
// "Firmware/stable/px4_fmu-v5_default.px4".
FirmwareCatalogue::FirmwareTable FirmwareCatalogue::firmwareTableForBoard(quint32 boardId) const
{
    if (boardId == px4FlowBoardId) {
        return _px4FlowTable;
    }
    const FirmwareSelection radio{Controller::SiKRadio, Controller::StableFirmware, Controller::DefaultVehicleFirmware};
    if (boardId == sikRadioHmTrpBoardId) {
        return {{radio, _px4BuildUrl(QStringLiteral("SiK/stable/radio~hm_trp.ihx"))}};
    }
    if (boardId == sikRadioHb1060BoardId) {
        return {{radio, _px4BuildUrl(QStringLiteral("SiK/stable/radio~hb1060.ihx"))}};
    }
    const auto buildName = px4BoardBuildNames().constFind(static_cast<int>(boardId));
    // The map is keyed by int, so an id above 2147483647 doesn't survive the cast; the range test
    // discards such an id whatever the lookup found.
    if (boardId > static_cast<quint32>(std::numeric_limits<int>::max()) || buildName == px4BoardBuildNames().cend()) {
        return {};
    }
    // The channel is a folder name on the build server; developer builds are in "master", not in a
    // folder named after the build type.
    const auto url = [&](const char* channel) {
        return _px4BuildUrl(QStringLiteral("Firmware/%1/%2.px4").arg(QLatin1String(channel), buildName.value()));
    };
    const auto px4 = [](Controller::FirmwareBuildType_t buildType) {
        return FirmwareSelection{Controller::AutoPilotStackPX4, buildType, Controller::DefaultVehicleFirmware};
    };
    return {
        {px4(Controller::StableFirmware), url("stable")},
        {px4(Controller::BetaFirmware), url("beta")},
        {px4(Controller::DeveloperFirmware), url("master")},
    };
}

// Host and port must both equal the configured server's. A missing port counts as 443 on either
// side, so an explicit ":443" still matches, while a server configured with another port demands
// that port in the entry too. A subdomain of the host doesn't match, and a relative address fails
// for want of a scheme.
bool FirmwareCatalogue::_trustedFirmwareUrl(const QString& url) const
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QUrl server(httpsUrl(_hosts.ardupilotFirmwareServer, QString()));
    return parsed.isValid() && parsed.scheme() == QLatin1String("https") && parsed.userInfo().isEmpty()
        && parsed.host().compare(server.host(), Qt::CaseInsensitive) == 0 && parsed.port(443) == server.port(443);
}

// Fills entry as it goes, so after a false return it may hold some fields of a refused entry and
// must be discarded. Text keys that are missing or of another type read as empty strings, which
// makes the type and address checks fail.
bool FirmwareCatalogue::_readManifestEntry(const QJsonValue& value, ManifestEntry& entry) const
{
    if (!value.isObject()) {
        return false;
    }
    const QJsonObject object = value.toObject();
    const QString mavType = object.value(QStringLiteral("mav-type")).toString();
    const QString versionType = object.value(QStringLiteral("mav-firmware-version-type")).toString();
    const QString format = object.value(QStringLiteral("format")).toString();
    const QString platform = object.value(QStringLiteral("platform")).toString();

    entry.buildType = manifestBuildTypes().value(versionType, Controller::CustomFirmware);
    entry.vehicleType = manifestVehicleTypes().value(mavType, Controller::DefaultVehicleFirmware);
    if (entry.vehicleType == Controller::DefaultVehicleFirmware || entry.buildType == Controller::CustomFirmware) {
        return false;
    }
    if (format != QLatin1String("apj") && format != QLatin1String("px4")) {
        return false;
    }
    // A platform marked "-heli" is accepted only under the helicopter type, so one listed as
    // "Copter" isn't offered for a multicopter.
    if (platform.contains(QLatin1String("-heli")) && entry.vehicleType != Controller::HeliFirmware) {
        return false;
    }

    const QJsonValue boardId = object.value(QStringLiteral("board_id"));
    // Only a missing key counts as 0. A null or a text value is present but not a number, so it
    // goes to the other branch and is refused.
    if (boardId.isUndefined()) {
        entry.boardId = 0;
    } else {
        // An identifier, not a measure: rounding 9.5 would name another board.
        const auto checked = boardId.isDouble() ? Tav::checkedIntegral<quint32>(boardId.toDouble()) : std::nullopt;
        if (!checked || static_cast<double>(*checked) != boardId.toDouble()) {
            qCWarning(FirmwareUpgradeLog) << "Manifest entry with an unusable board_id skipped:" << boardId;
            return false;
        }
        entry.boardId = *checked;
    }

    entry.url = object.value(QStringLiteral("url")).toString();
    if (!_trustedFirmwareUrl(entry.url)) {
        qCWarning(FirmwareUpgradeLog) << "Manifest entry outside the firmware server skipped:" << entry.url;
        return false;
    }
    entry.version = object.value(QStringLiteral("mav-firmware-version")).toString();
    entry.bootloaderPortStrings.clear();
    const QJsonArray portStrings = object.value(QStringLiteral("bootloader_str")).toArray();
    for (const QJsonValue& portString : portStrings) {
        if (portString.isString()) {
            entry.bootloaderPortStrings.append(portString.toString());
        }
    }
    const QString brandName = object.value(QStringLiteral("brand_name")).toString();
    // The platform stands in for a missing brand: platform "fmuv5" with version "4.5.0" reads
    // "fmuv5 - 4.5.0".
    entry.friendlyName = QStringLiteral("%1 - %2").arg(brandName.isEmpty() ? platform : brandName, entry.version);
    // Only "apj" and "px4" get past the format check above, so false here means "px4".
    entry.chibios = format == QLatin1String("apj");
    entry.fmuv2 = platform.contains(QLatin1String("fmuv2"));
    return true;
}

// Unusable entries are left out without failing the whole manifest. A document without a
// "firmware" array gives an empty list, which readManifestFile still reports as success. Each pass
// starts from a fresh entry, so nothing carries over from a refused one.
QList<FirmwareCatalogue::ManifestEntry> FirmwareCatalogue::manifestEntries(const QJsonDocument& manifest) const
{
    QList<ManifestEntry> entries;
    const QJsonArray firmware = manifest.object().value(QStringLiteral("firmware")).toArray();
    for (const QJsonValue& value : firmware) {
        ManifestEntry entry;
        if (_readManifestEntry(value, entry)) {
            entries.append(entry);
        }
    }
    return entries;
}

bool FirmwareCatalogue::readPX4ReleasesFile(const QString& fileName, ReleaseNames& names, QString& errorString)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        errorString =
            QStringLiteral("Unable to open github px4 releases json file %1 %2").arg(fileName, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        errorString = QStringLiteral("Unable to open px4 releases json document %1 %2")
                          .arg(fileName, parseError.errorString());
        return false;
    }
    // Valid JSON may still be an object, as a web service typically sends for an error; without
    // this check it would pass for a list with no releases.
    if (!document.isArray()) {
        errorString = QStringLiteral("px4 releases json document is not an array");
        return false;
    }
    names = px4ReleaseNames(document.array());
    return true;
}

// The inflated copy lives only as long as the local folder object, which deletes it on every
// return; the parsed document no longer needs it. On failure entries keeps its former content.
bool FirmwareCatalogue::readManifestFile(const QString& gzipFile, QList<ManifestEntry>& entries,
                                         QString& errorString) const
{
    // A private folder: a fixed name in the shared temporary folder could
    // be prepared by another user, or raced by a second instance.
    const QTemporaryDir folder;
    const QString jsonFile = folder.filePath(QStringLiteral("ArduPilot.Manifest.json"));
    // The folder is tested first, so nothing is inflated when it couldn't be created. Both
    // failures share one error text.
    if (!folder.isValid() || !TavZlib::inflateGzipFile(gzipFile, jsonFile)) {
        errorString = QStringLiteral("Inflate of compressed manifest failed %1").arg(gzipFile);
        return false;
    }
    QJsonDocument document;
    QString jsonError;
    if (!JsonHelper::openJsonFile(jsonFile, document, jsonError)) {
        errorString = QStringLiteral("Json file read failed %1").arg(jsonError);
        return false;
    }
    entries = manifestEntries(document);
    return true;
}

// Takes the first named release of each kind in list order, so the result is the newest only if
// the list runs newest first. For a prerelease A followed by releases B and C, beta is A, stable
// is B, and the loop ends before C. A kind that doesn't occur leaves its name empty.
FirmwareCatalogue::ReleaseNames FirmwareCatalogue::px4ReleaseNames(const QJsonArray& releases)
{
    ReleaseNames found;
    for (const QJsonValue& value : releases) {
        const QJsonObject release = value.toObject();
        const QString name = release.value(QStringLiteral("name")).toString();
        // A release without the flag counts as stable.
        const bool prerelease = release.value(QStringLiteral("prerelease")).toBool(false);
        if (prerelease && found.beta.isEmpty()) {
            found.beta = name;
        } else if (!prerelease && found.stable.isEmpty()) {
            found.stable = name;
        }
        if (!found.stable.isEmpty() && !found.beta.isEmpty()) {
            break;
        }
    }
    return found;
}

// Keeps the entries that match the board in build type, ChibiOS flag, vehicle type and id, then
// sets bestIndex to the row to preselect. With no match at all both lists are empty and bestIndex
// is still 0, so callers must check the lists before indexing them.
FirmwareCatalogue::ApmFirmwareList FirmwareCatalogue::apmFirmwareList(const QList<ManifestEntry>& entries,
                                                                     const BoardMatch& board)
{
    ApmFirmwareList list;
    // An fmu-v3 board, id 255, is looked up under the fmu-v2 id 9, and the loop then passes over
    // the entries whose platform names fmuv2. A real id 9 board keeps those.
    const quint32 boardId = board.boardId == fmuV3BoardId ? fmuV2BoardId : board.boardId;
    const bool bootloaderMatch = board.portDescription.endsWith(QLatin1String("-BL"));
    int index = 0;
    for (const ManifestEntry& entry : entries) {
        if (entry.buildType != board.buildType || entry.chibios != board.chibios
            || entry.vehicleType != board.vehicleType || entry.boardId != boardId) {
            continue;
        }
        if (board.boardId == fmuV3BoardId && entry.fmuv2) {
            qCDebug(FirmwareUpgradeLog) << "Skipping fmuv2 manifest entry for fmuv3 board:" << entry.friendlyName;
            continue;
        }
        qCDebug(FirmwareUpgradeLog) << "Board id match:" << entry.friendlyName;
        // Only the first entry that lists this exact port description wins. index counts kept
        // entries, not manifest positions, so it stays in step with names and urls.
        if (bootloaderMatch && list.bestIndex == -1 && entry.bootloaderPortStrings.contains(board.portDescription)) {
            list.bestIndex = index;
            qCDebug(FirmwareUpgradeLog) << "Bootloader best match:" << entry.friendlyName;
        }
        list.names.append(entry.friendlyName);
        list.urls.append(entry.url);
        ++index;
    }
    // Without a port match, a single entry is preselected. With several, a prompt row with an
    // empty address goes first, so index 0 picks no firmware: three entries become four rows. It
    // is added to both lists to keep them parallel, and only here, since it would shift a
    // bestIndex already found.
    if (list.bestIndex == -1) {
        list.bestIndex = 0;
        if (list.names.count() > 1) {
            list.names.prepend(QStringLiteral("Choose board type"));
            list.urls.prepend(QString());
        }
    }
    return list;
}
