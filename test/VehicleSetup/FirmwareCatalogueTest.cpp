/*
 * Data-driven Qt tests that check how FirmwareCatalogue picks server hosts, turns a board and a
 * selection into a download address, and reads the PX4 release list and the ArduPilot manifest.
 * Each _data slot fills a table, and the slot of the same name then runs once per row and fetches
 * the columns by name, so names and types must agree between the two. The helpers at the top build
 * hosts and manifest JSON that the tests share, and the expected addresses come from the same
 * helpers. Downloaded files are imitated with files in a temporary folder.
 */
#include "FirmwareCatalogue.h"

#include "CompressionTestData.h"
#include "TavTestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using Controller = FirmwareUpgradeController;
using Selection = Controller::FirmwareSelection;

// QTest::addColumn and QFETCH pass values through QVariant, so Selection has to be known as a
// meta-type. The macro must stand at global scope and before the first use.
Q_DECLARE_METATYPE(Selection)

namespace {

// The test hosts differ from one another, so an address built with the wrong server fails the
// comparison.
const QString px4Host = QStringLiteral("px4.firmware.test");
const QString ardupilotHost = QStringLiteral("ardupilot.firmware.test");
const QString restHost = QStringLiteral("api.firmware.test");

FirmwareCatalogue::Hosts testHosts()
{
    FirmwareCatalogue::Hosts hosts;
    hosts.px4BuildServer = px4Host;
    hosts.ardupilotFirmwareServer = ardupilotHost;
    hosts.restApi = restHost;
    return hosts;
}

// The path says Copter for every element, the plane one included; the vehicle type is taken from
// mav-type, not from the address.
QString ardupilotUrl(const QString& name)
{
    return QStringLiteral("https://%1/Copter/%2").arg(ardupilotHost, name);
}

// One manifest element; tests change single keys of it.
QJsonObject manifestElement(int boardId, const QString& platform, const QString& format = QStringLiteral("apj"),
                            const QString& versionType = QStringLiteral("OFFICIAL"),
                            const QString& mavType = QStringLiteral("Copter"), const QStringList& bootloader = {})
{
    // The address is derived from platform and format, so "Pixhawk1" with "apj" gives a path
    // ending in Copter/Pixhawk1.apj. A test can therefore rebuild the expected address from the
    // platform name alone. The version is fixed at 4.5.0, and name() below repeats it, so the two
    // must change together.
    return QJsonObject{
        {QStringLiteral("board_id"), boardId},
        {QStringLiteral("mav-type"), mavType},
        {QStringLiteral("mav-firmware-version-type"), versionType},
        {QStringLiteral("mav-firmware-version"), QStringLiteral("4.5.0")},
        {QStringLiteral("format"), format},
        {QStringLiteral("platform"), platform},
        {QStringLiteral("url"), ardupilotUrl(platform + QLatin1Char('.') + format)},
        {QStringLiteral("bootloader_str"), QJsonArray::fromStringList(bootloader)},
    };
}

QJsonDocument manifest(const QJsonArray& firmware)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("format-version"), QStringLiteral("1.0.0")},
                                     {QStringLiteral("firmware"), firmware}});
}

// Expected display name of a listed entry, for example "fmuv3 - 4.5.0".
QString name(const QString& platform)
{
    return platform + QStringLiteral(" - 4.5.0");
}

} // namespace

class FirmwareCatalogueTest : public QObject
{
    Q_OBJECT

private slots:
    void takesHostsFromSettings_data();
    void takesHostsFromSettings();
    void resolvesFirmwareForBoard_data();
    void resolvesFirmwareForBoard();
    void readsReleaseNames_data();
    void readsReleaseNames();
    void keepsOnlyUsableManifestEntries_data();
    void keepsOnlyUsableManifestEntries();
    void readsDownloadedFiles_data();
    void readsDownloadedFiles();
    void listsArduPilotFirmwareForBoard_data();
    void listsArduPilotFirmwareForBoard();
};

void FirmwareCatalogueTest::takesHostsFromSettings_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("host");

    // The expected fallback is read from a default-constructed Hosts, so these rows keep working
    // when the default server changes.
    const QString standard = FirmwareCatalogue::Hosts().ardupilotFirmwareServer;
    // The test stores this value too, so the row covers an empty setting rather than an absent
    // key.
    QTest::newRow("none") << QString() << standard;
    QTest::newRow("host") << QStringLiteral("mirror.test") << QStringLiteral("mirror.test");
    // Surrounding spaces are dropped and the port is kept.
    QTest::newRow("host and port") << QStringLiteral(" 127.0.0.1:4443 ") << QStringLiteral("127.0.0.1:4443");
    // A setting may hold only a host and an optional port. From here on each row breaks that rule
    // in one way, and the whole value is then refused in favour of the default; it is not cut down
    // to its usable part. The last row uses 99999, above the largest port, 65535.
    QTest::newRow("scheme") << QStringLiteral("http://mirror.test") << standard;
    QTest::newRow("path") << QStringLiteral("mirror.test/firmware") << standard;
    QTest::newRow("user info") << QStringLiteral("user@mirror.test") << standard;
    QTest::newRow("query") << QStringLiteral("mirror.test?x=1") << standard;
    QTest::newRow("bad port") << QStringLiteral("mirror.test:99999") << standard;
}

void FirmwareCatalogueTest::takesHostsFromSettings()
{
    QFETCH(QString, value);
    QFETCH(QString, host);

    QSettings settings;
    settings.beginGroup(QLatin1String(FirmwareCatalogue::Hosts::settingsGroup));
    settings.setValue(QStringLiteral("ArduPilotFirmwareServer"), value);
    settings.setValue(QStringLiteral("PX4BuildServer"), value);
    // The group must be closed before the remove() below, because keys are relative to the open
    // group.
    settings.endGroup();
    // QSettings objects on the same store within one process see each other's changes at once, so
    // no sync() is needed before this read.
    const FirmwareCatalogue::Hosts hosts = FirmwareCatalogue::Hosts::fromSettings();
    // Cleaning up comes before the first QCOMPARE because a failed comparison returns from the
    // function at once and would leave the override in place for later tests.
    settings.remove(QLatin1String(FirmwareCatalogue::Hosts::settingsGroup));

    QCOMPARE(hosts.ardupilotFirmwareServer, host);
    const FirmwareCatalogue catalogue(hosts);
    QCOMPARE(catalogue.ardupilotManifestUrl(), QStringLiteral("https://%1/manifest.json.gz").arg(host));
    // On fallback the host column holds the ArduPilot default, so the PX4 default needs its own
    // comparison.
    if (value.isEmpty()) {
        QCOMPARE(hosts.px4BuildServer, FirmwareCatalogue::Hosts().px4BuildServer);
    }
}

void FirmwareCatalogueTest::resolvesFirmwareForBoard_data()
{
    // Qt Test requires the streamed type to match the column type exactly, hence the u suffix on
    // the ids below.
    QTest::addColumn<quint32>("boardId");
    QTest::addColumn<Selection>("selection");
    QTest::addColumn<QString>("url");

    const Selection radio{Controller::SiKRadio, Controller::StableFirmware, Controller::DefaultVehicleFirmware};
    // The whole Selection is the lookup key, vehicle type included, so PX4 rows must carry
    // DefaultVehicleFirmware to be found.
    const auto px4 = [](Controller::FirmwareBuildType_t buildType) {
        return Selection{Controller::AutoPilotStackPX4, buildType, Controller::DefaultVehicleFirmware};
    };
    const QString px4Base = QStringLiteral("https://%1/").arg(px4Host);

    // Id 78 is also a PX4 board in the table, but a radio answers under it.
    QTest::newRow("radio 78") << 78u << radio << px4Base + QStringLiteral("SiK/stable/radio~hm_trp.ihx");
    // An empty address means that the table has no entry for the selection, since value() returns
    // an empty string for a missing key.
    QTest::newRow("radio 78 has no PX4 build") << 78u << px4(Controller::StableFirmware) << QString();
    QTest::newRow("radio 80") << 80u << radio << px4Base + QStringLiteral("SiK/stable/radio~hb1060.ihx");
    QTest::newRow("fmu-v3 beta") << 255u << px4(Controller::BetaFirmware)
                                 << px4Base + QStringLiteral("Firmware/beta/px4_fmu-v3_default.px4");
    // A developer build is taken from the master directory, while beta and stable use directories
    // of their own names.
    QTest::newRow("fmu-v5 developer") << 50u << px4(Controller::DeveloperFirmware)
                                      << px4Base + QStringLiteral("Firmware/master/px4_fmu-v5_default.px4");
    QTest::newRow("shared build name") << 1058u << px4(Controller::StableFirmware)
                                       << px4Base + QStringLiteral("Firmware/stable/holybro_kakuteh7mini_default.px4");
    // Flow firmware for PX4 comes from master even though the selection asks for stable.
    QTest::newRow("flow on PX4")
        << 6u << Selection{Controller::PX4FlowPX4, Controller::StableFirmware, Controller::DefaultVehicleFirmware}
        << px4Base + QStringLiteral("Flow/master/px4flow.px4");
    // The same board id as above; only the stack in the selection moves the address to the
    // ArduPilot server.
    QTest::newRow("flow on ArduPilot")
        << 6u << Selection{Controller::PX4FlowAPM, Controller::StableFirmware, Controller::DefaultVehicleFirmware}
        << QStringLiteral("https://%1/Tools/PX4Flow/px4flow-klt-latest.px4").arg(ardupilotHost);
    QTest::newRow("unknown board") << 4242u << px4(Controller::StableFirmware) << QString();
    // 4294967295 does not fit a signed 32-bit int and would become -1 if narrowed, so the lookup
    // must cope with the full unsigned range.
    QTest::newRow("id beyond int") << 0xFFFFFFFFu << px4(Controller::StableFirmware) << QString();
    // Board 50 does have a PX4 build, as the developer row shows, so the empty result here is down
    // to the stack and not to the board.
    QTest::newRow("single firmware mode")
        << 50u
        << Selection{Controller::SingleFirmwareMode, Controller::StableFirmware, Controller::DefaultVehicleFirmware}
        << QString();
    // ArduPilot addresses are not part of this table; they come from the manifest through
    // apmFirmwareList().
    QTest::newRow("ArduPilot goes by address")
        << 50u << Selection{Controller::AutoPilotStackAPM, Controller::StableFirmware, Controller::CopterFirmware}
        << QString();
}

void FirmwareCatalogueTest::resolvesFirmwareForBoard()
{
    QFETCH(quint32, boardId);
    QFETCH(Selection, selection);
    QFETCH(QString, url);

    const FirmwareCatalogue catalogue(testHosts());
    const FirmwareCatalogue::FirmwareTable table = catalogue.firmwareTableForBoard(boardId);
    QCOMPARE(table.value(selection), url);
    // Checks every address offered for the board, not only the one this row selects.
    for (const QString& address : table) {
        QVERIFY2(address.startsWith(QLatin1String("https://")), qPrintable(address));
    }
}

void FirmwareCatalogueTest::readsReleaseNames_data()
{
    QTest::addColumn<QJsonArray>("releases");
    QTest::addColumn<QString>("stable");
    QTest::addColumn<QString>("beta");

    // An undefined prerelease value leaves the key out of the object, which is how a row expresses
    // an absent flag.
    const auto release = [](const char* name, QJsonValue prerelease) {
        QJsonObject object{{QStringLiteral("name"), QLatin1String(name)}};
        if (!prerelease.isUndefined()) {
            object.insert(QStringLiteral("prerelease"), prerelease);
        }
        return object;
    };

    // The first release of each kind in list order wins, so v1.15.4 is taken and v1.15.3 is passed
    // over.
    QTest::newRow("pre-release first")
        << QJsonArray{release("v1.16.0-rc1", true), release("v1.15.4", false), release("v1.15.3", false)}
        << QStringLiteral("v1.15.4") << QStringLiteral("v1.16.0-rc1");
    // Order decides, not the version number: rc1 stands before rc2 and is chosen although rc2 is
    // newer.
    QTest::newRow("absent flag is a release")
        << QJsonArray{release("v1.15.4", QJsonValue::Undefined), release("v1.16.0-rc1", true),
                      release("v1.16.0-rc2", true)}
        << QStringLiteral("v1.15.4") << QStringLiteral("v1.16.0-rc1");
    QTest::newRow("only pre-releases") << QJsonArray{release("v1.16.0-rc1", true)} << QString()
                                       << QStringLiteral("v1.16.0-rc1");
    // Text and numbers in the list are skipped without ending the search, so the object after them
    // is still found.
    QTest::newRow("elements that are not objects")
        << QJsonArray{QStringLiteral("v9"), 7, release("v1.15.4", false)} << QStringLiteral("v1.15.4") << QString();
    QTest::newRow("empty") << QJsonArray{} << QString() << QString();
}

void FirmwareCatalogueTest::readsReleaseNames()
{
    QFETCH(QJsonArray, releases);
    QFETCH(QString, stable);
    QFETCH(QString, beta);

    const FirmwareCatalogue::ReleaseNames names = FirmwareCatalogue::px4ReleaseNames(releases);
    QCOMPARE(names.stable, stable);
    QCOMPARE(names.beta, beta);
}

void FirmwareCatalogueTest::keepsOnlyUsableManifestEntries_data()
{
    // The column holds a QJsonValue rather than an object so that a row can also pass something
    // that is no object.
    QTest::addColumn<QJsonValue>("element");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("chibios");
    QTest::addColumn<quint32>("boardId");

    // Takes the element by value, so the shared base stays unchanged and calls can be nested to
    // alter two keys. An undefined value removes the key.
    const auto with = [](QJsonObject element, const char* key, const QJsonValue& value) {
        if (value.isUndefined()) {
            element.remove(QLatin1String(key));
        } else {
            element.insert(QLatin1String(key), value);
        }
        return element;
    };
    // A fully usable element. The rejected rows built from it differ in one key, which ties the
    // rejection to that key.
    const QJsonObject copter = manifestElement(9, QStringLiteral("Pixhawk1"));

    // The format decides the chibios flag: apj sets it, px4 clears it, and hex is refused. In rows
    // that are not kept, the last two columns are fillers that the test does not compare.
    QTest::newRow("apj") << QJsonValue(copter) << true << true << 9u;
    QTest::newRow("px4") << QJsonValue(manifestElement(9, QStringLiteral("Pixhawk1"), QStringLiteral("px4"))) << true
                         << false << 9u;
    QTest::newRow("other format") << QJsonValue(with(copter, "format", QStringLiteral("hex"))) << false << false << 0u;
    // A platform ending in -heli is kept only when the vehicle is a helicopter; the next row
    // changes both keys and passes.
    QTest::newRow("heli platform for a copter")
        << QJsonValue(with(copter, "platform", QStringLiteral("Pixhawk1-heli"))) << false << false << 0u;
    QTest::newRow("heli platform for a helicopter")
        << QJsonValue(with(with(copter, "platform", QStringLiteral("Pixhawk1-heli")), "mav-type",
                           QStringLiteral("HELICOPTER")))
        << true << true << 9u;
    QTest::newRow("unknown vehicle") << QJsonValue(with(copter, "mav-type", QStringLiteral("ANTENNA_TRACKER")))
                                     << false << false << 0u;
    QTest::newRow("unknown release type")
        << QJsonValue(with(copter, "mav-firmware-version-type", QStringLiteral("LATEST"))) << false << false << 0u;
    QTest::newRow("plain http url")
        << QJsonValue(with(copter, "url", QStringLiteral("http://%1/Copter/a.apj").arg(ardupilotHost))) << false
        << false << 0u;
    QTest::newRow("url on another host")
        << QJsonValue(with(copter, "url", QStringLiteral("https://elsewhere.test/Copter/a.apj"))) << false << false
        << 0u;
    // The host here is ardupilot.firmware.test.elsewhere.test. It begins with the expected name,
    // so only a comparison of the whole host refuses it.
    QTest::newRow("url with a look-alike host")
        << QJsonValue(with(copter, "url", QStringLiteral("https://%1.elsewhere.test/a.apj").arg(ardupilotHost)))
        << false << false << 0u;
    // The text before the @ is user info, so the real host is elsewhere.test.
    QTest::newRow("url with user info")
        << QJsonValue(with(copter, "url", QStringLiteral("https://%1@elsewhere.test/a.apj").arg(ardupilotHost)))
        << false << false << 0u;
    // The port counts as part of the server: the configured host names none, so 8443 does not
    // match.
    QTest::newRow("url on another port")
        << QJsonValue(with(copter, "url", QStringLiteral("https://%1:8443/Copter/a.apj").arg(ardupilotHost))) << false
        << false << 0u;
    QTest::newRow("url missing") << QJsonValue(with(copter, "url", QJsonValue::Undefined)) << false << false << 0u;
    // A missing id is tolerated and read as 0, whereas an id that is present but malformed drops
    // the entry.
    QTest::newRow("board id missing") << QJsonValue(with(copter, "board_id", QJsonValue::Undefined)) << true << true
                                      << 0u;
    QTest::newRow("board id negative") << QJsonValue(with(copter, "board_id", -1)) << false << false << 0u;
    QTest::newRow("board id fractional") << QJsonValue(with(copter, "board_id", 9.5)) << false << false << 0u;
    // 4294967296 is one more than a quint32 can hold and would wrap to 0 if merely cast. The
    // "largest board id" row is the last value that fits.
    QTest::newRow("board id too large") << QJsonValue(with(copter, "board_id", 4294967296.0)) << false << false << 0u;
    QTest::newRow("board id as text") << QJsonValue(with(copter, "board_id", QStringLiteral("9"))) << false << false
                                      << 0u;
    QTest::newRow("largest board id") << QJsonValue(with(copter, "board_id", 4294967295.0)) << true << true
                                      << 4294967295u;
    QTest::newRow("not an object") << QJsonValue(QStringLiteral("Pixhawk1")) << false << false << 0u;
}

void FirmwareCatalogueTest::keepsOnlyUsableManifestEntries()
{
    QFETCH(QJsonValue, element);
    QFETCH(bool, kept);
    QFETCH(bool, chibios);
    QFETCH(quint32, boardId);

    const FirmwareCatalogue catalogue(testHosts());
    const QList<FirmwareCatalogue::ManifestEntry> entries = catalogue.manifestEntries(manifest(QJsonArray{element}));
    QCOMPARE(entries.count(), kept ? 1 : 0);
    // first() needs a non-empty list, so the fields are compared only for rows that expect an
    // entry.
    if (kept) {
        QCOMPARE(entries.first().chibios, chibios);
        QCOMPARE(entries.first().boardId, boardId);
        QCOMPARE(entries.first().url, element.toObject().value(QStringLiteral("url")).toString());
    }
}

void FirmwareCatalogueTest::listsArduPilotFirmwareForBoard_data()
{
    QTest::addColumn<quint32>("boardId");
    QTest::addColumn<QString>("description");
    // Build type and vehicle type travel as int, because a column type must be a known meta-type;
    // the test casts them back to the enums.
    QTest::addColumn<int>("buildType");
    QTest::addColumn<bool>("chibios");
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QStringList>("platforms");
    QTest::addColumn<bool>("chooseLine");
    QTest::addColumn<int>("bestIndex");

    const int stable = Controller::StableFirmware;
    const int copter = Controller::CopterFirmware;
    // Same order as in the manifest built by the test, because the listing keeps that order and
    // bestIndex counts positions in it.
    const QStringList fmuV2Family{QStringLiteral("fmuv2"), QStringLiteral("fmuv3"), QStringLiteral("Pixhawk1"),
                                  QStringLiteral("Pixhawk1-1M")};
    // Drops fmuv2. A board reporting 255 is offered the remaining entries although the manifest
    // lists them under id 9.
    const QStringList fmuV3Family = fmuV2Family.mid(1);

    // The matches are fmuv2, fmuv3, Pixhawk1 and Pixhawk1-1M, so the bootloader is first found at
    // index 2. Pixhawk1-1M lists Pixhawk1-BL as well, at index 3, but the first hit wins. With a
    // hit there is no "Choose board type" line, so the index needs no offset.
    QTest::newRow("bootloader listed by the third match")
        << 9u << QStringLiteral("Pixhawk1-BL") << stable << true << copter << fmuV2Family << false << 2;
    // The text resembles the "PX4 BL FMU v2.x" listed by fmuv2 but is not equal to it. Without a
    // hit among several matches, a "Choose board type" line goes first and index 0 points at it.
    QTest::newRow("no bootloader match")
        << 9u << QStringLiteral("PX4 FMU v2.x") << stable << true << copter << fmuV2Family << true << 0;
    QTest::newRow("bootloader listed nowhere")
        << 9u << QStringLiteral("Unknown-BL") << stable << true << copter << fmuV2Family << true << 0;
    // Pixhawk1 is a platform name, but the manifest lists the bootloader as Pixhawk1-BL, so this
    // is no hit.
    QTest::newRow("bootloader name needs the suffix")
        << 9u << QStringLiteral("Pixhawk1") << stable << true << copter << fmuV2Family << true << 0;
    QTest::newRow("fmu-v3 reports 255") << 255u << QString() << stable << true << copter << fmuV3Family << true << 0;
    // With fmuv2 gone, Pixhawk1 moves from index 2 to index 1.
    QTest::newRow("fmu-v3 bootloader counts from its own matches")
        << 255u << QStringLiteral("Pixhawk1-BL") << stable << true << copter << fmuV3Family << false << 1;
    // Board 9 has many entries but only one beta, and a single match needs no line asking for a
    // choice.
    QTest::newRow("beta") << 9u << QString() << int(Controller::BetaFirmware) << true << copter
                          << QStringList{QStringLiteral("Pixhawk1-beta")} << false << 0;
    QTest::newRow("NuttX") << 9u << QString() << stable << false << copter
                           << QStringList{QStringLiteral("Pixhawk1-nuttx")} << false << 0;
    QTest::newRow("plane") << 9u << QString() << stable << true << int(Controller::PlaneFirmware)
                           << QStringList{QStringLiteral("Pixhawk1-plane")} << false << 0;
    QTest::newRow("single match") << 50u << QString() << stable << true << copter
                                  << QStringList{QStringLiteral("fmuv5")} << false << 0;
    // With no match both lists stay empty and index 0 points at nothing, so the index is
    // meaningful only when the list has entries.
    QTest::newRow("no match") << 11u << QString() << stable << true << copter << QStringList{} << false << 0;
}

void FirmwareCatalogueTest::listsArduPilotFirmwareForBoard()
{
    QFETCH(quint32, boardId);
    QFETCH(QString, description);
    QFETCH(int, buildType);
    QFETCH(bool, chibios);
    QFETCH(int, vehicleType);
    QFETCH(QStringList, platforms);
    QFETCH(bool, chooseLine);
    QFETCH(int, bestIndex);

    // Every row filters this same manifest. The beta, nuttx and plane elements each differ from
    // the others of board 9 in one criterion, so ignoring that criterion would add a name to the
    // list.
    const QJsonArray firmware{
        manifestElement(9, QStringLiteral("fmuv2"), QStringLiteral("apj"), QStringLiteral("OFFICIAL"),
                        QStringLiteral("Copter"), {QStringLiteral("PX4 BL FMU v2.x")}),
        manifestElement(9, QStringLiteral("fmuv3")),
        manifestElement(9, QStringLiteral("Pixhawk1"), QStringLiteral("apj"), QStringLiteral("OFFICIAL"),
                        QStringLiteral("Copter"), {QStringLiteral("Pixhawk1-BL")}),
        manifestElement(9, QStringLiteral("Pixhawk1-1M"), QStringLiteral("apj"), QStringLiteral("OFFICIAL"),
                        QStringLiteral("Copter"), {QStringLiteral("Pixhawk1-1M-BL"), QStringLiteral("Pixhawk1-BL")}),
        manifestElement(9, QStringLiteral("Pixhawk1-beta"), QStringLiteral("apj"), QStringLiteral("BETA")),
        manifestElement(9, QStringLiteral("Pixhawk1-nuttx"), QStringLiteral("px4")),
        manifestElement(9, QStringLiteral("Pixhawk1-plane"), QStringLiteral("apj"), QStringLiteral("OFFICIAL"),
                        QStringLiteral("FIXED_WING")),
        manifestElement(50, QStringLiteral("fmuv5")),
    };
    const FirmwareCatalogue catalogue(testHosts());
    const QList<FirmwareCatalogue::ManifestEntry> entries = catalogue.manifestEntries(manifest(firmware));
    // Shows that reading the manifest dropped nothing, so whatever a row does not list was left
    // out by apmFirmwareList().
    QCOMPARE(entries.count(), firmware.count());

    FirmwareCatalogue::BoardMatch board;
    board.boardId = boardId;
    board.portDescription = description;
    board.buildType = static_cast<Controller::FirmwareBuildType_t>(buildType);
    board.chibios = chibios;
    board.vehicleType = static_cast<Controller::FirmwareVehicleType_t>(vehicleType);
    const FirmwareCatalogue::ApmFirmwareList list = FirmwareCatalogue::apmFirmwareList(entries, board);

    QStringList names;
    QStringList urls;
    // The line asking for a choice has an empty address at the same position, which keeps names
    // and addresses in step index by index.
    if (chooseLine) {
        names << QStringLiteral("Choose board type");
        urls << QString();
    }
    // Rebuilds the addresses as manifestElement() made them; only the nuttx platform was given the
    // px4 format.
    for (const QString& platform : platforms) {
        const QString format =
            platform.endsWith(QLatin1String("nuttx")) ? QStringLiteral("px4") : QStringLiteral("apj");
        names << name(platform);
        urls << ardupilotUrl(platform + QLatin1Char('.') + format);
    }
    QCOMPARE(list.names, names);
    QCOMPARE(list.urls, urls);
    QCOMPARE(list.bestIndex, bestIndex);
}

void FirmwareCatalogueTest::readsDownloadedFiles_data()
{
    QTest::addColumn<bool>("manifestFile");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("error");

    // Leaves the flag out of v1.15.4, so the file reader must also treat an absent flag as a
    // release.
    const QByteArray releases = R"([{"name": "v1.16.0-rc1", "prerelease": true}, {"name": "v1.15.4"}])";
    const QByteArray manifestJson =
        QJsonDocument(manifest(QJsonArray{manifestElement(9, QStringLiteral("Pixhawk1"))}).object()).toJson();
    const auto gzip = [](const QByteArray& data) {
        return CompressionTestData::deflateCompress(data, CompressionTestData::gzipWindowBits);
    };

    QTest::newRow("release list") << false << releases << QString();
    // Empty content means that no file is written, so the reader is handed a path that does not
    // exist. The error column holds the start of the expected message, and an empty one means
    // success.
    QTest::newRow("release list missing") << false << QByteArray()
                                   << QStringLiteral("Unable to open github px4 releases json file");
    QTest::newRow("release list not json") << false << QByteArray("<html>")
                                   << QStringLiteral("Unable to open px4 releases json document");
    // Valid JSON of the wrong shape, which has a message of its own, apart from the one for text
    // that does not parse.
    QTest::newRow("release list an object") << false << QByteArray("{}")
                                   << QStringLiteral("px4 releases json document is not an array");
    QTest::newRow("manifest") << true << gzip(manifestJson) << QString();
    QTest::newRow("manifest missing") << true << QByteArray()
                                   << QStringLiteral("Inflate of compressed manifest failed");
    QTest::newRow("manifest not compressed") << true << manifestJson
                                   << QStringLiteral("Inflate of compressed manifest failed");
    // Twenty bytes hold the gzip header and only the beginning of the data, so decompression
    // starts but cannot finish.
    QTest::newRow("manifest truncated") << true << gzip(manifestJson).left(20)
                                   << QStringLiteral("Inflate of compressed manifest failed");
    // Decompresses well and fails only at the JSON step, hence the different message.
    QTest::newRow("manifest not json") << true << gzip("<html>")
                                   << QStringLiteral("Json file read failed");
}

void FirmwareCatalogueTest::readsDownloadedFiles()
{
    QFETCH(bool, manifestFile);
    QFETCH(QByteArray, content);
    QFETCH(QString, error);

    // The folder and its content are deleted when this object goes out of scope, also when a check
    // fails and returns early.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("download"));
    if (!content.isEmpty()) {
        QVERIFY(CompressionTestData::writeFile(path, content));
    }

    QString errorString;
    bool read = false;
    if (manifestFile) {
        QList<FirmwareCatalogue::ManifestEntry> entries;
        read = FirmwareCatalogue(testHosts()).readManifestFile(path, entries, errorString);
        // A failed read must leave the output list empty; the release names below follow the same
        // rule.
        QCOMPARE(entries.count(), read ? 1 : 0);
    } else {
        FirmwareCatalogue::ReleaseNames names;
        read = FirmwareCatalogue::readPX4ReleasesFile(path, names, errorString);
        QCOMPARE(names.stable, read ? QStringLiteral("v1.15.4") : QString());
        QCOMPARE(names.beta, read ? QStringLiteral("v1.16.0-rc1") : QString());
    }
    // The return value and the error column must agree: true exactly when no error is expected.
    QCOMPARE(read, error.isEmpty());
    // Compares only the beginning, so a message may go on with details. An empty expected error
    // matches any text, so rows that succeed are judged by the return value.
    QVERIFY2(errorString.startsWith(error), qPrintable(errorString));
}

// The .moc include after this line supplies the meta-object code for the Q_OBJECT class, which is
// declared in a source file instead of a header. It has to follow the class definition.
TAV_REGISTER_TEST(FirmwareCatalogueTest)
#include "FirmwareCatalogueTest.moc"
