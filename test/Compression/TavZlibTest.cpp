/*
 * Checks the gzip decompressor on whole, damaged, truncated and oversized input. Most fixtures
 * come from zlib itself; one is assembled by hand so that its data lines up with the buffer
 * boundaries. The table in inflates_data() pairs the input with the result, output and warning
 * that inflates() expects, and the truncated file and the oversized output have their own tests.
 * Files live in a folder that init() replaces before a test or row runs.
 */
#include "TavZlib.h"

#include "CompressionTestData.h"
#include "TavTestRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <zlib.h>

using namespace CompressionTestData;

namespace {

// The size of the function's read and write buffers.
constexpr int bufferSize = 5120;

// Appends the lowest bytes of value, least significant first, and drops the rest: 20480 (0x5000)
// in two bytes becomes 00 50.
void appendLittleEndian(QByteArray& data, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        data.append(char((value >> (8 * i)) & 0xff));
    }
}

// A gzip member holding the data in one stored (uncompressed) block. With
// the 15 header bytes the first read yields 15 fewer bytes than a buffer,
// and the second read exactly one full output buffer: inflate is then
// called once more with neither input nor pending output.
QByteArray storedGzip(const QByteArray& data)
{
    // Ten bytes here, one for the block type and four for the lengths make up the 15 header bytes.
    // With 5120-byte buffers the first read carries 5105 data bytes and the second 5120.
    QByteArray gzip = QByteArray::fromHex("1f8b08000000000000ff");
    gzip.append('\x01'); // final block, stored
    // The length field has 16 bits, so the data may be at most 65535 bytes; the caller passes
    // 20480.
    appendLittleEndian(gzip, quint32(data.size()), 2);
    // A stored block repeats its length as the one's complement, which the decoder compares:
    // 0x5000 is followed by 0xAFFF. The mask drops the upper half that ~ sets in the wider
    // integer.
    appendLittleEndian(gzip, quint32(~data.size()) & 0xffff, 2);
    gzip.append(data);
    // The trailer holds the CRC32 of the uncompressed data and then its length, four bytes each.
    // Both must match the data for the row to succeed.
    appendLittleEndian(gzip, quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size()))), 4);
    appendLittleEndian(gzip, quint32(data.size()), 4);
    return gzip;
}

QByteArray withFlippedGzipByte(QByteArray data, int offset)
{
    data[offset] = char(data[offset] ^ 0x55);
    return data;
}

} // namespace

class TavZlibTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void inflates_data();
    void inflates();
    void truncatedFileFailsLeavingNoOutput();
    void outputLimitStopsDecompressionBomb();

private:
    QString _path(const QString& name) const { return _dir->filePath(name); }

    // Replaced by init(), so paths from _path() are valid only within the current test or row.
    std::unique_ptr<QTemporaryDir> _dir;
};

void TavZlibTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

void TavZlibTest::inflates_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("expectedResult");
    QTest::addColumn<QByteArray>("expectedOutput");
    QTest::addColumn<QString>("expectedWarning");

    const QByteArray text = "firmware image\n";
    const QByteArray random = pseudoRandomBytes(100 * 1024);
    const QByteArray gzip = deflateCompress(text, gzipWindowBits);
    const QByteArray stored = pseudoRandomBytes(4 * bufferSize);
    // Qt fills in zlib's numeric code, so the expected text follows the constant and not a copied
    // number.
    const QString dataError = QString("inflate failed: %1").arg(Z_DATA_ERROR);

    QTest::newRow("text") << gzip << true << text << QString();
    QTest::newRow("several buffers") << deflateCompress(random, gzipWindowBits) << true << random << QString();
    QTest::newRow("output fills a buffer as input runs out") << storedGzip(stored) << true << stored << QString();
    QTest::newRow("empty content") << deflateCompress(QByteArray(), gzipWindowBits) << true << QByteArray()
                                   << QString();
    // Two gzip streams back to back: only the first one's text is expected, and the rest of the
    // input is neither decoded nor reported.
    QTest::newRow("second member ignored") << gzip + deflateCompress("second", gzipWindowBits) << true << text
                                           << QString();
    QTest::newRow("empty file") << QByteArray() << false << QByteArray()
                                << "input ended before the end of the gzip stream:";
    // Same deflate data but in a zlib wrapper, which shows that the function accepts the gzip
    // header alone and does not detect the format.
    QTest::newRow("zlib wrapper refused") << deflateCompress(text, zlibWindowBits) << false << QByteArray()
                                          << dataError;
    QTest::newRow("not compressed") << QByteArray("plain text") << false << QByteArray() << dataError;
    // The last eight bytes are the CRC32 and the length, so size - 6 is the third CRC byte. The
    // compressed data stays intact and only the final comparison fails.
    QTest::newRow("wrong checksum") << withFlippedGzipByte(gzip, gzip.size() - 6) << false << QByteArray() << dataError;
}

void TavZlibTest::inflates()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, expectedResult);
    QFETCH(QByteArray, expectedOutput);
    QFETCH(QString, expectedWarning);

    QVERIFY(writeFile(_path("in.gz"), input));
    if (!expectedWarning.isEmpty()) {
        // No closing $ here: a message may go on after the expected text, as the one for the empty
        // file does after its colon.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TavZlib::inflateGzipFile: " +
                                                              QRegularExpression::escape(expectedWarning)));
    }

    QCOMPARE(TavZlib::inflateGzipFile(_path("in.gz"), _path("out")), expectedResult);
    if (expectedResult) {
        QCOMPARE(readFile(_path("out")), expectedOutput);
    }
}

void TavZlibTest::truncatedFileFailsLeavingNoOutput()
{
    const QByteArray original = pseudoRandomBytes(64 * 1024);
    const QByteArray gzip = deflateCompress(original, gzipWindowBits);
    // Cutting the file in half removes the trailer and part of the data but leaves the header, so
    // the failure is the early end of input.
    QVERIFY(writeFile(_path("in.gz"), gzip.left(gzip.size() / 2)));

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^TavZlib::inflateGzipFile: input ended before the end of the gzip stream"));
    QVERIFY(!TavZlib::inflateGzipFile(_path("in.gz"), _path("out")));

    // Not even the decoded start, which could pass for a whole file.
    QCOMPARE(QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"in.gz"});
}

void TavZlibTest::outputLimitStopsDecompressionBomb()
{
    // One byte more than allowed, the smallest output that has to be refused.
    const QByteArray bomb = gzipOfZeros(TavZlib::maxOutputBytes + 1);
    QVERIFY(!bomb.isEmpty());
    QVERIFY(bomb.size() < 1024 * 1024);
    QVERIFY(writeFile(_path("bomb.gz"), bomb));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TavZlib::inflateGzipFile: output exceeds the size limit"));
    QVERIFY(!TavZlib::inflateGzipFile(_path("bomb.gz"), _path("out")));
    // A missing file has size 0 here, so the check allows for either a removed or a partial
    // output.
    QVERIFY(QFileInfo(_path("out")).size() <= TavZlib::maxOutputBytes);
}

TAV_REGISTER_TEST(TavZlibTest)
#include "TavZlibTest.moc"
