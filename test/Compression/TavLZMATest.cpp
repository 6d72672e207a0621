/*
 * Checks the xz decompressor on whole, damaged, truncated and oversized input. Fixtures are
 * compressed in memory, and some are then patched: a header field is changed and its CRC
 * recomputed, so that the decoder gets past the checksum and judges the field itself. The table in
 * inflates_data() pairs the input with the result, output and warning that inflates() expects,
 * while the truncated file and the oversized output have tests of their own. Fixture files are
 * written to the folder that init() replaces before a test or row runs.
 */
#include "TavLZMA.h"

#include "CompressionTestData.h"
#include "TavTestRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <lzma.h>

using namespace CompressionTestData;

namespace {

// The xz container, as far as the fixtures below patch it.
constexpr int streamHeaderSize = 12;
// Six magic bytes come first, then two flag bytes and their four-byte CRC: 6 + 2 + 4 gives the 12
// bytes of the header.
constexpr int streamFlagsOffset = 6;
constexpr int checkIdOffset = 7;
constexpr int streamHeaderCrcOffset = 8;
constexpr int blockHeaderOffset = streamHeaderSize;
constexpr char lzma2FilterId = 0x21;
constexpr char largestDictionarySize = 40; // 4 GiB - 1
// An id the format reserves (a 4-byte check) that no decoder knows.
constexpr char unknownCheckId = 0x02;

// Computes the CRC32 of length bytes starting at from and overwrites the four bytes at crcOffset,
// lowest byte first: 0x12345678 is stored as 78 56 34 12. Patch the covered bytes before calling
// this, and keep the CRC field outside the covered range.
void storeCrc32(QByteArray& data, int crcOffset, int from, int length)
{
    const uint32_t crc = lzma_crc32(reinterpret_cast<const uint8_t*>(data.constData() + from), size_t(length), 0);
    for (int i = 0; i < 4; ++i) {
        data[crcOffset + i] = char((crc >> (8 * i)) & 0xff);
    }
}

// Stream flags sit in the header and again in the footer; both carry a CRC.
QByteArray withStreamFlags(QByteArray xz, char first, char checkId)
{
    xz[streamFlagsOffset] = first;
    xz[checkIdOffset] = checkId;
    storeCrc32(xz, streamHeaderCrcOffset, streamFlagsOffset, 2);
    // The footer is the last 12 bytes: CRC, a four-byte size, two flag bytes and two magic bytes.
    // Its CRC therefore covers the six bytes from footer + 4. Header and footer must carry the
    // same flags, or the decoder would reject the mismatch instead. This assumes that nothing
    // follows the stream.
    const int footer = xz.size() - 12;
    xz[footer + 8] = first;
    xz[footer + 9] = checkId;
    storeCrc32(xz, footer, footer + 4, 6);
    return xz;
}

// Claims a dictionary far beyond the decoder's memory limit in the first
// block's LZMA2 filter properties.
QByteArray withHugeDictionary(QByteArray xz)
{
    // The first byte holds the header length in units of four, less one: a stored 2 means (2 + 1)
    // * 4 = 12 bytes.
    const int headerSize = (uchar(xz[blockHeaderOffset]) + 1) * 4;
    // A zero flags byte means a single filter and no optional size fields, which puts the filter
    // id at +2, the length of its properties at +3 and the dictionary byte at +4. With another
    // layout the patch would hit the wrong byte. The empty result then fails the row, because an
    // empty file gives a different warning.
    if (xz.at(blockHeaderOffset + 1) != '\0' || xz.at(blockHeaderOffset + 2) != lzma2FilterId) {
        return QByteArray(); // not the layout this fixture knows
    }
    xz[blockHeaderOffset + 4] = largestDictionarySize;
    // The CRC is the header's last four bytes and covers all before it: for a 12-byte header it is
    // stored at offset 20, over the 8 bytes from offset 12.
    storeCrc32(xz, blockHeaderOffset + headerSize - 4, blockHeaderOffset, headerSize - 4);
    return xz;
}

// XOR with a non-zero mask changes the byte whatever its value, so the damage cannot turn out to
// be a no-op. The offset must lie inside the data.
QByteArray withFlippedByte(QByteArray data, int offset)
{
    data[offset] = char(data[offset] ^ 0x55);
    return data;
}

} // namespace

class TavLZMATest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void inflates_data();
    void inflates();
    void truncatedFileLeavesNoOutput();
    void outputLimitStopsDecompressionBomb();

private:
    QString _path(const QString& name) const { return _dir->filePath(name); }

    std::unique_ptr<QTemporaryDir> _dir;
};

void TavLZMATest::init()
{
    // Runs before each test function and each table row. Assigning the new folder destroys the
    // previous one, which removes its files.
    _dir = std::make_unique<QTemporaryDir>();
    QVERIFY(_dir->isValid());
}

void TavLZMATest::inflates_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("expectedResult");
    QTest::addColumn<QByteArray>("expectedOutput");
    QTest::addColumn<QString>("expectedWarning");

    const QByteArray text = "component information metadata\n";
    const QByteArray random = pseudoRandomBytes(100 * 1024);
    const QByteArray xz = xzCompress(text);

    QTest::newRow("text, CRC64") << xz << true << text << QString();
    QTest::newRow("several buffers, CRC32") << xzCompress(random, LZMA_CHECK_CRC32) << true << random << QString();
    QTest::newRow("SHA-256 check") << xzCompress(text, LZMA_CHECK_SHA256) << true << text << QString();
    QTest::newRow("no check") << xzCompress(text, LZMA_CHECK_NONE) << true << text << QString();
    QTest::newRow("empty content") << xzCompress(QByteArray()) << true << QByteArray() << QString();
    QTest::newRow("data after the stream ignored") << xz + "trailing" << true << text << QString();
    // Starts from a CRC32 stream because its check field is also four bytes long, so the sizes
    // recorded in the stream stay right. A warning is expected here although the call succeeds.
    QTest::newRow("unknown check type decoded unverified")
        << withStreamFlags(xzCompress(text, LZMA_CHECK_CRC32), 0, unknownCheckId) << true << text
        << "Unsupported check; not verifying file integrity";
    QTest::newRow("not xz") << QByteArray("just some text") << false << QByteArray() << "Not a .xz file";
    QTest::newRow("empty file") << QByteArray() << false << QByteArray() << "File is corrupt";
    // Random data hardly compresses, so the middle of the stream is payload rather than header or
    // index.
    QTest::newRow("corrupt payload") << withFlippedByte(xzCompress(random), xzCompress(random).size() / 2) << false
                                     << QByteArray() << "File is corrupt";
    QTest::newRow("reserved header flag") << withStreamFlags(xz, 1, LZMA_CHECK_CRC64) << false << QByteArray()
                                          << "Unsupported options in the .xz headers";
    QTest::newRow("dictionary beyond the memory limit")
        << withHugeDictionary(xz) << false << QByteArray() << "Memory usage limit reached";
}

void TavLZMATest::inflates()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, expectedResult);
    QFETCH(QByteArray, expectedOutput);
    QFETCH(QString, expectedWarning);

    QVERIFY(writeFile(_path("in.xz"), input));
    if (!expectedWarning.isEmpty()) {
        // The text is escaped because it can contain a dot, as in "Not a .xz file", and the
        // closing $ rejects a longer message.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TavLZMA::inflateLZMAFile: " +
                                                              QRegularExpression::escape(expectedWarning) + '$'));
    }

    QCOMPARE(TavLZMA::inflateLZMAFile(_path("in.xz"), _path("out")), expectedResult);
    if (expectedResult) {
        QCOMPARE(readFile(_path("out")), expectedOutput);
    }
}

void TavLZMATest::truncatedFileLeavesNoOutput()
{
    const QByteArray original = pseudoRandomBytes(64 * 1024);
    const QByteArray xz = xzCompress(original);
    // Half of the stream keeps a valid header and some decodable data, so the decoder gets going
    // before the input runs out.
    QVERIFY(writeFile(_path("in.xz"), xz.left(xz.size() / 2)));

    QTest::ignoreMessage(QtWarningMsg, "TavLZMA::inflateLZMAFile: File is corrupt");
    QVERIFY(!TavLZMA::inflateLZMAFile(_path("in.xz"), _path("out")));

    // Not even the decoded start, which could pass for a whole file.
    QCOMPARE(QDir(_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"in.xz"});
}

void TavLZMATest::outputLimitStopsDecompressionBomb()
{
    // A few kilobytes that would expand to just past the limit.
    const QByteArray bomb = xzOfZeros(TavLZMA::maxOutputBytes + 1);
    QVERIFY(!bomb.isEmpty());
    QVERIFY(bomb.size() < 1024 * 1024);
    QVERIFY(writeFile(_path("bomb.xz"), bomb));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TavLZMA::inflateLZMAFile: output exceeds the size limit"));
    QVERIFY(!TavLZMA::inflateLZMAFile(_path("bomb.xz"), _path("out")));
    // QFileInfo::size() is 0 for a file that does not exist, so this holds whether the output was
    // removed or left partly written.
    QVERIFY(QFileInfo(_path("out")).size() <= TavLZMA::maxOutputBytes);
}

TAV_REGISTER_TEST(TavLZMATest)
#include "TavLZMATest.moc"
