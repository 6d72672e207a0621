/*
 * Feeds hand-built parameter files to ParameterPackageFile::parse and checks what comes out.
 * Package assembles the bytes: a header on construction, then entries, padding or loose bytes
 * through chained calls. Each row of parse_data names the bytes, the expected result, the
 * parameters that reach the callback and the log message. parse() writes the bytes to a file in a
 * temporary directory, runs the parser on it and compares. Parameters are compared on failing rows
 * too, since those found before an error have already been handed on.
 */
#include "ParameterPackageFile.h"

#include "TavTestRegistry.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <memory>

namespace {

using ValueType = FactMetaData::ValueType_t;

// One parameter as the parser hands it on.
struct Parameter {
    QString name;
    ValueType type;
    QVariant value;

    // QVariant's own comparison may convert between number types, so an int 1 can equal a float 1.
    // Comparing userType as well makes a value stored in the wrong type fail.
    bool operator==(const Parameter& other) const
    {
        return name == other.name && type == other.type && value == other.value &&
               value.userType() == other.value.userType();
    }
};
using Parameters = QList<Parameter>;

// Builds package files byte by byte, as a vehicle writes them.
class Package
{
public:
    // The header is six bytes, three little-endian 16-bit numbers in this order. The counts are
    // written as given and never checked against the entries added, so a test can make them
    // disagree.
    Package(quint16 numParams, quint16 totalParams, quint16 magic = 0x671B)
    {
        _append<quint16>(magic);
        _append<quint16>(numParams);
        _append<quint16>(totalParams);
    }

    // The second byte packs two lengths: the upper four bits hold the count of new name bytes less
    // one, the lower four the number of leading bytes kept from the previous name. For "MIS" after
    // a shared 7 that is (3 - 1) << 4 | 7 = 0x27. The name must therefore have 1 to 16 bytes and
    // the shared length must stay within 0 to 15, or one spills into the other.
    Package& entry(quint8 typeByte, int commonLength, const QByteArray& nameBytes, const QByteArray& valueBytes)
    {
        _bytes.append(static_cast<char>(typeByte));
        _bytes.append(static_cast<char>(((nameBytes.size() - 1) << 4) | commonLength));
        _bytes.append(nameBytes);
        _bytes.append(valueBytes);
        return *this;
    }
    Package& int8(int commonLength, const QByteArray& nameBytes, qint8 value)
    {
        return entry(0x01, commonLength, nameBytes, QByteArray(1, static_cast<char>(value)));
    }
    Package& int16(int commonLength, const QByteArray& nameBytes, qint16 value)
    {
        return entry(0x02, commonLength, nameBytes, _littleEndian(value));
    }
    Package& int32(int commonLength, const QByteArray& nameBytes, qint32 value)
    {
        return entry(0x03, commonLength, nameBytes, _littleEndian(value));
    }
    Package& float32(int commonLength, const QByteArray& nameBytes, float value)
    {
        // The bit pattern is copied into an integer of the same size, so the float goes through
        // the same byte ordering as the integers.
        quint32 bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return entry(0x04, commonLength, nameBytes, _littleEndian(bits));
    }
    // Adds bytes without any structure, for entries that break off where entry() would still write
    // a complete name.
    Package& raw(const QByteArray& bytes)
    {
        _bytes.append(bytes);
        return *this;
    }
    Package& padding(int count) { return raw(QByteArray(count, '\0')); }

    QByteArray bytes() const { return _bytes; }

private:
    // T sets the number of bytes written: two for qint16, four for qint32 and quint32. On any host
    // the low byte comes first, so 0x671B becomes 1B 67.
    template <typename T>
    static QByteArray _littleEndian(T value)
    {
        QByteArray bytes(sizeof(T), '\0');
        qToLittleEndian<T>(value, bytes.data());
        return bytes;
    }
    template <typename T>
    void _append(T value)
    {
        _bytes.append(_littleEndian(value));
    }

    QByteArray _bytes;
};

// The value goes in as an int, which is also the variant type the parser has to deliver for
// operator== to hold.
Parameter int32Parameter(const QString& name, int value)
{
    return {name, ValueType::Int32, value};
}

// Found by QtTest through argument-dependent lookup, for readable failures.
char* toString(const Parameter& parameter)
{
    // QTest::toString returns a newly allocated string, which the comparison that asked for it
    // deletes.
    return QTest::toString(QStringLiteral("%1 (type %2) = %3")
                               .arg(parameter.name)
                               .arg(static_cast<int>(parameter.type))
                               .arg(parameter.value.toString()));
}

} // namespace

Q_DECLARE_METATYPE(Parameters)

class ParameterPackageFileTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parse_data();
    void parse();
    void missingFileFails();

private:
    // Made and removed around each data row, as QtTest runs init() and cleanup() for each of them,
    // so no row sees another's file.
    std::unique_ptr<QTemporaryDir> _dir;
};

void ParameterPackageFileTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

void ParameterPackageFileTest::cleanup()
{
    _dir.reset();
}

// "applied" lists what the callback receives, in file order. "message" is a regular expression,
// and empty means that no message is announced to QtTest. "level" is a QtMsgType kept as an int
// and matters only when there is a message.
void ParameterPackageFileTest::parse_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Parameters>("applied");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("level");

    const Parameters armingSet = {int32Parameter("ARMING_CHECK", 1), int32Parameter("ARMING_MIS", 2),
                                  int32Parameter("BATT_MONITOR", 4)};
    // The three entries are the same whatever counts the header gets, which lets the rows below
    // announce too few or too many. "ARMING_MIS" takes the 7 bytes "ARMING_" from the name before
    // it; "BATT_MONITOR" shares nothing.
    const auto armingPackage = [](quint16 numParams, quint16 totalParams, quint16 magic = 0x671B) {
        return Package(numParams, totalParams, magic)
            .int32(0, "ARMING_CHECK", 1)
            .int32(7, "MIS", 2)
            .int32(0, "BATT_MONITOR", 4)
            .bytes();
    };

    // Complete sets.
    QTest::newRow("names sharing prefixes") << armingPackage(3, 3) << true << armingSet << QString() << int(QtDebugMsg);
    QTest::newRow("magic 0x671C reads alike")
        << armingPackage(3, 3, 0x671C) << true << armingSet << QString() << int(QtDebugMsg);
    // Zero bytes may stand before the first entry, between entries and after the last. The parser
    // has to skip them without counting them as parameters.
    QTest::newRow("padding between and after entries")
        << Package(2, 2).padding(3).int32(0, "A", 1).padding(1).int32(0, "B", 2).padding(5).bytes() << true
        << Parameters{int32Parameter("A", 1), int32Parameter("B", 2)} << QString() << int(QtDebugMsg);
    QTest::newRow("header and padding only")
        << Package(0, 0).padding(4).bytes() << true << Parameters{} << QString() << int(QtDebugMsg);
    // In 0x13 the low four bits give type 3, a 32-bit integer, and 0x10 says that a default
    // follows the value. The bytes hold 7 and then 0x63 = 99. Only 7 is handed on, and B reads
    // correctly only if all four default bytes were passed over.
    QTest::newRow("default value after the value is skipped")
        << Package(2, 2).entry(0x13, 0, "A", QByteArray::fromHex("0700000063000000")).int32(0, "B", 8).bytes() << true
        << Parameters{int32Parameter("A", 7), int32Parameter("B", 8)} << QString() << int(QtDebugMsg);
    // -1 is the single byte FF and -32768 the bytes 00 80, so reading either as unsigned would
    // give 255 or 32768. The small integers are expected as int variants, the float as a float
    // variant.
    QTest::newRow("sign of small integers, float bits")
        << Package(3, 3).int8(0, "I8", -1).int16(0, "I16", -32768).float32(0, "F", 0.1f).bytes() << true
        << Parameters{{"I8", ValueType::Int8, -1},
                      {"I16", ValueType::Int16, -32768},
                      {"F", ValueType::Float, QVariant::fromValue(0.1f)}}
        << QString() << int(QtDebugMsg);
    // The second name keeps the 10 bytes "SERVO1_FUN" and adds "TEST". It is one byte shorter than
    // the first, so nothing of the old tail may remain. Its value is four zero bytes, which must
    // be read as a value and not skipped as padding.
    QTest::newRow("long prefix kept, new bytes added")
        << Package(2, 2).int32(0, "SERVO1_FUNCTION", 1).entry(0x03, 10, "TEST", QByteArray(4, '\0')).bytes() << true
        << Parameters{int32Parameter("SERVO1_FUNCTION", 1), int32Parameter("SERVO1_FUNTEST", 0)} << QString()
        << int(QtDebugMsg);
    // The longest name: its length is stored as 15, which fills the four bits, and gives the byte
    // 0xF0.
    QTest::newRow("name of 16 bytes") << Package(1, 1).int32(0, "ABCDEFGHIJKLMNOP", 5).bytes() << true
                                      << Parameters{int32Parameter("ABCDEFGHIJKLMNOP", 5)} << QString()
                                      << int(QtDebugMsg);

    // Sets that are not complete, or not what the header says.
    QTest::newRow("fewer parameters than the vehicle has")
        << armingPackage(3, 4) << false << Parameters{} << "^_parseParamFile: Error: total_params != num_params$"
        << int(QtWarningMsg);
    QTest::newRow("more parameters than the vehicle has")
        << armingPackage(5, 4) << false << Parameters{} << "^_parseParamFile: Error: num_params > total_params$"
        << int(QtWarningMsg);
    // The two entries before the end have reached the callback although parse() returns false, so
    // a caller can't take a failure to mean that nothing was applied.
    QTest::newRow("end after two of three entries")
        << Package(3, 3).int32(0, "ARMING_CHECK", 1).int32(7, "MIS", 2).bytes() << false << armingSet.mid(0, 2)
        << "^_parseParamFile: Error: unexpected EOF number of parameters expected: 3 actual: 2$" << int(QtWarningMsg);
    // The surplus third entry is counted in the message but not handed on.
    QTest::newRow("more entries than announced") << armingPackage(2, 2) << false << armingSet.mid(0, 2)
                                                 << "^_parseParamFile: Error: more parameters in file than expected. "
                                                    "Expected: 2 Actual: 3$"
                                                 << int(QtWarningMsg);

    // Damaged files.
    QTest::newRow("short header") << Package(1, 1).bytes().left(5) << false << Parameters{}
                                  << "^_parseParamFile: Error: Could not read Header$" << int(QtWarningMsg);
    QTest::newRow("other magic") << armingPackage(3, 3, 0x1234) << false << Parameters{}
                                 << "^_parseParamFile: Error: File does not start with Magic$" << int(QtWarningMsg);
    QTest::newRow("ptype 5") << Package(2, 2).int32(0, "A", 1).entry(0x05, 0, "B", QByteArray(4, '\0')).bytes() << false
                             << Parameters{int32Parameter("A", 1)} << "^_parseParamFile: Error: type is out of range 5$"
                             << int(QtWarningMsg);
    // The byte 0x10 is not zero, so it does not pass as padding, although its type bits are 0.
    QTest::newRow("ptype 0 with the default flag")
        << Package(1, 1).entry(0x10, 0, "A", QByteArray(4, '\0')).bytes() << false << Parameters{}
        << "^_parseParamFile: Error: type is out of range 0$" << int(QtWarningMsg);
    // 10 kept bytes and 7 new ones make 17, one more than a name may have.
    QTest::newRow("prefix and name longer than 16")
        << Package(2, 2).int32(0, "ABCDEFGHIJ", 1).int32(10, "KLMNOPQ", 2).bytes() << false
        << Parameters{int32Parameter("ABCDEFGHIJ", 1)}
        << "^_parseParamFile: Error: common_len \\+ name_len > 16 name_len 7 common_len 10$" << int(QtCriticalMsg);
    QTest::newRow("end instead of the name byte")
        << Package(1, 1).raw("\x03").bytes() << false << Parameters{}
        << "^_parseParamFile: Error: Unexpected EOF while reading flags$" << int(QtCriticalMsg);
    // 0x50 announces 5 + 1 = 6 name bytes with nothing shared, and only two follow.
    QTest::newRow("end inside the name")
        << Package(1, 1).raw(QByteArray::fromHex("0350") + "AB").bytes() << false << Parameters{}
        << "^_parseParamFile: Error: Unexpected EOF while reading parameterName Expected: 6 Actual: 2$"
        << int(QtCriticalMsg);
    QTest::newRow("end inside the value")
        << Package(1, 1).entry(0x03, 0, "A", "\x01\x02").bytes() << false << Parameters{}
        << "^_parseParamFile: Error: Unexpected EOF while reading value" << int(QtWarningMsg);
    // Value and default need 4 + 4 = 8 bytes and six are there. The value itself is complete but
    // still not handed on, so the default is read before the callback runs.
    QTest::newRow("end inside the default value")
        << Package(1, 1).entry(0x13, 0, "A", QByteArray(6, '\x01')).bytes() << false << Parameters{}
        << "^_parseParamFile: Error: Unexpected EOF while reading value" << int(QtWarningMsg);
}

void ParameterPackageFileTest::parse()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, ok);
    QFETCH(Parameters, applied);
    QFETCH(QString, message);
    QFETCH(int, level);

    const QString path = _dir->filePath("param.pck");
    QFile output(path);
    QVERIFY(output.open(QIODevice::WriteOnly));
    QCOMPARE(output.write(file), file.size());
    // Closing flushes the buffered bytes, so the parser finds the whole file when it opens the
    // path itself.
    output.close();

    if (!message.isEmpty()) {
        // An announced message that never comes fails the test, so this also checks that the error
        // is logged at this level.
        QTest::ignoreMessage(static_cast<QtMsgType>(level), QRegularExpression(message));
    }
    Parameters received;
    ParameterPackageFile package(path);
    QCOMPARE(package.parse([&](const QString& name, ValueType type, const QVariant& value) {
        received.append({name, type, value});
    }),
             ok);
    QCOMPARE(received, applied);
    // The count is compared only after a successful parse; nothing is asked of it when parse()
    // fails.
    if (ok) {
        QCOMPARE(package.paramCount(), applied.size());
    }
    // Only read: the vehicle's file stays as it came.
    QVERIFY(QFile::exists(path));
}

void ParameterPackageFileTest::missingFileFails()
{
    // The pattern has no end anchor, as the rest of the message is left open.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^_parseParamFile: Error: Could not open downloaded parameter file\\. "));
    ParameterPackageFile package(_dir->filePath("missing.pck"));
    int calls = 0;
    QVERIFY(!package.parse([&](const QString&, ValueType, const QVariant&) { ++calls; }));
    QCOMPARE(calls, 0);
}

TAV_REGISTER_TEST(ParameterPackageFileTest)
#include "ParameterPackageFileTest.moc"
