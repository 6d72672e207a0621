/*
 * Checks how airframe metadata in XML becomes a catalogue of types and their airframes. Most tests
 * load a file into a catalogue of their own and compare it as text lines made by linesOf(). The
 * last test goes through loadAirframeMetaData() and the shared catalogue instance instead, which
 * must still be empty when it starts. Files written by the tests go to one temporary directory
 * under different names.
 */
#include "PX4AirframeLoader.h"

#include "AirframeCatalogue.h"
#include "TavTestApplication.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The root element stays open here; each row adds its groups and closes it, except the row that is
// cut short.
const QString header = QStringLiteral("<airframes><version>1</version>");
const QString unknownImage = QStringLiteral("qrc:/qmlimages/Airframe/AirframeUnknown");

// One line per airframe: type, picture, id and name, in catalogue order.
QStringList linesOf(const AirframeCatalogue& catalogue)
{
    QStringList lines;
    for (const AirframeCatalogue::Type& type : catalogue.types()) {
        for (const AirframeCatalogue::Airframe& airframe : type.airframes) {
            // Only the last part of the picture's path is kept, giving for example "Quadrotor
            // x|QuadRotorX|4001 Generic Quadcopter". Type and picture are filled in by one arg()
            // call, so a percent sign in the type name is not taken for a placeholder.
            lines.append(QStringLiteral("%1|%2|%3 %4")
                             .arg(type.name, type.imageResource.section(QLatin1Char('/'), -1))
                             .arg(airframe.autostartId)
                             .arg(airframe.name));
        }
    }
    return lines;
}

} // namespace

// The airframe catalogue as the loader reads it from the airframe metadata:
// the built-in file, the faults of a file and the choice of file.
class PX4AirframeLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void builtInCatalogue();
    void fileContents_data();
    void fileContents();
    void cachedFileWinsWhenPresent();
    void cutCachedFileGivesTheBuiltInCatalogue();

private:
    QTemporaryDir _dir;
};

void PX4AirframeLoaderTest::builtInCatalogue()
{
    AirframeCatalogue catalogue;
    QVERIFY(PX4AirframeLoader::load(PX4AirframeLoader::metaDataFile(QString()), catalogue));
    const QStringList lines = linesOf(catalogue);
    QCOMPARE(lines.size(), 54);
    // The three simulation groups are one type; names sort code by code.
    QCOMPARE(catalogue.types().size(), 25);
    QCOMPARE(catalogue.types().firstKey(), QStringLiteral("Airship"));
    const QStringList names = catalogue.types().keys();
    // By code, "+" (0x2B) comes before "H" (0x48), and "H" before "x" (0x78).
    QVERIFY(names.indexOf(QStringLiteral("Quadrotor +")) < names.indexOf(QStringLiteral("Quadrotor H")));
    QVERIFY(names.indexOf(QStringLiteral("Quadrotor H")) < names.indexOf(QStringLiteral("Quadrotor x")));
    // The capital "T" (0x54) sorts before the small "e" (0x65); an order that ignores case would
    // put "Vectored" first.
    QVERIFY(names.indexOf(QStringLiteral("VTOL Tiltrotor")) < names.indexOf(QStringLiteral("Vectored 6 DOF UUV")));
    // The bar in the filter ties the match to the type column, so an airframe that merely has the
    // word in its name is not picked up.
    QCOMPARE(lines.filter(QStringLiteral("Simulation|")),
             (QStringList{"Simulation|AirframeSimulation|1001 HIL Quadcopter X",
                          "Simulation|AirframeSimulation|1100 SIH Quadcopter X",
                          "Simulation|AirframeSimulation|1101 SIH plane AERT",
                          "Simulation|AirframeSimulation|1102 SIH Tailsitter Duo"}));
    QVERIFY(lines.contains(
        QStringLiteral("Octorotor Coaxial|OctoRotorXCoaxial|12001 Generic 10\" Octo coaxial geometry")));
    QCOMPARE(lines.filter(QStringLiteral("UVify IFO")).size(), 2);
    // Every type's picture is a resource of its own, or the unknown one by name.
    for (const AirframeCatalogue::Type& type : catalogue.types()) {
        // Dropping the three letters "qrc" turns "qrc:/..." into ":/...", the form in which QFile
        // finds a resource.
        QVERIFY2(QFile::exists(type.imageResource.mid(3)), qPrintable(type.imageResource));
    }
    QCOMPARE(catalogue.types().value(QStringLiteral("Underwater Robot")).imageResource, unknownImage);
}

// "complete" is what load() returns and "lines" is what the catalogue holds afterwards. They are
// separate because a failed load can still leave airframes behind.
void PX4AirframeLoaderTest::fileContents_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QStringList>("lines");

    const QString group = QStringLiteral("<airframe_group name=\"Quadrotor x\" image=\"QuadRotorX\">"
                                         "<airframe name=\"Generic Quadcopter\" id=\"4001\"/></airframe_group>");
    const QString quad = QStringLiteral("Quadrotor x|QuadRotorX|4001 Generic Quadcopter");
    QTest::newRow("version 0") << "<airframes><version>0</version>" + group + "</airframes>" << false << QStringList();
    // The version has to come first: the group is sound, yet nothing of it is taken.
    QTest::newRow("group before the version")
        << "<airframes>" + group + "<version>1</version></airframes>" << false << QStringList();
    QTest::newRow("version not a number") << "<airframes><version>one</version></airframes>" << false << QStringList();
    QTest::newRow("version stamps and unknown airframe elements skipped")
        << "<airframes><airframe_version_major>1</airframe_version_major><version>1</version>"
           "<airframe_group name=\"Quadrotor x\" image=\"QuadRotorX\"><airframe name=\"Generic Quadcopter\" "
           "id=\"4001\"><class>Copter</class><maintainer>x</maintainer><output name=\"MAIN1\">motor</output>"
           "</airframe></airframe_group></airframes>"
        << true << QStringList{quad};
    QTest::newRow("missing picture")
        << header + "<airframe_group name=\"Odd\" image=\"NoSuchPicture\"><airframe name=\"A\" id=\"7\"/>"
                    "</airframe_group></airframes>"
        << true << QStringList{"Odd|AirframeUnknown|7 A"};
    // Reading stops at the bad id, but the airframe of the sound group before it stays in the
    // catalogue.
    QTest::newRow("id not a number keeps what came before")
        << header + group + "<airframe_group name=\"Odd\" image=\"Plane\"><airframe name=\"A\" id=\"x7\"/>"
                            "</airframe_group></airframes>"
        << false << QStringList{quad};
    QTest::newRow("airframe without an id")
        << header + "<airframe_group name=\"Odd\" image=\"Plane\"><airframe name=\"A\"/></airframe_group></airframes>"
        << false << QStringList();
    QTest::newRow("group without a picture")
        << header + "<airframe_group name=\"Odd\"><airframe name=\"A\" id=\"7\"/></airframe_group></airframes>"
        << false << QStringList();
    QTest::newRow("airframe outside a group") << header + "<airframe name=\"A\" id=\"7\"/></airframes>" << false
                                              << QStringList();
    // The same element is skipped inside an airframe, as an earlier row shows, but directly inside
    // a group it fails the load.
    QTest::newRow("unknown element in a group")
        << header + "<airframe_group name=\"Odd\" image=\"Plane\"><class/></airframe_group></airframes>" << false
        << QStringList();
    // The group's opening tag is 54 characters long, so 60 end within "<airfr" and no airframe has
    // been read.
    QTest::newRow("cut short") << header + group.left(60) << false << QStringList();
}

void PX4AirframeLoaderTest::fileContents()
{
    QFETCH(QString, contents);
    QFETCH(bool, complete);
    QFETCH(QStringList, lines);

    QVERIFY(_dir.isValid());
    // Row names differ, so each row gets its own file, for example "cut_short.xml".
    const QString path = _dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".xml");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents.toUtf8());
    file.close();

    AirframeCatalogue catalogue;
    QCOMPARE(PX4AirframeLoader::load(path, catalogue), complete);
    QCOMPARE(linesOf(catalogue), lines);
}

void PX4AirframeLoaderTest::cachedFileWinsWhenPresent()
{
    const QString cached = _dir.filePath(QStringLiteral("cached.xml"));
    const QString builtIn = QStringLiteral(":/AutoPilotPlugins/PX4/AirframeFactMetaData.xml");
    QCOMPARE(PX4AirframeLoader::metaDataFile(QString()), builtIn);
    // The file does not exist yet, so this must run before it is written below; a name without a
    // file falls back like an empty name.
    QCOMPARE(PX4AirframeLoader::metaDataFile(cached), builtIn);
    QFile file(cached);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // It holds neither a version nor an airframe, which shows that the choice rests on the file
    // being there, not on its contents.
    file.write("<airframes/>");
    file.close();
    QCOMPARE(PX4AirframeLoader::metaDataFile(cached), cached);
}

// What a full disk left of the metadata of a flashed image: its first
// airframes only. The run's catalogue is filled once, here alone.
void PX4AirframeLoaderTest::cutCachedFileGivesTheBuiltInCatalogue()
{
    const QString cached = _dir.filePath(QStringLiteral("cut.xml"));
    const QByteArray whole =
        (header + "<airframe_group name=\"Cut Type\" image=\"QuadRotorX\"><airframe name=\"Before\" id=\"4001\"/>"
                  "<airframe name=\"After the cut\" id=\"4002\"/></airframe_group></airframes>")
            .toUtf8();
    QFile file(cached);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Cuts inside the second airframe's name, so the first airframe, "Before", is whole and could
    // be read.
    file.write(whole.left(whole.indexOf("After")));
    file.close();
    AirframeCatalogue& catalogue = AirframeCatalogue::instance();
    // The other tests fill catalogues of their own, so the shared one is untouched until here;
    // filling it earlier would break this check.
    QVERIFY(!catalogue.loaded() && catalogue.isEmpty());

    PX4AirframeLoader().loadAirframeMetaData(cached);

    QVERIFY(catalogue.loaded());
    // What was read before the cut has to be discarded, not kept beside the built-in types.
    QVERIFY(!catalogue.types().contains(QStringLiteral("Cut Type")));
    AirframeCatalogue builtIn;
    QVERIFY(PX4AirframeLoader::load(PX4AirframeLoader::metaDataFile(QString()), builtIn));
    QCOMPARE(linesOf(catalogue), linesOf(builtIn));
}

TAV_REGISTER_APP_TEST(PX4AirframeLoaderTest)
#include "PX4AirframeLoaderTest.moc"
