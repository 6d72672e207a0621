/*
 * Loads board info JSON into a USBBoardCatalog and checks the error text of a load that fails, and
 * which serial ports the catalog recognises afterwards. Small builders make the JSON and the port;
 * _write puts the bytes into a temporary directory, from which the catalog reads them by file
 * name. Boards match by vendor and product id, fallbacks by a regular expression on the port's
 * description or manufacturer. The recognition tests therefore use ids 1 and 1, which none of
 * their board entries has, when a fallback alone should decide.
 */
#include "USBBoardCatalog.h"
#include "TavTestRegistry.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QTest>

using BoardType = TavSerialPortInfo::BoardType_t;

// QTest keeps table cells by meta type, so addColumn and QFETCH need the enum registered. The
// macro has to stand outside any namespace and before the first use.
Q_DECLARE_METATYPE(TavSerialPortInfo::BoardType_t)

namespace {

QJsonObject board(int vendorId, int productId, const QString& boardClass, const QString& name)
{
    return {{"vendorID", vendorId}, {"productID", productId}, {"boardClass", boardClass}, {"name", name}};
}

QJsonObject fallback(const QString& regExp, const QString& boardClass)
{
    return {{"regExp", regExp}, {"boardClass", boardClass}};
}

// Both fallback lists default to empty arrays, but their keys are still written: a missing list is
// a load error, as the row without boardManufacturerFallback shows.
QJsonObject boardInfoFile(const QJsonArray& boards, const QJsonArray& descriptionFallbacks = {},
                          const QJsonArray& manufacturerFallbacks = {})
{
    return {
        {"fileType", "USBBoardInfo"},
        {"version", 1},
        {"boardInfo", boards},
        {"boardDescriptionFallback", descriptionFallbacks},
        {"boardManufacturerFallback", manufacturerFallbacks},
    };
}

// Port name and location are the same for each port made here, so a lookup can depend only on the
// ids and the two texts.
TavSerialPortInfo port(quint16 vendorId, quint16 productId, const QString& description = {},
                       const QString& manufacturer = {})
{
    TavSerialPortInfo::Fields fields;
    fields.portName = QStringLiteral("ttyACM0");
    fields.systemLocation = QStringLiteral("/dev/ttyACM0");
    fields.vendorIdentifier = vendorId;
    fields.productIdentifier = productId;
    fields.description = description;
    fields.manufacturer = manufacturer;
    return TavSerialPortInfo(fields);
}

bool recognises(const USBBoardCatalog& catalog, const TavSerialPortInfo& port)
{
    BoardType boardType = BoardType::Unknown;
    QString name;
    return catalog.recognise(port, boardType, name);
}

} // namespace

class USBBoardCatalogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void shippedFileLoads();
    void missingFile();
    void loadFailures_data();
    void loadFailures();
    void badBoardKeepsEarlierBoards();
    void badFallbackKeepsEarlierEntries();
    void boardClassTexts_data();
    void boardClassTexts();
    void androidOnlyDefaultsToFalse();

private:
    QString _write(const QByteArray& content);

    // Made in init and destroyed in cleanup. QTest runs that pair around each test function and
    // each data row, and destroying the QTemporaryDir deletes its files, so nothing is left over
    // for the next row.
    QScopedPointer<QTemporaryDir> _dir;
};

void USBBoardCatalogTest::init()
{
    _dir.reset(new QTemporaryDir);
    QVERIFY(_dir->isValid());
}

void USBBoardCatalogTest::cleanup()
{
    _dir.reset();
}

// Opening with WriteOnly truncates, so a second call in one test replaces the first content. The
// QFile destructor flushes and closes on return, before load reads the file. A failed write is
// only logged, and the name is returned all the same.
QString USBBoardCatalogTest::_write(const QByteArray& content)
{
    const QString fileName = _dir->filePath(QStringLiteral("USBBoardInfo.json"));
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) {
        qWarning() << "cannot write" << fileName << file.errorString();
    }
    return fileName;
}

void USBBoardCatalogTest::shippedFileLoads()
{
    USBBoardCatalog catalog;
    QString errorString;
    QVERIFY2(catalog.load(QStringLiteral(":/json/USBBoardInfo.json"), errorString), qPrintable(errorString));
    QVERIFY(errorString.isEmpty());
}

void USBBoardCatalogTest::missingFile()
{
    USBBoardCatalog catalog;
    QString errorString;
    QVERIFY(!catalog.load(_dir->filePath(QStringLiteral("absent.json")), errorString));
    QCOMPARE(errorString, QStringLiteral("Unable to open board info json: No such file or directory"));
}

// Apart from the first two rows, each row spoils one part of a file that would load, so the error
// can be tied to that part. errorStart holds just the beginning of the message, since some
// messages go on with details such as the parser's own text.
void USBBoardCatalogTest::loadFailures_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("errorStart");

    const QJsonObject valid = boardInfoFile({board(9900, 16, "Pixhawk", "PX4 FMU V1")});
    const auto with = [&valid](const QString& key, const QJsonValue& value) {
        QJsonObject object = valid;
        object.insert(key, value);
        return QJsonDocument(object).toJson();
    };
    const auto without = [&valid](const QString& key) {
        QJsonObject object = valid;
        object.remove(key);
        return QJsonDocument(object).toJson();
    };
    const auto boards = [&with](const QJsonValue& entry) { return with("boardInfo", QJsonArray{entry}); };
    const auto descriptionFallbacks = [&with](const QJsonValue& entry) {
        return with("boardDescriptionFallback", QJsonArray{entry});
    };

    QTest::newRow("not JSON") << QByteArray("{ \"fileType\": ") << "Unable to parse board info json: ";
    // An array parses as JSON but has no keys, so the complaint is about the missing header keys
    // and not about parsing.
    QTest::newRow("JSON array") << QByteArray("[]") << "The following required keys are missing: fileType, version";
    QTest::newRow("other file type") << with("fileType", "MavCmdInfo")
                                     << "Incorrect file type key expected:USBBoardInfo actual:MavCmdInfo";
    QTest::newRow("newer version") << with("version", 2)
                                   << "File version 2 is newer than current supported version 1";
    QTest::newRow("no board list") << without("boardInfo") << "The following required keys are missing: boardInfo";
    QTest::newRow("no manufacturer fallbacks")
        << without("boardManufacturerFallback")
        << "The following required keys are missing: boardManufacturerFallback";
    // The key is present, so the check for missing keys passes and the type check has to catch it.
    QTest::newRow("board list not an array") << with("boardInfo", QJsonObject())
                                             << "Incorrect value type - key:type:expected boardInfo:";
    QTest::newRow("board not an object") << boards(42) << "Entry in boardInfo array is not object";
    QTest::newRow("board without name") << boards(QJsonObject{{"vendorID", 1}, {"productID", 1}, {"boardClass", "Pixhawk"}})
                                        << "The following required keys are missing: name";
    QTest::newRow("vendor id as text") << boards(QJsonObject{{"vendorID", "9900"}, {"productID", 1},
                                                             {"boardClass", "Pixhawk"}, {"name", "x"}})
                                       << "Incorrect value type - key:type:expected vendorID:";
    QTest::newRow("unknown board class") << boards(board(1, 1, "Radio", "x")) << "Bad board class Radio";
    // Class texts are matched with case: Pixhawk loads, pixhawk does not.
    QTest::newRow("board class in other case") << boards(board(1, 1, "pixhawk", "x")) << "Bad board class pixhawk";
    QTest::newRow("fallback not an object") << descriptionFallbacks("^PX4")
                                            << "Entry in boardFallback array is not object";
    // The inner array is wrapped in a QJsonValue so that it becomes an element. With bare braces a
    // compiler may take it as a copy of an empty array, and an empty list holds no bad entry.
    QTest::newRow("manufacturer fallback not an object")
        << with("boardManufacturerFallback", QJsonArray{QJsonValue(QJsonArray())}) << "Entry in boardFallback array is not object";
    QTest::newRow("fallback without pattern")
        << descriptionFallbacks(QJsonObject{{"boardClass", "Pixhawk"}})
        << "The following required keys are missing: regExp";
    QTest::newRow("androidOnly as text")
        << descriptionFallbacks(QJsonObject{{"regExp", "x"}, {"boardClass", "Pixhawk"}, {"androidOnly", "true"}})
        << "Incorrect value type - key:type:expected androidOnly:";
    QTest::newRow("fallback with unknown class") << descriptionFallbacks(fallback("x", "GPS")) << "Bad board class GPS";
}

void USBBoardCatalogTest::loadFailures()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, errorStart);

    USBBoardCatalog catalog;
    QString errorString;
    QVERIFY(!catalog.load(_write(content), errorString));
    QVERIFY2(errorString.startsWith(errorStart), qPrintable(errorString));
}

// load takes entries in file order and stops at the first bad one, without undoing what it stored.
// Here First stays, After is not reached, and neither is the fallback list, which is read after
// the boards.
void USBBoardCatalogTest::badBoardKeepsEarlierBoards()
{
    const QJsonObject file = boardInfoFile({board(9900, 16, "Pixhawk", "First"), board(9900, 17, "Radio", "Bad"),
                                            board(9900, 18, "Pixhawk", "After")},
                                           {fallback("^PX4 FMU", "Pixhawk")});
    USBBoardCatalog catalog;
    QString errorString;
    QVERIFY(!catalog.load(_write(QJsonDocument(file).toJson()), errorString));
    QCOMPARE(errorString, QStringLiteral("Bad board class Radio"));

    BoardType boardType = BoardType::Unknown;
    QString name;
    QVERIFY(catalog.recognise(port(9900, 16), boardType, name));
    QCOMPARE(boardType, BoardType::Pixhawk);
    QCOMPARE(name, QStringLiteral("First"));
    QVERIFY(!recognises(catalog, port(9900, 17)));
    QVERIFY(!recognises(catalog, port(9900, 18)));
    QVERIFY(!recognises(catalog, port(1, 1, QStringLiteral("PX4 FMU v5.x"))));
}

// The failure now lies in the second description fallback. The board and ^PX4 FMU are already
// stored; Flow, which follows the bad entry, and the manufacturer list are not.
void USBBoardCatalogTest::badFallbackKeepsEarlierEntries()
{
    const QJsonObject file =
        boardInfoFile({board(9900, 16, "Pixhawk", "First")},
                      {fallback("^PX4 FMU", "Pixhawk"), fallback("^FT231X", "Radio"), fallback("Flow", "PX4 Flow")},
                      {fallback("^ArduPilot$", "Pixhawk")});
    USBBoardCatalog catalog;
    QString errorString;
    QVERIFY(!catalog.load(_write(QJsonDocument(file).toJson()), errorString));
    QCOMPARE(errorString, QStringLiteral("Bad board class Radio"));

    QVERIFY(recognises(catalog, port(9900, 16)));
    QVERIFY(recognises(catalog, port(1, 1, QStringLiteral("PX4 FMU v5.x"))));
    // ^PX4 FMU does not match PX4 Flow, so a match here would have to come from the entry after
    // the bad one.
    QVERIFY(!recognises(catalog, port(1, 1, QStringLiteral("PX4 Flow"))));
    QVERIFY(!recognises(catalog, port(1, 1, QString(), QStringLiteral("ArduPilot"))));
}

void USBBoardCatalogTest::boardClassTexts_data()
{
    QTest::addColumn<QString>("boardClass");
    QTest::addColumn<BoardType>("boardType");

    QTest::newRow("Pixhawk") << "Pixhawk" << BoardType::Pixhawk;
    QTest::newRow("PX4 Flow") << "PX4 Flow" << BoardType::PX4Flow;
    QTest::newRow("RTK GPS") << "RTK GPS" << BoardType::RTKGPS;
    QTest::newRow("SiK Radio") << "SiK Radio" << BoardType::SiKRadio;
    QTest::newRow("OpenPilot") << "OpenPilot" << BoardType::OpenPilot;
}

// Sends each class text through both routes, ids and description. A board gives the name from its
// entry; a fallback has no name key, so the class text itself becomes the name.
void USBBoardCatalogTest::boardClassTexts()
{
    QFETCH(QString, boardClass);
    QFETCH(BoardType, boardType);

    const QJsonObject file = boardInfoFile({board(4660, 1, boardClass, "By ids")}, {fallback("^Board$", boardClass)});
    USBBoardCatalog catalog;
    QString errorString;
    QVERIFY2(catalog.load(_write(QJsonDocument(file).toJson()), errorString), qPrintable(errorString));

    BoardType foundType = BoardType::Unknown;
    QString name;
    QVERIFY(catalog.recognise(port(4660, 1), foundType, name));
    QCOMPARE(foundType, boardType);
    QCOMPARE(name, QStringLiteral("By ids"));

    // Reset so that the type left by the lookup by ids cannot satisfy the next check. name needs
    // no reset: it still holds By ids, which differs from each class text.
    foundType = BoardType::Unknown;
    QVERIFY(catalog.recognise(port(1, 1, QStringLiteral("Board")), foundType, name));
    QCOMPARE(foundType, boardType);
    QCOMPARE(name, boardClass);
}

// Three entries cover the key missing, false and true. With no boards in the file, only
// descriptions can match. A missing key must act like false, so Plain and Desktop are found; the
// Android entry is expected not to match, which fits a run on another system.
void USBBoardCatalogTest::androidOnlyDefaultsToFalse()
{
    QJsonObject desktop = fallback("^Desktop$", "Pixhawk");
    desktop.insert("androidOnly", false);
    QJsonObject android = fallback("^Android$", "Pixhawk");
    android.insert("androidOnly", true);
    const QJsonObject file = boardInfoFile({}, {fallback("^Plain$", "Pixhawk"), desktop, android});
    USBBoardCatalog catalog;
    QString errorString;
    QVERIFY2(catalog.load(_write(QJsonDocument(file).toJson()), errorString), qPrintable(errorString));

    QVERIFY(recognises(catalog, port(1, 1, QStringLiteral("Plain"))));
    QVERIFY(recognises(catalog, port(1, 1, QStringLiteral("Desktop"))));
    QVERIFY(!recognises(catalog, port(1, 1, QStringLiteral("Android"))));
}

TAV_REGISTER_TEST(USBBoardCatalogTest)

#include "USBBoardCatalogTest.moc"
