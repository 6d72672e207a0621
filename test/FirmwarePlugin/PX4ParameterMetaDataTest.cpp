/*
 * Checks how PX4ParameterMetaData reads its XML file and answers for single parameters, using both
 * the built-in resource and small files made for one case. A test usually nests parameter(),
 * group() and parameterFile() to get a document, writes it with _writeFixture(), loads it and then
 * asks for metadata by name. Names that were not read still get an answer, a generic entry with an
 * empty name, and many checks rely on telling the two apart. An object takes one load in its life,
 * so a test makes a new one for its document. Where logging matters, the LogCapture is created
 * before the load so that it sees what the load reports.
 */
#include "PX4ParameterMetaData.h"
#include "LogCapture.h"
#include "TavTestRegistry.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Type = FactMetaData::ValueType_t;

// A path into the resources linked to the program, so reading it does not depend on the working
// directory or on installed files.
const QString builtInFile = QStringLiteral(":/FirmwarePlugin/PX4/PX4ParameterFactMetaData.xml");

// Gives a document the loader will accept: without the version stamp of 3 it would skip the groups
// altogether. The text passed in is inserted as it is, with no escaping, so callers must supply
// finished XML.
QByteArray parameterFile(const QByteArray& groups)
{
    return "<?xml version='1.0' encoding='UTF-8'?>\n<parameters>\n<version>3</version>\n"
           "<parameter_version_major>1</parameter_version_major>\n"
           "<parameter_version_minor>15</parameter_version_minor>\n"
        + groups + "</parameters>\n";
}

// The fixed group name does for tests that do not look at it. Tests that need a second group, or a
// broken one, write the element themselves.
QByteArray group(const QByteArray& parameters)
{
    return "<group name=\"Test Group\">\n" + parameters + "</group>\n";
}

// A parameter element with the given attributes (beyond the name) and children.
QByteArray parameter(const QByteArray& name, const QByteArray& attributes, const QByteArray& children = {})
{
    // The attributes have to include a type for the parameter to load, since a parameter without
    // one ends the load. Nothing is checked here, which lets a test pass in a bad type or value on
    // purpose.
    return "<parameter name=\"" + name + "\" " + attributes + ">\n" + children + "\n</parameter>\n";
}

} // namespace

class PX4ParameterMetaDataTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void builtInFileDescribesParameters();
    void builtInFileVersion();
    void versionInfo_data();
    void versionInfo();
    void typeNamesIgnoreCase_data();
    void typeNamesIgnoreCase();
    void unknownTypeEndsLoad();
    void volatileMakesReadOnly_data();
    void volatileMakesReadOnly();
    void rebootRequired_data();
    void rebootRequired();
    void repeatedNameGetsBareMetaData();
    void bitIndexes_data();
    void bitIndexes();
    void enumerationKeepsConvertibleCodes();
    void defaultAboveMaxIsKeptAndReported();
    void descriptionsBecomeOneLine();
    void unreadableNumbersLeaveThatItemUnset_data();
    void unreadableNumbersLeaveThatItemUnset();
    void genericMetaDataIsSharedPerName();
    void missingFileGivesGenericMetaData();
    void secondLoadOnlyWarns();
    void oldOrMissingVersionStampSkipsLoad_data();
    void oldOrMissingVersionStampSkipsLoad();
    void malformedFileEndsLoad_data();
    void malformedFileEndsLoad();

private:
    QString _writeFixture(const QByteArray& contents);

    // The fixtures of the current row. Resetting the pointer destroys the previous directory
    // object, and its files are removed from disk with it.
    QScopedPointer<QTemporaryDir> _dir;
    // Not reset between rows, so a path is not used twice in a run, even by a test that writes
    // more than one file.
    int _fixtureCount = 0;
};

void PX4ParameterMetaDataTest::initTestCase()
{
    // Several tests count debug lines of this category, such as those for skipped loads and
    // dropped enum values. With debug output off, those counts would be zero. The rule applies to
    // the whole process, so setting it once is enough.
    QLoggingCategory::setFilterRules(QStringLiteral("PX4ParameterMetaDataLog.debug=true"));
}

void PX4ParameterMetaDataTest::init()
{
    // Called before each data row as well as each plain test, so a row starts in an empty
    // directory of its own.
    _dir.reset(new QTemporaryDir);
    QVERIFY(_dir->isValid());
}

QString PX4ParameterMetaDataTest::_writeFixture(const QByteArray& contents)
{
    const QString path = _dir->filePath(QStringLiteral("fixture%1.xml").arg(++_fixtureCount));
    QFile file(path);
    // Comparing the number of bytes catches a partial write, which would otherwise look like a
    // fault in the loader. A failure ends the program because QVERIFY returns without a value and
    // cannot be used in a function that returns a string. The file is closed when the function
    // returns, before anyone reads it.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        qFatal("cannot write fixture %s", qPrintable(path));
    }
    return path;
}

void PX4ParameterMetaDataTest::builtInFileDescribesParameters()
{
    LogCapture log;
    PX4ParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(builtInFile);
    // The shipped file must load without a single warning, so an entry in it that the loader
    // objects to shows up here.
    QCOMPARE(log.warnings(), QStringList());

    // Double is merely the type for a name the file lacks. The types checked below are Float and
    // Int32, so they can only have come from the file.
    auto lookup = [&metaDataFile](const char* name) {
        return metaDataFile.getMetaDataForFact(QString::fromLatin1(name), MAV_TYPE_QUADROTOR, Type::Double);
    };

    const FactMetaData* velocity = lookup("MPC_XY_VEL_MAX");
    QCOMPARE(velocity->type(), Type::Float);
    QCOMPARE(velocity->name(), QStringLiteral("MPC_XY_VEL_MAX"));
    QCOMPARE(velocity->group(), QStringLiteral("Multicopter Position Control"));
    QCOMPARE(velocity->category(), QStringLiteral("Standard"));
    QCOMPARE(velocity->shortDescription(), QStringLiteral("Maximum horizontal velocity"));
    QCOMPARE(velocity->rawUnits(), QStringLiteral("m/s"));
    // These values are stored as 32-bit floats, so they are compared as floats, without the
    // rounding differences that widening to double can bring.
    QCOMPARE(velocity->rawMin().toFloat(), 0.0f);
    QCOMPARE(velocity->rawMax().toFloat(), 20.0f);
    QCOMPARE(velocity->rawDefaultValue().toFloat(), 12.0f);
    QCOMPARE(velocity->decimalPlaces(), 1);
    QCOMPARE(velocity->rawIncrement(), 1.0);

    const FactMetaData* rcLossTime = lookup("COM_RC_LOSS_T");
    QCOMPARE(rcLossTime->rawUnits(), QStringLiteral("s"));
    QCOMPARE(rcLossTime->rawMax().toFloat(), 35.0f);
    QCOMPARE(rcLossTime->rawDefaultValue().toFloat(), 0.5f);
    QCOMPARE(rcLossTime->rawIncrement(), 0.1);

    const FactMetaData* rcLossAction = lookup("NAV_RCL_ACT");
    QCOMPARE(rcLossAction->type(), Type::Int32);
    // Texts and codes are two lists matched by position, and the codes have a gap at 4.
    // "Terminate" is at position 3 but has the value 5, so a position must not be used as a code.
    QCOMPARE(rcLossAction->enumStrings(),
             (QStringList{"Hold mode", "Return mode", "Land mode", "Terminate", "Disarm"}));
    QCOMPARE(rcLossAction->enumValues(), (QVariantList{1, 2, 3, 5, 6}));
    QCOMPARE(rcLossAction->rawDefaultValue().toInt(), 2);

    const FactMetaData* autostart = lookup("SYS_AUTOSTART");
    QCOMPARE(autostart->group(), QStringLiteral("System"));
    QVERIFY(autostart->vehicleRebootRequired());
    QCOMPARE(autostart->rawMax().toInt(), 9999999);

    const FactMetaData* exceptions = lookup("COM_RCL_EXCEPT");
    // The values are masks, not bit numbers: bits 0, 1 and 2 become 1, 2 and 4.
    QCOMPARE(exceptions->bitmaskStrings(), (QStringList{"Mission", "Hold", "Offboard"}));
    QCOMPARE(exceptions->bitmaskValues(), (QVariantList{1, 2, 4}));

    const FactMetaData* armButton = lookup("COM_ARM_SWISBTN");
    // "Enabled" comes first, so position 0 stands for the value 1 here. It is another case where
    // position and value differ.
    QCOMPARE(armButton->enumStrings(), (QStringList{"Enabled", "Disabled"}));
    QCOMPARE(armButton->enumValues(), (QVariantList{1, 0}));

    const FactMetaData* flightUuid = lookup("COM_FLIGHT_UUID");
    QCOMPARE(flightUuid->category(), QStringLiteral("System"));
    // A volatile parameter must also come out read only. The ordinary velocity parameter below
    // shows that the flag is not simply set for everything.
    QVERIFY(flightUuid->volatileValue());
    QVERIFY(flightUuid->readOnly());
    QVERIFY(!velocity->readOnly());
}

void PX4ParameterMetaDataTest::builtInFileVersion()
{
    int majorVersion = 0;
    int minorVersion = 0;
    // Called on the class, not on an object: the version can be read without loading the
    // parameters and without using up an object's single load.
    PX4ParameterMetaData::getParameterMetaDataVersionInfo(builtInFile, majorVersion, minorVersion);
    QCOMPARE(majorVersion, 1);
    QCOMPARE(minorVersion, 15);
}

// The expected numbers tell the failures apart: -1 means that the number was not obtained, and 0
// that its tag was there but the text was not an integer. The last column says whether text from
// the XML parser follows the message.
void PX4ParameterMetaDataTest::versionInfo_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<QString>("problem");
    QTest::addColumn<bool>("errorText");

    // The minor tag stands before the major one, so the reader must not depend on their order.
    QTest::newRow("both") << QByteArray("<parameters><parameter_version_minor>7</parameter_version_minor>"
                                        "<parameter_version_major>2</parameter_version_major></parameters>")
                          << 2 << 7 << QString() << false;
    // What a full disk leaves of a good file: the stamp without the end.
    QTest::newRow("cut after both") << QByteArray("<parameters><parameter_version_major>1</parameter_version_major>"
                                                  "<parameter_version_minor>3</parameter_version_minor><oops>")
                                    << -1 << -1 << "Badly formed XML" << true;
    // Both stamps are complete and readable, but the document breaks off later. The whole of it
    // has to be well formed before the numbers count, so both come back as -1.
    QTest::newRow("cut inside a parameter")
        << QByteArray("<parameters><version>3</version><parameter_version_major>1</parameter_version_major>"
                      "<parameter_version_minor>3</parameter_version_minor><group name=\"G\">"
                      "<parameter name=\"A\" type=\"INT32\"><short_desc>A</short_desc></parameter>"
                      "<parameter name=\"B\" type=\"INT32\"><short_d")
        << -1 << -1 << "Badly formed XML" << true;
    QTest::newRow("no minor") << QByteArray("<parameters><parameter_version_major>1</parameter_version_major>"
                                            "</parameters>")
                              << 1 << -1 << "parameter_version_minor tag is missing" << false;
    QTest::newRow("no major") << QByteArray("<parameters><parameter_version_minor>4</parameter_version_minor>"
                                            "</parameters>")
                              << -1 << 4 << "parameter_version_major is missing" << false;
    // Reading stops at the bad major value, which is left at 0, and the minor keeps its -1.
    QTest::newRow("major not a number")
        << QByteArray("<parameters><parameter_version_major>one</parameter_version_major></parameters>") << 0 << -1
        << "Unable to convert parameter_version_major value to int" << false;
    // "1.5" is a number but not an integer, so it is refused as a whole instead of being cut to 1.
    QTest::newRow("minor not a number")
        << QByteArray("<parameters><parameter_version_minor>1.5</parameter_version_minor></parameters>") << -1 << 0
        << "Unable to convert parameter_version_minor value to int" << false;
    QTest::newRow("broken before the stamp") << QByteArray("<parameters><a></b>") << -1 << -1 << "Badly formed XML"
                                             << true;
}

void PX4ParameterMetaDataTest::versionInfo()
{
    QFETCH(QByteArray, document);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(QString, problem);
    QFETCH(bool, errorText);

    const QString path = _writeFixture(document);
    LogCapture log;
    // Starting at 0 makes the -1 results meaningful, because they have to be written by the call.
    int majorVersion = 0;
    int minorVersion = 0;
    PX4ParameterMetaData::getParameterMetaDataVersionInfo(path, majorVersion, minorVersion);
    QCOMPARE(majorVersion, major);
    QCOMPARE(minorVersion, minor);
    const QStringList warnings = log.warnings();
    // A good document has to be silent. Returning here keeps the checks on the message text for
    // the rows that expect one.
    if (problem.isEmpty()) {
        QCOMPARE(warnings, QStringList());
        return;
    }
    QCOMPARE(warnings.count(), 1);
    // Both texts are filled in by a single arg() call, so a percent sign followed by a digit in
    // the path is not taken for another placeholder.
    const QString expectedStart = QStringLiteral("Internal Error: Parameter meta data file '%1'. %2. error: ")
                                      .arg(path, problem);
    QVERIFY2(warnings.first().startsWith(expectedStart), qPrintable(warnings.first()));
    // Something longer than the fixed start means that the parser's own error text was added. Only
    // the malformed documents should have it; a missing tag or an unreadable number leaves the
    // message ending at "error: ".
    QCOMPARE(warnings.first().length() > expectedStart.length(), errorText);
}

void PX4ParameterMetaDataTest::typeNamesIgnoreCase_data()
{
    // The spellings mix upper and lower case because the comparison of type names ignores case,
    // unlike that of the volatile and readonly attributes.
    QTest::addColumn<QByteArray>("typeName");
    QTest::addColumn<Type>("type");

    QTest::newRow("INT32") << QByteArray("INT32") << Type::Int32;
    QTest::newRow("int64") << QByteArray("int64") << Type::Int64;
    QTest::newRow("FLOAT") << QByteArray("FLOAT") << Type::Float;
    QTest::newRow("Uint8") << QByteArray("Uint8") << Type::Uint8;
}

void PX4ParameterMetaDataTest::typeNamesIgnoreCase()
{
    QFETCH(QByteArray, typeName);
    QFETCH(Type, type);

    PX4ParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(
        _writeFixture(parameterFile(group(parameter("TEST_TYPE", "type=\"" + typeName + "\"")))));
    // String is passed as the type for an unknown name and is not expected in any row, so a
    // parameter that failed to load cannot pass by chance.
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("TEST_TYPE"), MAV_TYPE_GENERIC, Type::String)->type(),
             type);
}

void PX4ParameterMetaDataTest::unknownTypeEndsLoad()
{
    LogCapture log;
    PX4ParameterMetaData metaDataFile;
    // The bad type stands between two good parameters. What was read before it stays, with its
    // maximum of 5, while the load ends there and TEST_AFTER is never reached.
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(parameterFile(
        group(parameter("TEST_BEFORE", "type=\"INT32\"", "<max>5</max>") + parameter("TEST_WIDE", "type=\"Int128\"")
              + parameter("TEST_AFTER", "type=\"INT32\"")))));
    QCOMPARE(log.warnings(),
             QStringList{QStringLiteral("Parameter meta data with bad type: \"Int128\"  name: \"TEST_WIDE\"")});
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("TEST_BEFORE"), MAV_TYPE_GENERIC, Type::Float)
                 ->rawMax()
                 .toInt(),
             5);
    // An empty name together with the requested Float type marks the generic entry, so neither of
    // the two was taken from the file.
    for (const char* name : {"TEST_WIDE", "TEST_AFTER"}) {
        const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QString::fromLatin1(name), MAV_TYPE_GENERIC,
                                                                       Type::Float);
        QCOMPARE(metaData->name(), QString());
        QCOMPARE(metaData->type(), Type::Float);
    }
}

void PX4ParameterMetaDataTest::volatileMakesReadOnly_data()
{
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<bool>("volatileValue");
    QTest::addColumn<bool>("readOnly");

    // The attributes contradict each other here: volatile wins, and the parameter is read only
    // even though readonly says false.
    QTest::newRow("volatile") << QByteArray("volatile=\"true\" readonly=\"false\"") << true << true;
    // Just the exact text "true" counts for these attributes. "True" is read as false, with no
    // effect on either flag.
    QTest::newRow("volatile in other case") << QByteArray("volatile=\"True\"") << false << false;
    QTest::newRow("read only") << QByteArray("readonly=\"true\"") << false << true;
    QTest::newRow("read only in other case") << QByteArray("readonly=\"TRUE\"") << false << false;
    QTest::newRow("neither") << QByteArray() << false << false;
}

void PX4ParameterMetaDataTest::volatileMakesReadOnly()
{
    QFETCH(QByteArray, attributes);
    QFETCH(bool, volatileValue);
    QFETCH(bool, readOnly);

    PX4ParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(
        _writeFixture(parameterFile(group(parameter("TEST_FLAGS", "type=\"INT32\" " + attributes)))));
    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_FLAGS"), MAV_TYPE_GENERIC,
                                                                   Type::Int32);
    QCOMPARE(metaData->volatileValue(), volatileValue);
    QCOMPARE(metaData->readOnly(), readOnly);
}

void PX4ParameterMetaDataTest::rebootRequired_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("required");

    // Unlike the attributes of the parameter element, the text of this child element is compared
    // without regard to case.
    QTest::newRow("true") << QByteArray("true") << true;
    QTest::newRow("TRUE") << QByteArray("TRUE") << true;
    QTest::newRow("True") << QByteArray("True") << true;
    QTest::newRow("false") << QByteArray("false") << false;
    // The text is not trimmed, so a leading space is enough to make it count as false.
    QTest::newRow("leading space") << QByteArray(" true") << false;
}

void PX4ParameterMetaDataTest::rebootRequired()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, required);

    PX4ParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(parameterFile(
        group(parameter("TEST_REBOOT", "type=\"INT32\"", "<reboot_required>" + text + "</reboot_required>")))));
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("TEST_REBOOT"), MAV_TYPE_GENERIC, Type::Int32)
                 ->vehicleRebootRequired(),
             required);
}

// The second TEST_TWICE is in conflict with the first over type, default, texts and limits. The
// outcome is a mix of neither: an entry with the second type, Float, and nothing else filled in.
void PX4ParameterMetaDataTest::repeatedNameGetsBareMetaData()
{
    const QByteArray first = group(parameter("TEST_TWICE", "type=\"INT32\" default=\"3\"",
                                             "<short_desc>First</short_desc><min>0</min><max>9</max>"));
    const QByteArray second = "<group name=\"Other Group\">\n"
        + parameter("TEST_TWICE", "type=\"FLOAT\" default=\"4\"",
                    "<short_desc>Second</short_desc><max>5</max><values><value code=\"1\">One</value></values>")
        + parameter("TEST_NEXT", "type=\"INT32\"", "<short_desc>Next</short_desc>") + "</group>\n";
    LogCapture log;
    PX4ParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(parameterFile(first + second)));
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("Duplicate parameter found: \"TEST_TWICE\""),
                       QStringLiteral("PX4ParameterMetaDataLog"))
                 .count(),
             1);

    const FactMetaData* twice = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_TWICE"), MAV_TYPE_GENERIC,
                                                                Type::Int32);
    QCOMPARE(twice->type(), Type::Float);
    QCOMPARE(twice->name(), QString());
    QCOMPARE(twice->shortDescription(), QString());
    QCOMPARE(twice->group(), QStringLiteral("Misc"));
    // The limit is the largest float, so neither the 9 of the first definition nor the 5 of the
    // second has survived.
    QCOMPARE(twice->rawMax(), FactMetaData::maxForType(Type::Float));
    QVERIFY(!twice->defaultValueAvailable());
    QVERIFY(twice->enumStrings().isEmpty());

    const FactMetaData* next = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_NEXT"), MAV_TYPE_GENERIC,
                                                               Type::Int32);
    QCOMPARE(next->shortDescription(), QStringLiteral("Next"));
    QCOMPARE(next->group(), QStringLiteral("Other Group"));
}

void PX4ParameterMetaDataTest::bitIndexes_data()
{
    QTest::addColumn<QByteArray>("index");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("warning");

    // The value is 1 shifted by the index, so index 3 gives 8.
    QTest::newRow("3") << QByteArray("3") << QVariantList{8} << QString();
    // 30 is the highest index whose mask, 1073741824, still fits a positive 32-bit integer. The
    // next one, 31, is refused with a warning.
    QTest::newRow("30") << QByteArray("30") << QVariantList{1 << 30} << QString();
    QTest::newRow("31") << QByteArray("31") << QVariantList() << "Invalid value for bitmask, bit: 31";
    // Only the low 8 bits of the index are kept: 259 is 256 + 3, which leaves 3 and again gives 8.
    QTest::newRow("259 keeps 8 bits") << QByteArray("259") << QVariantList{8} << QString();
    // Text that is not a number, and a negative number below, drop the bit without a warning,
    // unlike the index 31.
    QTest::newRow("not a number") << QByteArray("three") << QVariantList() << QString();
    QTest::newRow("negative") << QByteArray("-1") << QVariantList() << QString();
}

void PX4ParameterMetaDataTest::bitIndexes()
{
    QFETCH(QByteArray, index);
    QFETCH(QVariantList, values);
    QFETCH(QString, warning);

    LogCapture log;
    PX4ParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(parameterFile(group(parameter(
        "TEST_BITS", "type=\"INT32\"", "<bitmask><bit index=\"" + index + "\">Chosen</bit></bitmask>")))));
    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_BITS"), MAV_TYPE_GENERIC,
                                                                   Type::Int32);
    QCOMPARE(metaData->bitmaskValues(), values);
    // Texts and masks are matched by position, so a refused bit must leave no text behind either.
    QCOMPARE(metaData->bitmaskStrings().count(), values.count());
    QCOMPARE(log.warnings(), warning.isEmpty() ? QStringList() : QStringList{warning});
}

void PX4ParameterMetaDataTest::enumerationKeepsConvertibleCodes()
{
    LogCapture log;
    PX4ParameterMetaData metaDataFile;
    // The range of 0 to 5 stands ahead of the values. "two" cannot be converted and 9 is above the
    // maximum, so both are dropped, while 5, equal to the maximum, is kept.
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(parameterFile(group(parameter(
        "TEST_ENUM", "type=\"INT32\"",
        "<min>0</min><max>5</max><values><value code=\"0\">Zero</value><value code=\"two\">Text</value>"
        "<value code=\"9\">Beyond</value><value code=\"5\">Five</value></values>")))));
    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_ENUM"), MAV_TYPE_GENERIC,
                                                                   Type::Int32);
    QCOMPARE(metaData->enumStrings(), (QStringList{"Zero", "Five"}));
    QCOMPARE(metaData->enumValues(), (QVariantList{0, 5}));
    // The two dropped codes are reported at debug level, one line for each, and the other codes
    // keep their order.
    QCOMPARE(log.lines(QtDebugMsg, QStringLiteral("Invalid enum value, name: \"TEST_ENUM\"")).count(), 2);
}

// The value 30 is above the maximum of 20, yet it is neither cut to 20 nor thrown away. Code that
// uses a default from the metadata can therefore meet one outside the range.
void PX4ParameterMetaDataTest::defaultAboveMaxIsKeptAndReported()
{
    LogCapture log;
    PX4ParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(
        parameterFile(group(parameter("TEST_DEFAULT", "type=\"FLOAT\" default=\"30\"", "<max>20</max>")))));
    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_DEFAULT"), MAV_TYPE_GENERIC,
                                                                   Type::Float);
    QVERIFY(metaData->defaultValueAvailable());
    QCOMPARE(metaData->rawDefaultValue().toFloat(), 30.0f);
    const QStringList warnings = log.warnings();
    QCOMPARE(warnings.count(), 1);
    QVERIFY2(warnings.first().startsWith(QLatin1String("Invalid default value, name: \"TEST_DEFAULT\"")),
             qPrintable(warnings.first()));
}

void PX4ParameterMetaDataTest::descriptionsBecomeOneLine()
{
    PX4ParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(parameterFile(group(
        parameter("TEST_TEXT", "type=\"INT32\"",
                  "<short_desc>First line\n  second line</short_desc>\n<long_desc>A\nB\nC</long_desc>")))));
    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_TEXT"), MAV_TYPE_GENERIC,
                                                                   Type::Int32);
    // Each line break becomes one space and the other spaces are left alone. The break plus the
    // two spaces of indentation give the three spaces expected here.
    QCOMPARE(metaData->shortDescription(), QStringLiteral("First line   second line"));
    QCOMPARE(metaData->longDescription(), QStringLiteral("A B C"));
}

void PX4ParameterMetaDataTest::unreadableNumbersLeaveThatItemUnset_data()
{
    QTest::addColumn<QByteArray>("children");
    QTest::addColumn<QString>("warning");

    QTest::newRow("min") << QByteArray("<min>low</min>") << "Invalid min value, name: \"TEST_NUMBERS\"";
    // The parameter is a UINT8, which ends at 255, so 300 is a number but not one the type can
    // hold. It is refused, not wrapped round to 44.
    QTest::newRow("max") << QByteArray("<max>300</max>") << "Invalid max value, name: \"TEST_NUMBERS\"";
    QTest::newRow("decimal") << QByteArray("<decimal>-2</decimal>") << "Invalid decimals value, name: \"TEST_NUMBERS\"";
    QTest::newRow("increment") << QByteArray("<increment>step</increment>")
                               << "Invalid value for increment, name: \"TEST_NUMBERS\"";
    // An element the loader does not know is no fault of the file. It is skipped with a debug
    // line, and the load goes on.
    QTest::newRow("unknown element") << QByteArray("<colour>red</colour>") << QString();
}

// One bad item leaves the parameter otherwise whole.
void PX4ParameterMetaDataTest::unreadableNumbersLeaveThatItemUnset()
{
    QFETCH(QByteArray, children);
    QFETCH(QString, warning);

    LogCapture log;
    PX4ParameterMetaData metaDataFile;
    // The bad element comes first, followed by a unit and a description. Those two can only be
    // present if the loader went on after it.
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(parameterFile(group(parameter(
        "TEST_NUMBERS", "type=\"UINT8\" default=\"7\"", children + "<unit>m</unit><short_desc>Kept</short_desc>")))));
    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_NUMBERS"), MAV_TYPE_GENERIC,
                                                                   Type::Uint8);
    // Every row checks all four items against their unset values: the limits of the type, -1
    // decimal places and a NaN increment. A bad value may not spill over into one of the others.
    QCOMPARE(metaData->rawMin(), FactMetaData::minForType(Type::Uint8));
    QCOMPARE(metaData->rawMax(), FactMetaData::maxForType(Type::Uint8));
    QCOMPARE(metaData->decimalPlaces(), -1);
    QVERIFY(qIsNaN(metaData->rawIncrement()));
    QCOMPARE(metaData->rawUnits(), QStringLiteral("m"));
    QCOMPARE(metaData->shortDescription(), QStringLiteral("Kept"));
    QCOMPARE(metaData->rawDefaultValue().toUInt(), 7u);
    const QStringList warnings = log.lines(QtWarningMsg, QString(), QStringLiteral("PX4ParameterMetaDataLog"));
    if (warning.isEmpty()) {
        QCOMPARE(warnings, QStringList());
        QCOMPARE(log.lines(QtDebugMsg, QStringLiteral("Unknown element in XML:")).count(), 1);
    } else {
        QCOMPARE(warnings.count(), 1);
        QVERIFY2(warnings.first().startsWith(warning), qPrintable(warnings.first()));
    }
}

// The first request settles what a generic entry is. The second asks for Int32 but gets the same
// object, still Float, so the type passed in is no promise about the type returned.
void PX4ParameterMetaDataTest::genericMetaDataIsSharedPerName()
{
    LogCapture log;
    PX4ParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(builtInFile);
    FactMetaData* first = metaDataFile.getMetaDataForFact(QStringLiteral("NOT_IN_FILE"), MAV_TYPE_GENERIC,
                                                          Type::Float);
    FactMetaData* second = metaDataFile.getMetaDataForFact(QStringLiteral("NOT_IN_FILE"), MAV_TYPE_QUADROTOR,
                                                           Type::Int32);
    QCOMPARE(first, second);
    QCOMPARE(second->type(), Type::Float);
    // The metadata object owns the entry, so callers must not delete it or use it after that
    // object is gone.
    QCOMPARE(first->parent(), &metaDataFile);
    // One line for two requests: the second finds the stored entry and does not create another.
    QCOMPARE(log.lines(QtDebugMsg, QStringLiteral("No metaData for  \"NOT_IN_FILE\" using generic metadata")).count(),
             1);
    // File parameters are shared as well and keep the file's type.
    FactMetaData* known = metaDataFile.getMetaDataForFact(QStringLiteral("SYS_AUTOSTART"), MAV_TYPE_GENERIC,
                                                          Type::Float);
    // The file decides the type of the parameters it describes, and the Float asked for has no
    // influence.
    QCOMPARE(known->type(), Type::Int32);
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("SYS_AUTOSTART"), MAV_TYPE_GENERIC, Type::Int32), known);
}

void PX4ParameterMetaDataTest::missingFileGivesGenericMetaData()
{
    const QString path = _dir->filePath(QStringLiteral("absent.xml"));
    LogCapture log;
    PX4ParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(path);
    // Exactly one warning is expected, for the file itself. The lookup that follows still returns
    // an entry, so callers get a usable pointer without a file.
    QCOMPARE(log.warnings(), QStringList{QStringLiteral("Internal error: metaDataFile mission \"%1\"").arg(path)});
    const FactMetaData* metaData = metaDataFile.getMetaDataForFact(QStringLiteral("MPC_XY_VEL_MAX"),
                                                                   MAV_TYPE_QUADROTOR, Type::Float);
    QCOMPARE(metaData->name(), QString());
    QCOMPARE(metaData->category(), QStringLiteral("Other"));
}

void PX4ParameterMetaDataTest::secondLoadOnlyWarns()
{
    LogCapture log;
    PX4ParameterMetaData metaDataFile;
    // The failed attempt counts as the object's one load. The built-in file is then turned away,
    // although nothing was read the first time.
    metaDataFile.loadParameterFactMetaDataFile(_dir->filePath(QStringLiteral("absent.xml")));
    metaDataFile.loadParameterFactMetaDataFile(builtInFile);
    QCOMPARE(log.lines(QtWarningMsg, QStringLiteral("Internal error: parameter meta data loaded more than once"))
                 .count(),
             1);
    // SYS_AUTOSTART is in the built-in file, so its empty name proves that the second call only
    // warned and read nothing.
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("SYS_AUTOSTART"), MAV_TYPE_GENERIC, Type::Int32)->name(),
             QString());
}

void PX4ParameterMetaDataTest::oldOrMissingVersionStampSkipsLoad_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");

    const QByteArray parameters = group(parameter("TEST_SKIPPED", "type=\"INT32\""));
    // The loader wants at least version 3. The parameters are the same in both rows and valid in
    // themselves, so the stamp is the only reason for skipping them.
    QTest::newRow("version 2") << QByteArray("<parameters>\n<version>2</version>\n" + parameters + "</parameters>")
                               << "Parameter version stamp too old, skipping load. Found: 2 Want: 3 File:";
    QTest::newRow("no version") << QByteArray("<parameters>\n" + parameters + "</parameters>")
                                << "Parameter version stamp not found, skipping load";
}

void PX4ParameterMetaDataTest::oldOrMissingVersionStampSkipsLoad()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, message);

    LogCapture log;
    PX4ParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(document));
    QCOMPARE(log.lines(QtDebugMsg, message).count(), 1);
    // Skipping is logged at debug level and is not a warning, so from outside it shows only in the
    // generic answers that follow.
    QCOMPARE(log.warnings(), QStringList());
    QCOMPARE(metaDataFile.getMetaDataForFact(QStringLiteral("TEST_SKIPPED"), MAV_TYPE_GENERIC, Type::Int32)->name(),
             QString());
}

void PX4ParameterMetaDataTest::malformedFileEndsLoad_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<bool>("earlierKept");

    const QByteArray kept = parameter("TEST_KEPT", "type=\"INT32\"", "<max>10</max>");
    // Left open on purpose, after a maximum of 5 has been read. Rows that use it stop the load
    // while TEST_CUT is half finished.
    const QByteArray cutShort = "<parameter name=\"TEST_CUT\" type=\"INT32\">\n<max>5</max>\n";
    // The group is still open at the end of this text, so a row has to close it unless the missing
    // end tag is part of its fault.
    const QByteArray head = "<parameters>\n<version>3</version>\n<group name=\"G\">\n" + kept;

    QTest::newRow("empty file") << QByteArray() << false;
    // The stamp is read before the group, so the load ends before TEST_KEPT is reached, and even a
    // sound parameter is not kept.
    QTest::newRow("version not a number")
        << QByteArray("<parameters>\n<version>three</version>\n<group name=\"G\">\n" + kept + "</group>\n</parameters>")
        << false;
    QTest::newRow("parameters twice") << QByteArray(head + "</group>\n<parameters/>\n</parameters>") << true;
    QTest::newRow("version inside group") << QByteArray(head + "<version>3</version>\n</group>\n</parameters>")
                                          << true;
    QTest::newRow("group without name") << QByteArray(head + "</group>\n<group>\n</group>\n</parameters>") << true;
    // The parameter itself is complete. Its place after the group's end tag is the fault, since it
    // has no group to belong to.
    QTest::newRow("parameter outside group")
        << QByteArray(head + "</group>\n<parameter name=\"TEST_CUT\" type=\"INT32\"/>\n</parameters>") << true;
    QTest::newRow("parameter without type")
        << QByteArray(head + "<parameter name=\"TEST_CUT\"/>\n</group>\n</parameters>") << true;
    QTest::newRow("parameter without name")
        << QByteArray(head + "<parameter type=\"INT32\"/>\n</group>\n</parameters>") << true;
    QTest::newRow("child outside parameter") << QByteArray(head + "<min>1</min>\n</group>\n</parameters>") << true;
    // The inner element starts before the outer one has ended, so the outer TEST_CUT counts as
    // unfinished and is not stored. The TEST_KEPT read earlier has to keep its values.
    QTest::newRow("parameter inside parameter")
        << QByteArray(head + cutShort + kept + "</parameter>\n</group>\n</parameters>") << true;
    QTest::newRow("document ends inside parameter") << QByteArray(head + cutShort) << true;
    QTest::newRow("mismatched end tag") << QByteArray(head + cutShort + "</group>\n") << true;
}

// Every fault is reported, what came before stays whole, and the parameter
// the fault cut short is not served half read.
void PX4ParameterMetaDataTest::malformedFileEndsLoad()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, earlierKept);

    LogCapture log;
    PX4ParameterMetaData metaDataFile;
    metaDataFile.loadParameterFactMetaDataFile(_writeFixture(document));
    // At least one such warning is asked for, not exactly one. If there is none, the failure shows
    // the warnings that did come.
    QVERIFY2(!log.lines(QtWarningMsg, QStringLiteral("Badly formed XML")).isEmpty(),
             qPrintable(log.warnings().join(QLatin1Char('\n'))));

    const FactMetaData* earlier = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_KEPT"), MAV_TYPE_GENERIC,
                                                                  Type::Int32);
    QCOMPARE(earlier->name(), earlierKept ? QStringLiteral("TEST_KEPT") : QString());
    // 10 is the maximum given in the file. Where the parameter was never reached, the generic
    // entry has the largest 32-bit integer, 2147483647.
    QCOMPARE(earlier->rawMax().toInt(), earlierKept ? 10 : FactMetaData::maxForType(Type::Int32).toInt());
    const FactMetaData* cut = metaDataFile.getMetaDataForFact(QStringLiteral("TEST_CUT"), MAV_TYPE_GENERIC,
                                                              Type::Int32);
    QCOMPARE(cut->name(), QString());
    // If the unfinished parameter had been stored, its maximum would be the 5 from the text. The
    // type's own limit shows that what had been read of it was dropped.
    QCOMPARE(cut->rawMax(), FactMetaData::maxForType(Type::Int32));
}

TAV_REGISTER_TEST(PX4ParameterMetaDataTest)

#include "PX4ParameterMetaDataTest.moc"
