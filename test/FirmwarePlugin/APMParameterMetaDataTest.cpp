/*
 * Checks how APMParameterMetaData turns ArduPilot parameter XML into FactMetaData, both with the
 * files built into the program and with small documents written for a single test. Most tests
 * follow one path: assemble XML with paramFile and libraryParam, save it with _writeFixture, load
 * it into a local APMParameterMetaData, then look parameters up by name, vehicle type and value
 * type. A lookup that finds no record still returns metadata, recognisable by its empty name, and
 * many checks rest on that. LogCapture objects are created before the load, because they must be
 * in place when its messages are sent. The loader keeps what it read from a path for the life of
 * the process, so fixtures get fresh paths.
 */
#include "APMParameterMetaData.h"
#include "LogCapture.h"
#include "TavTestRegistry.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

namespace {

using Type = FactMetaData::ValueType_t;

// The macro must expand to a string literal, since QStringLiteral accepts nothing else. An empty
// text marks a build without the metadata files, and the tests that load them skip themselves
// then.
const QString apmMetaDataVersion = QStringLiteral(TAV_APM_PARAMETER_METADATA_VERSION);

// Gives the Qt resource path of a built-in file. Kind "Copter" with version text "4.7" gives
// ":/FirmwarePlugin/APM/APMParameterFactMetaData.Copter.4.7.xml", the same form that
// versionFromFileName parses.
QString apmBuiltInFile(const QString& kind)
{
    // Passing both strings to one arg call replaces the two markers in a single pass, so a percent
    // sign inside kind could not be mistaken for the second marker.
    return QStringLiteral(":/FirmwarePlugin/APM/APMParameterFactMetaData.%1.%2.xml").arg(kind, apmMetaDataVersion);
}

// Wraps ready-made sections in a complete document, vehicle sections first and library sections
// after them. Either argument may be {}, which leaves that part empty but its element present. The
// text goes in unescaped, so callers must pass valid XML unless the error is what they test.
QByteArray paramFile(const QByteArray& vehicles, const QByteArray& libraries)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<paramfile>\n<vehicles>\n" + vehicles
        + "</vehicles>\n<libraries>\n" + libraries + "</libraries>\n</paramfile>\n";
}

// A library section holding one parameter with the given children.
QByteArray libraryParam(const QByteArray& name, const QByteArray& children)
{
    // Tests rely on these fixed texts: humanName comes back as the short description "Test
    // parameter". The section name stays "TEST_" whatever the parameter is called, so joining two
    // results gives two sections of the same name.
    return "<parameters name=\"TEST_\">\n<param humanName=\"Test parameter\" name=\"" + name
        + "\" documentation=\"A parameter under test\" user=\"Advanced\">\n" + children
        + "\n</param>\n</parameters>\n";
}

} // namespace

// Qt Test runs the private slots in the order of declaration and feeds a test from the slot of the
// same name ending in _data. initTestCase runs once, init before each test and again before each
// of its data rows. Because the class is declared in a .cpp file, its moc output has to be
// included at the end.
class APMParameterMetaDataTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void builtInFilesDescribeSitlParameters_data();
    void builtInFilesDescribeSitlParameters();
    void builtInCopterBitmaskEnumerationAndGains();
    void builtInFilesLoadWithoutWarnings_data();
    void builtInFilesLoadWithoutWarnings();
    void copterFileGivesSubmarineOnlyLibraryParameters();
    void versionFromFileName_data();
    void versionFromFileName();
    void secondLoadChangesNothing();
    void fileIsReadOncePerRun();
    void missingFileGivesGenericMetaData();
    void rangeSeparators_data();
    void rangeSeparators();
    void bitmaskText_data();
    void bitmaskText();
    void bitmaskValueFollowsValueType_data();
    void bitmaskValueFollowsValueType();
    void enumerationWithCodeOutOfRangeIsDropped();
    void flagsAreTrueInAnyCase_data();
    void flagsAreTrueInAnyCase();
    void repeatedLibraryParameterTakesLaterDefinition();
    void namesAndGroups();
    void vehicleSectionWinsOverLibraries();
    void roverFallsBackToApmRover2Section();
    void sectionsOfOtherVehicleKindsAreSkipped();
    void pidGainsGetSixDecimalPlaces_data();
    void pidGainsGetSixDecimalPlaces();
    void lookupsReturnIndependentCopies();
    void unknownElementInParamIsReportedAndSkipped();
    void malformedFileEndsLoad_data();
    void malformedFileEndsLoad();

private:
    QString _writeFixture(const QByteArray& contents);

    // Replaced by init, so no test sees the fixtures of another one. Destroying the old
    // QTemporaryDir deletes its directory along with the files in it.
    QScopedPointer<QTemporaryDir> _dir;
    // Counts on through the whole run and is not reset by init. That keeps file names distinct
    // within a test that writes two fixtures, and no later test can reuse a path whose contents
    // the loader already holds.
    int _fixtureCount = 0;
};

// Debug output of the first category must be on, because several tests count debug lines such as
// "Loading parameter meta data:" and would find none otherwise. The verbose category is switched
// off to keep its output away from the log.
void APMParameterMetaDataTest::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("APMParameterMetaDataLog.debug=true\n"
                                                    "APMParameterMetaDataVerboseLog.debug=false"));
}

void APMParameterMetaDataTest::init()
{
    // The new directory is created before reset deletes the old one, so two directories in a row
    // cannot get the same name.
    _dir.reset(new QTemporaryDir);
    // When a check fails in init, Qt Test does not run the test function that follows, so
    // _writeFixture can count on a usable directory.
    QVERIFY(_dir->isValid());
}

// Saves the contents under a new name and returns the full path. The file is closed and flushed
// when the local QFile goes out of scope, which happens before the caller can hand the path to the
// loader. It needs the directory made by init.
QString APMParameterMetaDataTest::_writeFixture(const QByteArray& contents)
{
    const QString path = _dir->filePath(QStringLiteral("fixture%1.xml").arg(++_fixtureCount));
    QFile file(path);
    // The file must be open before write is tried, which the order of the two conditions ensures.
    // A short write counts as a failure too, since a cut-off document would make a parser test
    // fail for the wrong reason.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        // QVERIFY ends in a plain return and so cannot be used in a function that returns a value.
        // qFatal stops the run instead.
        qFatal("cannot write fixture %s", qPrintable(path));
    }
    return path;
}

// The vehicle type travels as int and is cast back to MAV_TYPE in the test. The rover and boat
// rows expect the same values from the same file, which shows that both vehicle types read the
// rover section. NaN in the increment column means that the file gives no increment.
void APMParameterMetaDataTest::builtInFilesDescribeSitlParameters_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("vehicleType");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Type>("type");
    QTest::addColumn<QString>("shortDescription");
    QTest::addColumn<QString>("units");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("increment");

    QTest::newRow("copter WPNAV_SPEED") << "Copter" << int(MAV_TYPE_QUADROTOR) << "WPNAV_SPEED" << Type::Float
                                        << "Waypoint Horizontal Speed Target" << "cm/s" << 10.0 << 2000.0 << 50.0;
    QTest::newRow("plane TRIM_THROTTLE") << "Plane" << int(MAV_TYPE_FIXED_WING) << "TRIM_THROTTLE" << Type::Int8
                                         << "Throttle cruise percentage" << "%" << 0.0 << 100.0 << 1.0;
    QTest::newRow("rover CRUISE_SPEED") << "Rover" << int(MAV_TYPE_GROUND_ROVER) << "CRUISE_SPEED" << Type::Float
                                        << "Target cruise speed in auto modes" << "m/s" << 0.0 << 100.0 << 0.1;
    QTest::newRow("boat CRUISE_SPEED") << "Rover" << int(MAV_TYPE_SURFACE_BOAT) << "CRUISE_SPEED" << Type::Float
                                       << "Target cruise speed in auto modes" << "m/s" << 0.0 << 100.0 << 0.1;
    QTest::newRow("sub JS_GAIN_DEFAULT") << "Sub" << int(MAV_TYPE_SUBMARINE) << "JS_GAIN_DEFAULT" << Type::Float
                                         << "Default gain at boot" << "" << 0.1 << 1.0 << qQNaN();
}

void APMParameterMetaDataTest::builtInFilesDescribeSitlParameters()
{
    if (apmMetaDataVersion.isEmpty()) {
        QSKIP("built without the ArduPilot parameter metadata");
    }
    QFETCH(QString, kind);
    QFETCH(int, vehicleType);
    QFETCH(QString, name);
    QFETCH(Type, type);
    QFETCH(QString, shortDescription);
    QFETCH(QString, units);
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, increment);

    // The value type comes from the caller of the lookup, not from the file, which is why each row
    // names one. The returned object is a child of metaDataFile and must neither be deleted here
    // nor used after it is gone.
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(apmBuiltInFile(kind));
    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(name, MAV_TYPE(vehicleType), type);

    QCOMPARE(metaData->name(), name);
    QCOMPARE(metaData->type(), type);
    QCOMPARE(metaData->category(), QStringLiteral("Standard"));
    QCOMPARE(metaData->shortDescription(), shortDescription);
    QVERIFY(!metaData->longDescription().isEmpty());
    QCOMPARE(metaData->rawUnits(), units);
    QCOMPARE(metaData->cookedUnits(), units);
    // A Float parameter holds its limits as float, so the expected number takes the same rounding.
    // For JS_GAIN_DEFAULT the minimum 0.1 becomes about 0.1000000015, which is too far from the
    // double 0.1 for QCOMPARE. The whole numbers of the Int8 row pass through the conversion
    // unchanged.
    QCOMPARE(metaData->rawMin().toDouble(), double(float(min)));
    QCOMPARE(metaData->rawMax().toDouble(), double(float(max)));
    // NaN is not equal to itself, so a missing increment needs its own test. A given increment is
    // compared without the float rounding used for the limits: 0.1 is expected back as a double.
    if (qIsNaN(increment)) {
        QVERIFY(qIsNaN(metaData->rawIncrement()));
    } else {
        QCOMPARE(metaData->rawIncrement(), increment);
    }
}

// Looks at three records of the copter file that exercise different parts of a lookup: a bitmask,
// an enumeration and the decimal places of a gain. A bitmask parameter is expected to have no
// enumeration and the other way round.
void APMParameterMetaDataTest::builtInCopterBitmaskEnumerationAndGains()
{
    if (apmMetaDataVersion.isEmpty()) {
        QSKIP("built without the ArduPilot parameter metadata");
    }
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(apmBuiltInFile(QStringLiteral("Copter")));

    const FactMetaData* armingCheck = metaDataFile.getMetaDataForFact(QStringLiteral("ARMING_CHECK"),
                                                                      MAV_TYPE_QUADROTOR, Type::Int32);
    QCOMPARE(armingCheck->shortDescription(), QStringLiteral("Arm Checks to Perform (bitmask)"));
    QCOMPARE(armingCheck->group(), QStringLiteral("ARMING"));
    const QStringList bits = armingCheck->bitmaskStrings();
    const QVariantList bitValues = armingCheck->bitmaskValues();
    // Bits 0 to 19 are 20 positions, and one of them is left out, which gives 19 entries. A value
    // is 1 shifted by the bit number from the file, not by the list index: the last entry sits at
    // index 18 but has the value 1 << 19. The counts must agree because strings and values are
    // paired by index.
    QCOMPARE(bits.count(), 19);
    QCOMPARE(bitValues.count(), 19);
    QCOMPARE(bits.first(), QStringLiteral("All"));
    QCOMPARE(bitValues.first().toInt(), 1);
    // Bit 9 is not in use, so positions and list indexes part here.
    QCOMPARE(bits.at(9), QStringLiteral("Logging Available"));
    QCOMPARE(bitValues.at(9).toInt(), 1 << 10);
    QCOMPARE(bits.last(), QStringLiteral("FFT"));
    QCOMPARE(bitValues.last().toInt(), 1 << 19);
    QVERIFY(armingCheck->enumStrings().isEmpty());

    const FactMetaData* frameClass = metaDataFile.getMetaDataForFact(QStringLiteral("FRAME_CLASS"),
                                                                     MAV_TYPE_QUADROTOR, Type::Int8);
    QCOMPARE(frameClass->shortDescription(), QStringLiteral("Frame Class"));
    QVERIFY(frameClass->vehicleRebootRequired());
    // Here index and code agree at the checked places, unlike in the bitmask above: entry 1 has
    // code 1, and the last of the 18 entries, at index 17, has code 17.
    QCOMPARE(frameClass->enumStrings().count(), 18);
    QCOMPARE(frameClass->enumStrings().at(1), QStringLiteral("Quad"));
    QCOMPARE(frameClass->enumValues().at(1).toInt(), 1);
    QCOMPARE(frameClass->enumStrings().last(), QStringLiteral("Dynamic Scripting Matrix"));
    QCOMPARE(frameClass->enumValues().last().toInt(), 17);
    QVERIFY(frameClass->bitmaskStrings().isEmpty());

    const FactMetaData* rollGain = metaDataFile.getMetaDataForFact(QStringLiteral("ATC_RAT_RLL_P"),
                                                                   MAV_TYPE_QUADROTOR, Type::Float);
    QCOMPARE(rollGain->shortDescription(), QStringLiteral("Roll axis rate controller P gain"));
    // The six places come from the ending of the name together with the Float type;
    // pidGainsGetSixDecimalPlaces covers that rule in detail.
    QCOMPARE(rollGain->decimalPlaces(), 6);
}

void APMParameterMetaDataTest::builtInFilesLoadWithoutWarnings_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"Copter", "Plane", "Rover", "Sub"}) {
        QTest::newRow(kind) << QString::fromLatin1(kind);
    }
}

// The files also repeat every bitmask as bitmask/bit elements; those must
// not flood the log.
void APMParameterMetaDataTest::builtInFilesLoadWithoutWarnings()
{
    if (apmMetaDataVersion.isEmpty()) {
        QSKIP("built without the ArduPilot parameter metadata");
    }
    QFETCH(QString, kind);
    // A file that does not exist loads without a warning, as missingFileGivesGenericMetaData
    // shows. Without this check a missing resource would pass the comparison of warnings below.
    QVERIFY(QFile::exists(apmBuiltInFile(kind)));

    LogCapture log;
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(apmBuiltInFile(kind));
    QCOMPARE(log.warnings(), QStringList());
    // An empty list of warnings does not prove that anything was loaded, so one parameter found in
    // all four files is looked up as well. A generic vehicle type is enough because the record is
    // a library parameter.
    QVERIFY(!metaDataFile.getMetaDataForFact(QStringLiteral("MAV_SYSID"), MAV_TYPE_GENERIC, Type::Int16)
                 ->shortDescription()
                 .isEmpty());
}

// Loads the copter file but asks as a submarine. FRAME_CLASS belongs to the copter section and is
// not found, although builtInCopterBitmaskEnumerationAndGains finds it for a quadrotor.
// ARMING_CHECK stands in the libraries, which serve any vehicle type, and is found.
void APMParameterMetaDataTest::copterFileGivesSubmarineOnlyLibraryParameters()
{
    if (apmMetaDataVersion.isEmpty()) {
        QSKIP("built without the ArduPilot parameter metadata");
    }
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(apmBuiltInFile(QStringLiteral("Copter")));

    const FactMetaData* frameClass = metaDataFile.getMetaDataForFact(QStringLiteral("FRAME_CLASS"),
                                                                     MAV_TYPE_SUBMARINE, Type::Int8);
    // These are the marks of generic metadata: an empty name, the category "Advanced" and a group
    // taken from the requested name itself, here the part of FRAME_CLASS before the underscore.
    QCOMPARE(frameClass->name(), QString());
    QCOMPARE(frameClass->category(), QStringLiteral("Advanced"));
    QCOMPARE(frameClass->group(), QStringLiteral("FRAME"));
    QVERIFY(frameClass->enumStrings().isEmpty());

    const FactMetaData* armingCheck = metaDataFile.getMetaDataForFact(QStringLiteral("ARMING_CHECK"),
                                                                      MAV_TYPE_SUBMARINE, Type::Int32);
    QCOMPARE(armingCheck->name(), QStringLiteral("ARMING_CHECK"));
}

// The function works on the text of the name alone, so none of these paths has to exist. It
// accepts one digit for each part of the version, followed by .xml; anything else gives -1 for
// both numbers.
void APMParameterMetaDataTest::versionFromFileName_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");

    QTest::newRow("built-in name") << ":/FirmwarePlugin/APM/APMParameterFactMetaData.Copter.4.7.xml" << 4 << 7;
    QTest::newRow("plain path") << "/tmp/meta.3.6.xml" << 3 << 6;
    // The name is refused as a whole. Reading 3.10 as 3.1 would point to a different version.
    QTest::newRow("two-digit minor") << ":/FirmwarePlugin/APM/APMParameterFactMetaData.Plane.3.10.xml" << -1 << -1;
    QTest::newRow("no version") << "/tmp/meta.xml" << -1 << -1;
    QTest::newRow("other suffix") << "/tmp/meta.4.2.json" << -1 << -1;
}

void APMParameterMetaDataTest::versionFromFileName()
{
    QFETCH(QString, file);
    QFETCH(int, major);
    QFETCH(int, minor);

    LogCapture log;
    // Starting from 0 makes sure that an expected -1 was really written by the call, in both
    // output arguments.
    int majorVersion = 0;
    int minorVersion = 0;
    APMParameterMetaData::getParameterMetaDataVersionInfo(file, majorVersion, minorVersion);
    QCOMPARE(majorVersion, major);
    QCOMPARE(minorVersion, minor);
    // A major version of -1 also tells that a warning is expected. Its full text is compared,
    // including the file name, and a name that parses must log nothing at all.
    const QStringList expectedWarnings =
        major == -1 ? QStringList{QStringLiteral("Unable to parse version from parameter meta data file name: '%1'")
                                      .arg(file)}
                    : QStringList();
    QCOMPARE(log.warnings(), expectedWarnings);
}

// An object takes its data from the first load, and a later call is ignored even when it names
// another file. So FIRST_ONE is found, SECOND_ONE gives the empty name of generic metadata, and
// one loading message is logged instead of two.
void APMParameterMetaDataTest::secondLoadChangesNothing()
{
    const QString first = _writeFixture(paramFile({}, libraryParam("FIRST_ONE", {})));
    const QString second = _writeFixture(paramFile({}, libraryParam("SECOND_ONE", {})));

    LogCapture log;
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(first);
    metaDataFile.loadParameterFactMetaDataFile(second);
    QCOMPARE(log.lines(QtDebugMsg, QStringLiteral("Loading parameter meta data:")).count(), 1);
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("FIRST_ONE"), MAV_TYPE_GENERIC, Type::Int32)->name(),
             QStringLiteral("FIRST_ONE"));
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("SECOND_ONE"), MAV_TYPE_GENERIC, Type::Int32)->name(),
             QString());
}

// Two objects load the same path one after the other, with the file deleted in between. The single
// loading message and the found parameter together show that the second object is served from what
// the process kept.
void APMParameterMetaDataTest::fileIsReadOncePerRun()
{
    // What a vehicle that connects again finds: the file it loaded before,
    // without reading it a second time.
    const QString path = _writeFixture(paramFile({}, libraryParam("KEPT_ONE", {})));
    LogCapture log;
    {
        // The inner scope destroys the first object before the second load. What is kept must
        // therefore not belong to the object that read it.
        APMParameterMetaData firstVehicle;
        firstVehicle.loadParameterFactMetaDataFile(path);
    }
    // With the file gone, a second read could not succeed and KEPT_ONE would come back without a
    // name. The loader must have closed the file by now, since an open file cannot be removed on
    // Windows.
    QVERIFY(QFile::remove(path));

    APMParameterMetaData nextVehicle;
    nextVehicle.loadParameterFactMetaDataFile(path);
    QCOMPARE(log.lines(QtDebugMsg, QStringLiteral("Loading parameter meta data:")).count(), 1);
    const FactMetaData* metaData =
        nextVehicle.getMetaDataForFact(QStringLiteral("KEPT_ONE"), MAV_TYPE_GENERIC, Type::Int32);
    QCOMPARE(metaData->name(), QStringLiteral("KEPT_ONE"));
    // The metadata belongs to the object that was asked, even though another one read the file.
    QCOMPARE(metaData->parent(), &nextVehicle);
}

// Loading a path that does not exist is not an error: nothing is warned about, and lookups still
// return usable metadata of the requested type. Callers thus never have to test for a missing
// record before using the result.
void APMParameterMetaDataTest::missingFileGivesGenericMetaData()
{
    LogCapture log;
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_dir->filePath(QStringLiteral("absent.xml")));
    QCOMPARE(log.warnings(), QStringList());

    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("SERVO10_FUNCTION"),
                                                                   MAV_TYPE_QUADROTOR, Type::Int16);
    QCOMPARE(metaData->type(), Type::Int16);
    QCOMPARE(metaData->category(), QStringLiteral("Advanced"));
    // The group is the text before the first underscore without its trailing digits:
    // SERVO10_FUNCTION gives SERVO10 and then SERVO.
    QCOMPARE(metaData->group(), QStringLiteral("SERVO"));
    QCOMPARE(metaData->parent(), &metaDataFile);
    QCOMPARE(log.lines(QtDebugMsg, QStringLiteral("No metaData for")).count(), 1);
}

// Numbers may be separated by a space, by the word "to" or by a hyphen. In the refused rows the
// limits are mere fillers, because the test compares with the limits of the type there.
void APMParameterMetaDataTest::rangeSeparators_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");

    QTest::newRow("space") << QByteArray("1 255") << true << 1.0 << 255.0;
    QTest::newRow("decimals") << QByteArray("0.0 1000.0") << true << 0.0 << 1000.0;
    QTest::newRow("word to") << QByteArray("0 to 10") << true << 0.0 << 10.0;
    QTest::newRow("hyphen") << QByteArray("5-10") << true << 5.0 << 10.0;
    QTest::newRow("negative minimum") << QByteArray("-100 0") << true << -100.0 << 0.0;
    QTest::newRow("surrounding spaces") << QByteArray("  2 8  ") << true << 2.0 << 8.0;
    // Cutting at the hyphens gives an empty piece, 5 and 10 rather than two numbers, and there is
    // no space to cut at. The row "-100 0" works because its space separates the numbers and the
    // hyphen can stay a sign.
    QTest::newRow("negative minimum with hyphen") << QByteArray("-5-10") << false << 0.0 << 0.0;
    // Two spaces in a row enclose an empty piece, so a cut at each space yields three pieces
    // instead of two.
    QTest::newRow("two spaces") << QByteArray("0  10") << false << 0.0 << 0.0;
    QTest::newRow("one number") << QByteArray("42") << false << 0.0 << 0.0;
}

void APMParameterMetaDataTest::rangeSeparators()
{
    QFETCH(QByteArray, range);
    QFETCH(bool, parsed);
    QFETCH(double, min);
    QFETCH(double, max);

    LogCapture log;
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(
        _writeFixture(paramFile({}, libraryParam("TEST_RANGE", "<field name=\"Range\">" + range + "</field>"))));
    // Asking for Double keeps the limits free of float rounding, so they can be compared with the
    // columns directly.
    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_RANGE"), MAV_TYPE_GENERIC,
                                                                   Type::Double);
    if (parsed) {
        QCOMPARE(metaData->rawMin().toDouble(), min);
        QCOMPARE(metaData->rawMax().toDouble(), max);
    } else {
        // A range that cannot be read leaves the limits as wide as the type allows, and the
        // parameter itself stays usable. The problem is logged as a debug message, not as a
        // warning.
        QCOMPARE(metaData->rawMin(), FactMetaData::minForType(Type::Double));
        QCOMPARE(metaData->rawMax(), FactMetaData::maxForType(Type::Double));
        QCOMPARE(log.lines(QtDebugMsg, QStringLiteral("something wrong with range, all three separators have failed"))
                     .count(),
                 1);
    }
}

// An empty list means that the whole bitmask is refused. One bad entry is enough:
// "0:Roll,1:Pitch," yields nothing, although its first two entries are well formed.
void APMParameterMetaDataTest::bitmaskText_data()
{
    QTest::addColumn<QByteArray>("bitmask");
    QTest::addColumn<QStringList>("bits");

    QTest::newRow("three bits") << QByteArray("0:Roll,1:Pitch,2:Yaw") << QStringList{"Roll", "Pitch", "Yaw"};
    // The space before the number 1 does no harm, while the one after the colon becomes part of
    // the description.
    QTest::newRow("spaces kept") << QByteArray("0:Roll, 1: Pitch") << QStringList{"Roll", " Pitch"};
    QTest::newRow("trailing comma") << QByteArray("0:Roll,1:Pitch,") << QStringList();
    QTest::newRow("empty text") << QByteArray() << QStringList();
    QTest::newRow("colon in description") << QByteArray("0:Roll,1:Pitch:fast") << QStringList();
    QTest::newRow("bit number not a number") << QByteArray("0:Roll,x:Pitch") << QStringList();
}

void APMParameterMetaDataTest::bitmaskText()
{
    QFETCH(QByteArray, bitmask);
    QFETCH(QStringList, bits);

    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(
        paramFile({}, libraryParam("TEST_BITS", "<field name=\"Bitmask\">" + bitmask + "</field>"))));
    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_BITS"), MAV_TYPE_GENERIC,
                                                                   Type::Uint32);
    QCOMPARE(metaData->bitmaskStrings(), bits);
    QCOMPARE(metaData->bitmaskValues().count(), bits.count());
    for (int i = 0; i < bits.count(); ++i) {
        // The loop index doubles as the bit number, so a row that expects bits must number them
        // from 0 without a gap. In "three bits", Yaw at index 2 has to be 1u << 2, which is 4.
        QCOMPARE(metaData->bitmaskValues().at(i).toUInt(), 1u << i);
    }
}

// The value of a bit depends on the type the caller asks for. Bit 7 is 128, which fits Uint8, but
// as Int8 the same pattern reads -128; bit 15 of Int16 gives -32768 in the same way. An invalid
// QVariant marks a type that cannot have a bitmask.
void APMParameterMetaDataTest::bitmaskValueFollowsValueType_data()
{
    QTest::addColumn<Type>("type");
    QTest::addColumn<QByteArray>("bit");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("Int8 bit 7") << Type::Int8 << QByteArray("7") << QVariant(-128);
    QTest::newRow("Uint8 bit 7") << Type::Uint8 << QByteArray("7") << QVariant(128u);
    QTest::newRow("Int16 bit 15") << Type::Int16 << QByteArray("15") << QVariant(-32768);
    QTest::newRow("Int32 bit 31") << Type::Int32 << QByteArray("31") << QVariant(std::numeric_limits<qint32>::min());
    QTest::newRow("Uint32 bit 31") << Type::Uint32 << QByteArray("31") << QVariant(2147483648u);
    // The bit number is taken modulo 32: 33 becomes 1, and 1 << 1 is 2.
    QTest::newRow("bit 33 wraps to 1") << Type::Uint32 << QByteArray("33") << QVariant(2u);
    QTest::newRow("Float has no bits") << Type::Float << QByteArray("3") << QVariant();
}

void APMParameterMetaDataTest::bitmaskValueFollowsValueType()
{
    QFETCH(Type, type);
    QFETCH(QByteArray, bit);
    QFETCH(QVariant, value);

    LogCapture log;
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(
        paramFile({}, libraryParam("TEST_BITS", "<field name=\"Bitmask\">" + bit + ":Selected</field>"))));
    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_BITS"), MAV_TYPE_GENERIC,
                                                                   type);
    // For a Float the bitmask is left out and the reason logged once. The return is needed because
    // the list of values is empty and first() must not be called on it.
    if (!value.isValid()) {
        QVERIFY(metaData->bitmaskStrings().isEmpty());
        QCOMPARE(log.lines(QtDebugMsg, QStringLiteral("Invalid type for bitmask, name: \"TEST_BITS\"")).count(), 1);
        return;
    }
    QCOMPARE(metaData->bitmaskStrings(), QStringList{QStringLiteral("Selected")});
    // The stored values have different integer types, so both sides are widened first. A 64-bit
    // number holds both the smallest qint32 and 2147483648, which would not fit in an int.
    QCOMPARE(metaData->bitmaskValues().first().toLongLong(), value.toLongLong());
}

// One code outside the range costs the parameter its whole enumeration: 9 is above the maximum of
// 3, so Off and On go too, although 0 and 1 are allowed. The same values without a Range element
// are kept, since 9 is well inside the limits of Int32.
void APMParameterMetaDataTest::enumerationWithCodeOutOfRangeIsDropped()
{
    const QByteArray values = "<values>\n<value code=\"0\">Off</value>\n<value code=\"1\">On</value>\n"
                              "<value code=\"9\">Beyond</value>\n</values>";
    LogCapture log;
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(paramFile(
        {}, libraryParam("TEST_ENUM", "<field name=\"Range\">0 3</field>\n" + values)
                + libraryParam("TEST_GOOD", values))));

    const FactMetaData* outOfRange = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_ENUM"), MAV_TYPE_GENERIC,
                                                                     Type::Int32);
    QVERIFY(outOfRange->enumStrings().isEmpty());
    QVERIFY(outOfRange->enumValues().isEmpty());
    QCOMPARE(log.lines(QtDebugMsg, QStringLiteral("Invalid enum value, name: \"TEST_ENUM\"")).count(), 1);

    const FactMetaData* inRange = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_GOOD"), MAV_TYPE_GENERIC,
                                                                  Type::Int32);
    // The extra parentheses keep the commas between the braces from being taken as separators of
    // macro arguments.
    QCOMPARE(inRange->enumStrings(), (QStringList{"Off", "On", "Beyond"}));
    QCOMPARE(inRange->enumValues(), (QVariantList{0, 1, 9}));
}

// A flag is set by the word "true" alone, whatever its case and the spaces around it. Other words,
// "yes" among them, leave it unset without an error.
void APMParameterMetaDataTest::flagsAreTrueInAnyCase_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("set");

    QTest::newRow("True") << QByteArray("True") << true;
    QTest::newRow("mixed case with spaces") << QByteArray("  tRuE ") << true;
    QTest::newRow("yes") << QByteArray("yes") << false;
    QTest::newRow("False") << QByteArray("False") << false;
}

void APMParameterMetaDataTest::flagsAreTrueInAnyCase()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, set);

    APMParameterMetaData metaDataFile;
    // Both flags get the same text, so each row checks that ReadOnly and RebootRequired are read
    // by the same rule.
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(paramFile(
        {}, libraryParam("TEST_FLAGS", "<field name=\"ReadOnly\">" + text + "</field>\n<field name=\"RebootRequired\">"
                                           + text + "</field>"))));
    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_FLAGS"), MAV_TYPE_GENERIC,
                                                                   Type::Int32);
    QCOMPARE(metaData->readOnly(), set);
    QCOMPARE(metaData->vehicleRebootRequired(), set);
}

// Defining a parameter twice in the libraries merges the definitions: what the second one states
// replaces the earlier value, and what it omits is kept. The repetition is logged as a debug
// message.
void APMParameterMetaDataTest::repeatedLibraryParameterTakesLaterDefinition()
{
    const QByteArray first = "<parameters name=\"BATT2_\">\n"
                             "<param humanName=\"First\" name=\"BATT2_MONITOR\" documentation=\"First text\" "
                             "user=\"Standard\">\n"
                             "<field name=\"Range\">0 10</field>\n<field name=\"Units\">V</field>\n"
                             "<field name=\"Bitmask\">0:One,1:Two</field>\n"
                             "<field name=\"RebootRequired\">True</field>\n"
                             "<values><value code=\"5\">Half</value></values>\n"
                             "</param>\n</parameters>\n";
    // Leaves out the user attribute, the units, the reboot flag and the values on purpose, so that
    // the checks can tell kept parts from replaced ones.
    const QByteArray second = "<parameters name=\"BATT2_\">\n"
                              "<param humanName=\"Second\" name=\"BATT2_MONITOR\" documentation=\"Second text\">\n"
                              "<field name=\"Range\">1 20</field>\n"
                              "<field name=\"Bitmask\">0:Uno,1:Dos,2:Tres</field>\n"
                              "</param>\n</parameters>\n";
    LogCapture log;
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(paramFile({}, first + second)));
    QCOMPARE(log.lines(QtDebugMsg, QStringLiteral("Duplicate parameter found: \"BATT2_MONITOR\"")).count(), 1);

    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("BATT2_MONITOR"),
                                                                   MAV_TYPE_GENERIC, Type::Int32);
    QCOMPARE(metaData->shortDescription(), QStringLiteral("Second"));
    QCOMPARE(metaData->longDescription(), QStringLiteral("Second text"));
    // Kept from the first definition, because the second has no user attribute.
    QCOMPARE(metaData->category(), QStringLiteral("Standard"));
    QCOMPARE(metaData->rawMin().toInt(), 1);
    QCOMPARE(metaData->rawMax().toInt(), 20);
    // The bits are replaced, not added to the earlier ones; otherwise five entries would be listed
    // here.
    QCOMPARE(metaData->bitmaskStrings(), (QStringList{"Uno", "Dos", "Tres"}));
    // What the second definition leaves out stays from the first.
    QCOMPARE(metaData->rawUnits(), QStringLiteral("V"));
    QVERIFY(metaData->vehicleRebootRequired());
    // Code 5 lies within 1 to 20, the range of the second definition. A code outside it would make
    // the lookup drop the enumeration, as enumerationWithCodeOutOfRangeIsDropped shows.
    QCOMPARE(metaData->enumStrings(), QStringList{QStringLiteral("Half")});
}

// Names in a vehicle section carry the section name and a colon, which are cut off:
// "ArduCopter:SYSID_THISMAV" is found as SYSID_THISMAV. Parameters that share a prefix form a
// group named after it, without trailing digits, so both RNGFND4_ names give RNGFND. A prefix used
// by a single parameter, as with LONELY_ONE and Q_A_RAT_RLL_P, ends in "Misc".
void APMParameterMetaDataTest::namesAndGroups()
{
    const QByteArray vehicle = "<parameters name=\"ArduCopter\">\n"
                               "<param humanName=\"MAVLink id\" name=\"ArduCopter:SYSID_THISMAV\" documentation=\"\"/>\n"
                               "<param humanName=\"GCS id\" name=\"ArduCopter:SYSID_MYGCS\" documentation=\"\"/>\n"
                               "<param humanName=\"Alone\" name=\"ArduCopter:LONELY_ONE\" documentation=\"\"/>\n"
                               "</parameters>\n";
    const QByteArray libraries = "<parameters name=\"RNGFND4_\">\n"
                                 "<param humanName=\"Type\" name=\"RNGFND4_TYPE\" documentation=\"\"/>\n"
                                 "<param humanName=\"Max\" name=\"RNGFND4_MAX\" documentation=\"\"/>\n"
                                 "</parameters>\n"
                                 "<parameters name=\"Q_\">\n"
                                 "<param humanName=\"Roll P\" name=\"Q_A_RAT_RLL_P\" documentation=\"\"/>\n"
                                 "</parameters>\n";
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(paramFile(vehicle, libraries)));

    // Returns name and group together, so a failed comparison also shows whether a record was
    // found or generic metadata came back.
    auto groupOf = [&metaDataFile](const char* name, MAV_TYPE vehicleType) {
        const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QString::fromLatin1(name), vehicleType,
                                                                       Type::Float);
        return QStringList{metaData->name(), metaData->group()};
    };
    QCOMPARE(groupOf("SYSID_THISMAV", MAV_TYPE_QUADROTOR), (QStringList{"SYSID_THISMAV", "SYSID"}));
    QCOMPARE(groupOf("SYSID_MYGCS", MAV_TYPE_HEXAROTOR), (QStringList{"SYSID_MYGCS", "SYSID"}));
    QCOMPARE(groupOf("LONELY_ONE", MAV_TYPE_TRICOPTER), (QStringList{"LONELY_ONE", "Misc"}));
    QCOMPARE(groupOf("RNGFND4_TYPE", MAV_TYPE_FIXED_WING), (QStringList{"RNGFND4_TYPE", "RNGFND"}));
    QCOMPARE(groupOf("Q_A_RAT_RLL_P", MAV_TYPE_VTOL_TILTROTOR), (QStringList{"Q_A_RAT_RLL_P", "Misc"}));
    // The vehicle section serves copters only.
    QCOMPARE(groupOf("SYSID_THISMAV", MAV_TYPE_FIXED_WING), (QStringList{"", "SYSID"}));
}

// The same name stands in the plane section and in the libraries. A plane gets the text of its own
// section; a quadrotor has no section in this document and falls through to the libraries.
void APMParameterMetaDataTest::vehicleSectionWinsOverLibraries()
{
    const QByteArray vehicle = "<parameters name=\"ArduPlane\">\n"
                               "<param humanName=\"Plane text\" name=\"ArduPlane:SHARED_NAME\" documentation=\"\"/>\n"
                               "</parameters>\n";
    const QByteArray libraries = "<parameters name=\"SHARED_\">\n"
                                 "<param humanName=\"Library text\" name=\"SHARED_NAME\" documentation=\"\"/>\n"
                                 "</parameters>\n";
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(paramFile(vehicle, libraries)));
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("SHARED_NAME"), MAV_TYPE_FIXED_WING, Type::Int32)
                 ->shortDescription(),
             QStringLiteral("Plane text"));
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("SHARED_NAME"), MAV_TYPE_QUADROTOR, Type::Int32)
                 ->shortDescription(),
             QStringLiteral("Library text"));
}

// With "APMrover2" as the sole section for rovers, a ground rover finds its parameter there. The
// quadrotor lookup shows that this section does not serve other vehicle types.
void APMParameterMetaDataTest::roverFallsBackToApmRover2Section()
{
    const QByteArray vehicle = "<parameters name=\"APMrover2\">\n"
                               "<param humanName=\"Cruise speed\" name=\"APMrover2:CRUISE_SPEED\" documentation=\"\"/>\n"
                               "</parameters>\n";
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(paramFile(vehicle, {})));
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("CRUISE_SPEED"), MAV_TYPE_GROUND_ROVER, Type::Float)
                 ->shortDescription(),
             QStringLiteral("Cruise speed"));
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("CRUISE_SPEED"), MAV_TYPE_QUADROTOR, Type::Float)->name(),
             QString());
}

// A section of an unsupported vehicle kind is passed over in silence, including a values element
// that sits directly in the section. The ArduSub and library sections after it check that reading
// resumes at the right place, since skipping too little or too much would lose them.
void APMParameterMetaDataTest::sectionsOfOtherVehicleKindsAreSkipped()
{
    const QByteArray vehicle = "<parameters name=\"Blimp\">\n"
                               "<param humanName=\"Fins\" name=\"Blimp:FINS_AMP\" documentation=\"\"/>\n"
                               "<values><value code=\"0\">Nested content is skipped too</value></values>\n"
                               "</parameters>\n"
                               "<parameters name=\"ArduSub\">\n"
                               "<param humanName=\"Frame configuration\" name=\"ArduSub:FRAME_CONFIG\" "
                               "documentation=\"\"/>\n"
                               "</parameters>\n";
    const QByteArray libraries = "<parameters name=\"SERIAL\">\n"
                                 "<param humanName=\"Baud\" name=\"SERIAL0_BAUD\" documentation=\"\"/>\n"
                                 "</parameters>\n";
    LogCapture log;
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(paramFile(vehicle, libraries)));
    QCOMPARE(log.warnings(), QStringList());
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("FINS_AMP"), MAV_TYPE_AIRSHIP, Type::Float)
                 ->name(),
             QString());
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("FRAME_CONFIG"), MAV_TYPE_SUBMARINE, Type::Uint8)->name(),
             QStringLiteral("FRAME_CONFIG"));
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("SERIAL0_BAUD"), MAV_TYPE_SUBMARINE, Type::Int32)->name(),
             QStringLiteral("SERIAL0_BAUD"));
}

// Six places need both an upper-case ending such as _P or _D and a floating-point type. -1 is
// expected wherever the rule does not apply, also for a fitting name that has no record in the
// file.
void APMParameterMetaDataTest::pidGainsGetSixDecimalPlaces_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Type>("type");
    QTest::addColumn<int>("decimalPlaces");

    QTest::newRow("P gain as Float") << "ATC_RAT_RLL_P" << Type::Float << 6;
    QTest::newRow("D gain as Double") << "ATC_RAT_RLL_D" << Type::Double << 6;
    QTest::newRow("P gain as Int32") << "ATC_RAT_RLL_P" << Type::Int32 << -1;
    QTest::newRow("lower-case suffix") << "ATC_RAT_RLL_p" << Type::Float << -1;
    QTest::newRow("gain without record") << "NOT_IN_FILE_P" << Type::Float << -1;
}

void APMParameterMetaDataTest::pidGainsGetSixDecimalPlaces()
{
    QFETCH(QString, name);
    QFETCH(Type, type);
    QFETCH(int, decimalPlaces);

    // The lower-case name has a record of its own, so its -1 comes from the ending and not from a
    // failed lookup. It also requires that names differing in case alone stay separate.
    const QByteArray libraries = "<parameters name=\"ATC_\">\n"
                                 "<param humanName=\"P\" name=\"ATC_RAT_RLL_P\" documentation=\"\"/>\n"
                                 "<param humanName=\"D\" name=\"ATC_RAT_RLL_D\" documentation=\"\"/>\n"
                                 "<param humanName=\"p\" name=\"ATC_RAT_RLL_p\" documentation=\"\"/>\n"
                                 "</parameters>\n";
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(paramFile({}, libraries)));
    QCOMPARE(metaDataFile.getMetaDataForFact(name, MAV_TYPE_QUADROTOR, type)->decimalPlaces(), decimalPlaces);
}

// Callers may change the metadata they receive. One copy is altered, then a copy taken earlier and
// one taken afterwards are checked, which covers both the other callers and the stored record.
void APMParameterMetaDataTest::lookupsReturnIndependentCopies()
{
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(
        _writeFixture(paramFile({}, libraryParam("TEST_COPY", "<field name=\"Range\">0 10</field>"))));
    FactMetaData* first = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_COPY"), MAV_TYPE_GENERIC, Type::Int32);
    FactMetaData* second = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_COPY"), MAV_TYPE_GENERIC, Type::Int32);
    QVERIFY(first != second);
    QCOMPARE(first->parent(), &metaDataFile);
    first->setRawMax(5);
    first->setShortDescription(QStringLiteral("changed"));
    QCOMPARE(second->rawMax().toInt(), 10);
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("TEST_COPY"), MAV_TYPE_GENERIC, Type::Int32)
                 ->shortDescription(),
             QStringLiteral("Test parameter"));
}

// An unknown element inside a param costs nothing but one warning. The units after it and the
// parameter that follows are still read, so the element must be skipped together with its text.
// This differs from the structural errors in malformedFileEndsLoad, most of which end the load.
void APMParameterMetaDataTest::unknownElementInParamIsReportedAndSkipped()
{
    LogCapture log;
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(paramFile(
        {}, libraryParam("TEST_ODD", "<field name=\"Range\">0 10</field>\n<oddity>text</oddity>\n"
                                     "<field name=\"Units\">m</field>")
                + libraryParam("TEST_NEXT", {}))));
    const QStringList warnings = log.warnings();
    QCOMPARE(warnings.count(), 1);
    QVERIFY(warnings.first().startsWith(QLatin1String("Unknown parameter element in XML:")));
    QVERIFY(warnings.first().contains(QLatin1String("oddity")));
    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_ODD"), MAV_TYPE_GENERIC,
                                                                   Type::Int32);
    QCOMPARE(metaData->rawMax().toInt(), 10);
    QCOMPARE(metaData->rawUnits(), QStringLiteral("m"));
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("TEST_NEXT"), MAV_TYPE_GENERIC, Type::Int32)->name(),
             QStringLiteral("TEST_NEXT"));
}

// Each row breaks the structure in a different place. TEST_KEPT stands before the error in the
// rows built from the header, and TEST_LATER, where a row contains it, stands at or after it. The
// two flags tell which of them must be found after the load.
void APMParameterMetaDataTest::malformedFileEndsLoad_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<bool>("earlierKept");
    QTest::addColumn<bool>("laterKept");

    const QByteArray kept = libraryParam("TEST_KEPT", "<field name=\"Range\">0 10</field>");
    const QByteArray later = libraryParam("TEST_LATER", {});
    const QByteArray header = "<?xml version=\"1.0\"?>\n<paramfile>\n<vehicles/>\n<libraries>\n" + kept;
    const QByteArray footer = "</libraries>\n</paramfile>\n";

    // Reading stops at the opening vehicles element, so even the well-formed TEST_KEPT inside it
    // is not taken in.
    QTest::newRow("vehicles outside paramfile")
        << QByteArray("<vehicles>\n" + kept + "</vehicles>") << "Badly formed XML, vehicles matched" << false << false;
    QTest::newRow("libraries inside vehicles")
        << QByteArray("<paramfile>\n<vehicles>\n<libraries>\n" + kept + "</libraries>\n</vehicles>\n</paramfile>")
        << "Badly formed XML, libraries matched" << false << false;
    QTest::newRow("parameters inside parameters")
        << QByteArray(header + "<parameters name=\"OUTER_\">\n" + later + "</parameters>\n" + footer)
        << "Badly formed XML, parameters matched but we don't have proper vehicle or libraries yet" << true << false;
    QTest::newRow("param outside parameters")
        << QByteArray(header + "<param name=\"TEST_LATER\"/>\n" + footer)
        << "Badly formed XML, element param matched while we are not yet in parameters" << true << false;
    // TEST_LATER stands in a valid section of its own after the nameless param. That it is not
    // found shows that the load ends there, rather than passing over a single parameter.
    QTest::newRow("param without name")
        << QByteArray(header + "<parameters name=\"X_\">\n<param humanName=\"Nameless\"/>\n</parameters>\n" + later
                      + footer)
        << "Badly formed XML, parameter attribute name missing" << true << false;
    QTest::newRow("field outside param")
        << QByteArray(header + "<field name=\"Range\">1 2</field>\n" + later + footer)
        << "Badly formed XML, while reading parameter fields wrong state" << true << false;
    QTest::newRow("document ends inside skipped section")
        << QByteArray("<paramfile>\n<vehicles>\n<parameters name=\"Blimp\">\n<param name=\"Blimp:FINS_AMP\"/>\n")
        << "something wrong with the xml, skip of the xml failed" << false << false;
    // TEST_LATER already has its name and a range when the document breaks off. It must not be
    // found all the same, because its param element was never closed.
    QTest::newRow("document ends inside param")
        << QByteArray(header + "<parameters name=\"TEST_\">\n<param name=\"TEST_LATER\">\n"
                               "<field name=\"Range\">0 5</field>\n")
        << "Badly formed XML, reading failed: " << true << false;
    QTest::newRow("mismatched end tag") << QByteArray(header + "<parameters name=\"TEST_\">\n</param>\n")
                                        << "Badly formed XML, reading failed: " << true << false;
    // The one row in which loading continues after the warning, so both parameters are found.
    QTest::newRow("nested paramfile goes on")
        << QByteArray("<paramfile>\n<paramfile>\n<vehicles/>\n<libraries>\n" + kept + later
                      + "</libraries>\n</paramfile>\n</paramfile>\n")
        << "Badly formed XML, paramfile matched" << true << true;
}

// Whatever breaks the file, the parameters read before stay whole and no
// parameter is left half read.
void APMParameterMetaDataTest::malformedFileEndsLoad()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, warning);
    QFETCH(bool, earlierKept);
    QFETCH(bool, laterKept);

    LogCapture log;
    APMParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(document));
    const QStringList warnings = log.warnings();
    // The expected text may be just a part of the message, which suits the rows whose warning goes
    // on after a colon. Further warnings are allowed, and all of them are printed if none matches.
    QVERIFY2(!warnings.filter(warning).isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));

    const FactMetaData* earlier = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_KEPT"), MAV_TYPE_GENERIC,
                                                                  Type::Int32);
    QCOMPARE(earlier->name(), earlierKept ? QStringLiteral("TEST_KEPT") : QString());
    // The maximum tells a whole record from a lost one: 10 comes from the range in the file, while
    // generic metadata has the largest Int32 value, 2147483647.
    QCOMPARE(earlier->rawMax().toInt(), earlierKept ? 10 : FactMetaData::maxForType(Type::Int32).toInt());
    const FactMetaData* laterMetaData = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_LATER"),
                                                                        MAV_TYPE_GENERIC, Type::Int32);
    QCOMPARE(laterMetaData->name(), laterKept ? QStringLiteral("TEST_LATER") : QString());
    // Holds for every row. Where TEST_LATER is kept it has no range, and where it is lost, a
    // maximum of 5 would reveal that the range of the unfinished param had been stored.
    QCOMPARE(laterMetaData->rawMax(), FactMetaData::maxForType(Type::Int32));
}

TAV_REGISTER_TEST(APMParameterMetaDataTest)

#include "APMParameterMetaDataTest.moc"
