/*
 * Drives LogTransfer against real files in a temporary directory. A test opens a transfer of a
 * given log size, may feed it blocks cut from a byte pattern, then checks the result codes, the
 * missing range or the file read back from disk. Tests share one path, which init() clears.
 * Functions ending in _data supply the rows for the test of the same name. Refused blocks, chunk
 * changes, an empty log, an uncreatable file and a full disk are covered.
 */
#include "LogTransfer.h"

#include "FileSizeLimit.h"
#include "TavTestRegistry.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Result = LogTransfer::BlockResult;
constexpr LogTransfer::OpenResult Opened = LogTransfer::OpenResult::Opened;
using BinRange = QPair<int, int>;

// Log bytes that differ at every position, so a block at the wrong place shows.
QByteArray logBytes(int size)
{
    // Since 7 is odd, i * 7 runs through all 256 byte values before repeating, and i / 251 shifts
    // the pattern so it doesn't restart alike at 256: byte 0 is 0, byte 256 is (1792 + 1) & 0xff =
    // 1.
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

// One writeBlock() call and the result it should give. The defaults describe a full block that is
// accepted, so {270} in a row is enough.
struct Block {
    quint32 offset = 0;
    int count = LogTransfer::blockSize;
    Result result = Result::Written;
};

} // namespace

// Lets QList<Block> travel through a QTest column. It has to stand at global scope, after the type
// is complete.
Q_DECLARE_METATYPE(Block)

class LogTransferTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void storesBlocks_data();
    void storesBlocks();
    void receivesWholeLogInChunks_data();
    void receivesWholeLogInChunks();
    void emptyLogIsComplete();
    void refusesUncreatableFile();
    void refusedTailFailsTheFinish_data();
    void refusedTailFailsTheFinish();

private:
    QString _path() const { return _dir.filePath(QStringLiteral("log_0.ulg")); }

    QTemporaryDir _dir;
};

// Qt Test runs this before each data row too, so no row sees the file of the row before.
void LogTransferTest::init()
{
    QVERIFY(_dir.isValid());
    QFile::remove(_path());
}

void LogTransferTest::storesBlocks_data()
{
    QTest::addColumn<int>("logSize");
    QTest::addColumn<QList<Block>>("blocks");
    // First missing run of bins in the current chunk, end excluded. In the "gap" row 450 bytes
    // make five bins of 90; 0, 3 and 4 arrive, leaving (1, 3). An equal pair such as (6, 6) means
    // none is missing.
    QTest::addColumn<BinRange>("missing");

    QTest::newRow("out of order within a chunk")
        << 500 << QList<Block>{{270}, {90}, {450, 50}, {0}, {360}, {180}} << qMakePair(6, 6);
    QTest::newRow("repeated block") << 270 << QList<Block>{{0}, {0}, {90}} << qMakePair(2, 3);
    QTest::newRow("gap") << 450 << QList<Block>{{0}, {270}, {360}} << qMakePair(1, 3);
    QTest::newRow("misaligned") << 270 << QList<Block>{{45, 90, Result::Misaligned}} << qMakePair(0, 3);
    QTest::newRow("past the end of the log") << 270 << QList<Block>{{360, 90, Result::BeyondLog}} << qMakePair(0, 3);
    QTest::newRow("at the end of the log") << 270 << QList<Block>{{270, 90, Result::BeyondLog}} << qMakePair(0, 3);
    // The range spans a full chunk of 512 bins here, although emptyLogIsComplete() expects such a
    // log to be complete, so completeness can't be read from the range.
    QTest::newRow("into a log of size 0") << 0 << QList<Block>{{0, 90, Result::BeyondLog}} << qMakePair(0, 512);
    // The offset is aligned and inside the log, so only the chunk it belongs to can get it
    // refused.
    QTest::newRow("block of the next chunk early")
        << int(LogTransfer::chunkSize) + 180
        << QList<Block>{{0}, {LogTransfer::chunkSize, 90, Result::OtherChunk}} << qMakePair(1, 512);
    QTest::newRow("more than one block of data")
        << 270 << QList<Block>{{0, 91, Result::Oversized}, {90, 255, Result::Oversized}} << qMakePair(0, 3);
    // The bin at 180 holds just 20 bytes of the log. A full block is refused there and leaves the
    // bin open for the right count.
    QTest::newRow("reaching past the log's size")
        << 200 << QList<Block>{{180, 90, Result::Oversized}, {180, 20}} << qMakePair(0, 2);
    QTest::newRow("no data") << 200 << QList<Block>{{0, 0, Result::Oversized}} << qMakePair(0, 3);
}

void LogTransferTest::storesBlocks()
{
    QFETCH(int, logSize);
    QFETCH(QList<Block>, blocks);
    QFETCH(BinRange, missing);

    // The source holds a full block past the log's end, so a block that
    // claims more than the log holds has real bytes behind it to leak.
    const QByteArray source = logBytes(logSize + LogTransfer::blockSize * 3);
    LogTransfer transfer(0, nullptr, quint32(logSize));
    QString error;
    QVERIFY2(transfer.open(_path(), error) == Opened, qPrintable(error));

    // Starts as zeros because finish() also succeeds with bins missing: the file keeps its full
    // length and gaps read as zero. Refused blocks must leave no trace.
    QByteArray expected(logSize, '\0');
    for (const Block& block : blocks) {
        QCOMPARE(transfer.writeBlock(block.offset, block.count, source.constData() + block.offset), block.result);
        if (block.result == Result::Written) expected.replace(int(block.offset), block.count, source.mid(int(block.offset), block.count));
    }
    QCOMPARE(transfer.firstMissingBins(), missing);
    QVERIFY2(transfer.finish(error), qPrintable(error));

    QFile file(_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
}

void LogTransferTest::receivesWholeLogInChunks_data()
{
    QTest::addColumn<int>("logSize");

    QTest::newRow("partial last block") << 1000;
    QTest::newRow("exactly one chunk") << int(LogTransfer::chunkSize);
    QTest::newRow("two chunks and a bit") << int(LogTransfer::chunkSize) * 2 + 1;
}

void LogTransferTest::receivesWholeLogInChunks()
{
    QFETCH(int, logSize);

    // The inner scope destroys the transfer before the file is read back; finish() isn't called
    // here, so bytes may be held until then.
    const QByteArray source = logBytes(logSize);
    {
        LogTransfer transfer(3, nullptr, quint32(logSize));
        QString error;
        QVERIFY2(transfer.open(_path(), error) == Opened, qPrintable(error));
        while (!transfer.complete()) {
            QVERIFY(!transfer.chunkComplete());
            const quint32 chunkStart = transfer.currentChunk() * LogTransfer::chunkSize;
            // Last block of the chunk first, then the rest from the front.
            for (int bin = transfer.bins() - 1, step = 0; step < transfer.bins(); ++step, bin = step - 1) {
                const quint32 offset = chunkStart + quint32(bin) * LogTransfer::blockSize;
                const int count = qMin<int>(LogTransfer::blockSize, logSize - int(offset));
                QCOMPARE(transfer.writeBlock(offset, count, source.constData() + offset), Result::Written);
            }
            QVERIFY(transfer.chunkComplete());
            // The last chunk has none after it to advance to.
            if (!transfer.complete()) transfer.advanceChunk();
        }
        QCOMPARE(transfer.written(), quint32(logSize));
    }
    QFile file(_path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), source);
}

void LogTransferTest::emptyLogIsComplete()
{
    LogTransfer transfer(0, nullptr, 0);
    QString error;
    QCOMPARE(transfer.open(_path(), error), Opened);
    QVERIFY(transfer.complete());
    QCOMPARE(QFileInfo(_path()).size(), 0);
}

void LogTransferTest::refusesUncreatableFile()
{
    LogTransfer transfer(0, nullptr, 100);
    QString error;
    // The subdirectory doesn't exist and open() is expected to fail, not create it.
    QCOMPARE(transfer.open(_dir.filePath(QStringLiteral("missing/log_0.ulg")), error),
             LogTransfer::OpenResult::CreateFailed);
    QVERIFY(!error.isEmpty());
}

void LogTransferTest::refusedTailFailsTheFinish_data()
{
    QTest::addColumn<int>("logSize");
    QTest::addColumn<int>("room");

    // The file stands at its full length; a full disk refuses the blocks
    // that fill its tail. Each block is stored, the last are still held by
    // the writer: only the finish meets the disk.
    QTest::newRow("last block refused") << 1000 << 950;
    QTest::newRow("last 6 KB refused") << 40000 << 40000 - 6000;
}

void LogTransferTest::refusedTailFailsTheFinish()
{
    QFETCH(int, logSize);
    QFETCH(int, room);

    const QByteArray source = logBytes(logSize);
    LogTransfer transfer(0, nullptr, quint32(logSize));
    QString error;
    QCOMPARE(transfer.open(_path(), error), Opened);
    // The full length is set by open(), ahead of the limit below, so the limit strikes the block
    // data and not the creation of the file.
    QCOMPARE(QFileInfo(_path()).size(), qint64(logSize));
    {
        const FileSizeLimit limit(room);
        for (int offset = 0; offset < logSize; offset += LogTransfer::blockSize) {
            const int count = qMin<int>(LogTransfer::blockSize, logSize - offset);
            QCOMPARE(transfer.writeBlock(quint32(offset), count, source.constData() + offset), Result::Written);
        }
        // Completeness counts accepted blocks, not bytes on disk, so it holds even though finish()
        // then fails. The check has to run while the limit is still in force.
        QVERIFY(transfer.complete());
        QVERIFY(!transfer.finish(error));
    }
    QCOMPARE(error, QStringLiteral("File too large"));
}

// The class is declared in a .cpp file, so its moc output must be included below for the Q_OBJECT
// code to be built.
TAV_REGISTER_TEST(LogTransferTest)
#include "LogTransferTest.moc"
