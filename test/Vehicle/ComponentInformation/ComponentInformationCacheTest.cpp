/*
 * Tests a cache that keeps each entry on disk as two files: "<tag>.cache" with the content and
 * "<tag>.meta" with a binary record of a use counter and the content's size. init() gives each
 * test an empty temporary root; tests lay files there by hand or through insert(), start a cache
 * with _startCache(), and compare both the returned paths and the raw bytes on disk. Files that
 * the scan is to judge must be written before _startCache(), which runs that scan. Calling
 * _startCache() again on the same folder plays the part of a later run of the program.
 */
#include "ComponentInformationCache.h"

#include "FileSizeLimit.h"
#include "TavTestRegistry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <limits>
#include <memory>

namespace {

constexpr int maxEntries = 50;
constexpr quint32 metaMagic = 0x9a9cad0e;
// 4 bytes magic, 4 bytes version, 8 bytes counter and 8 bytes size: 4 + 4 + 8 + 8 = 24. Tests also
// use half of it, 12, as a file size limit that no whole record fits under.
constexpr int metaRecordSize = 24;

// Builds the expected record byte by byte instead of asking the cache for it, so a change of the
// format on disk shows up as a failure. Magic and version can be overridden to make records the
// scan must refuse.
QByteArray metaRecord(quint64 counter, quint64 cacheFileBytes, quint32 magic = metaMagic, quint32 version = 1)
{
    QByteArray bytes(metaRecordSize, '\0');
    qToLittleEndian<quint32>(magic, bytes.data());
    qToLittleEndian<quint32>(version, bytes.data() + 4);
    qToLittleEndian<quint64>(counter, bytes.data() + 8);
    qToLittleEndian<quint64>(cacheFileBytes, bytes.data() + 16);
    return bytes;
}

// The record as it was before sizes were recorded.
QByteArray metaRecordVersion0(quint64 counter)
{
    // Bytes 4 to 7 are left zero and read as version 0. The counter sits at offset 8 as in the
    // current record, so only the version and the shorter length of 16 bytes tell the two apart.
    QByteArray bytes(16, '\0');
    qToLittleEndian<quint32>(metaMagic, bytes.data());
    qToLittleEndian<quint64>(counter, bytes.data() + 8);
    return bytes;
}

// Opening with WriteOnly truncates, so a file that exists is replaced. A short write counts as a
// failure, because a cut fixture would make the size checks test something else.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray cachedFileBytes(const QString& path)
{
    QFile file(path);
    // The marker keeps a file that cannot be opened apart from an empty one. A comparison then
    // fails with readable text, and _counterOf() sees a length other than 24.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

QString tag(int number)
{
    // Eight hex digits padded with zeros, then a fixed ending: tag(10) is "0000000a_01_0". Tags
    // therefore sort by name in the order of their numbers, which the expected file lists rely on.
    return QStringLiteral("%1_01_0").arg(number, 8, 16, QLatin1Char('0'));
}

} // namespace

// QtTest calls init() and cleanup() around each test function and each of its data rows, so no
// test sees the files of another. Each "_data" slot fills the table for the test of the same name.
class ComponentInformationCacheTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstInsertsOfAnEmptyCacheGetCountersFromZero();
    void scanKeepsValidEntriesAndDeletesBrokenOnes_data();
    void scanKeepsValidEntriesAndDeletesBrokenOnes();
    void scanDeletesStrayFilesButKeepsLoneCacheFiles();
    void insertOfExistingTagKeepsTheCachedFile();
    void accessMakesAnEntryTheNewest();
    void accessOfUnknownTagMisses();
    void scanEvictsLeastRecentlyUsedBeyondTheBound();
    void insertEvictsLeastRecentlyUsedNotOldestInserted();
    void countersContinueAcrossRuns();
    void insertReplacesEntryWhoseCacheFileIsGone();
    void failedInsertLeavesTheFileInPlace();
    void cutCacheFileIsRefusedThenRebuilt();
    void fullDiskKeepsTheEarlierRecord();
    void insertRecordsAFileLeftWithoutItsRecord_data();
    void insertRecordsAFileLeftWithoutItsRecord();
    void insertFromAnotherFileSystem_data();
    void insertFromAnotherFileSystem();
    void unsafeTagsAreRefused_data();
    void unsafeTagsAreRefused();

private:
    // A cache on the test folder, scanned as the manager does.
    std::unique_ptr<ComponentInformationCache> _startCache();
    // A downloaded file outside the cache directory.
    QString _download(const QByteArray& content);
    // Writes an entry by hand, as an earlier run would have left it, with the counter the test
    // wants. The content is the tag's own text.
    void _addEntry(const QString& fileTag, quint64 counter);
    quint64 _counterOf(const QString& fileTag) const;
    QString _path(const QString& fileName) const { return QDir(_cacheDir).filePath(fileName); }
    QStringList _cacheFiles() const;

    // Owns the whole tree: the cache folder and the downloads both lie below it. Being on one file
    // system, a download can be renamed into the cache, which the tests with a full disk depend
    // on.
    std::unique_ptr<QTemporaryDir> _root;
    QString _cacheDir;
    QString _downloadDir;
    int _downloadCount = 0;
};

void ComponentInformationCacheTest::init()
{
    // A new directory for each test. _cacheDir is only a path at this point, while the download
    // folder is made here because _download() does not create it.
    _root = std::make_unique<QTemporaryDir>();
    QVERIFY(_root->isValid());
    // Missing parents are created by the cache itself.
    _cacheDir = _root->filePath(QStringLiteral("cache/TavCompInfoCache"));
    _downloadDir = _root->filePath(QStringLiteral("downloads"));
    QVERIFY(QDir().mkpath(_downloadDir));
    _downloadCount = 0;
}

void ComponentInformationCacheTest::cleanup()
{
    // Destroying the QTemporaryDir deletes the tree. By then the test's local cache object has
    // already gone out of scope.
    _root.reset();
}

std::unique_ptr<ComponentInformationCache> ComponentInformationCacheTest::_startCache()
{
    auto cache = std::make_unique<ComponentInformationCache>(QDir(_cacheDir), maxEntries);
    // Creates the folder if needed and scans what lies in it. Messages a test expects from the
    // scan must be announced with ignoreMessage() before this helper is called.
    cache->initializeDirectory();
    return cache;
}

QString ComponentInformationCacheTest::_download(const QByteArray& content)
{
    // The count rises before use, so the names run download1.json, download2.json and so on. A
    // name is never reused within a test, and a check that one source was consumed cannot be
    // confused by a later download.
    const QString path = QDir(_downloadDir).filePath(QStringLiteral("download%1.json").arg(++_downloadCount));
    return writeFile(path, content) ? path : QString();
}

void ComponentInformationCacheTest::_addEntry(const QString& fileTag, quint64 counter)
{
    QVERIFY(QDir().mkpath(_cacheDir));
    // The recorded size must equal the length of the content written below, or the scan would
    // delete the entry. For tag(1), "00000001_01_0", both are 13 bytes.
    QVERIFY(writeFile(_path(fileTag + ".meta"), metaRecord(counter, fileTag.toUtf8().size())));
    QVERIFY(writeFile(_path(fileTag + ".cache"), fileTag.toUtf8()));
}

quint64 ComponentInformationCacheTest::_counterOf(const QString& fileTag) const
{
    const QByteArray record = cachedFileBytes(_path(fileTag + ".meta"));
    if (record.size() != metaRecordSize || qFromLittleEndian<quint32>(record.constData()) != metaMagic) {
        // The largest value stands for "no readable record". It cannot be mistaken for a counter
        // of a valid entry, since the scan refuses a record that holds it.
        return std::numeric_limits<quint64>::max();
    }
    return qFromLittleEndian<quint64>(record.constData() + 8);
}

QStringList ComponentInformationCacheTest::_cacheFiles() const
{
    // Hidden files are listed too, so temporary files with a leading dot would not go unnoticed.
    // Sorting by name gives a fixed order to compare with.
    return QDir(_cacheDir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

void ComponentInformationCacheTest::firstInsertsOfAnEmptyCacheGetCountersFromZero()
{
    auto cache = _startCache();
    QVERIFY(QDir(_cacheDir).exists());

    const QString source = _download("general metadata");
    const QString cached = cache->insert(tag(1), source);
    QCOMPARE(cached, _path(tag(1) + ".cache"));
    // insert() takes the file over: on success the source is gone from the download folder and the
    // returned path is the only copy.
    QVERIFY(!QFile::exists(source));
    QCOMPARE(cachedFileBytes(cached), QByteArray("general metadata"));
    QCOMPARE(cache->insert(tag(2), _download("parameter metadata")), _path(tag(2) + ".cache"));

    // The record is exactly magic, version, counter and size, little-endian.
    QCOMPARE(cachedFileBytes(_path(tag(1) + ".meta")), metaRecord(0, qstrlen("general metadata")));
    QCOMPARE(_counterOf(tag(2)), quint64(1));
    // Nothing but the entries' files: no temporary leftovers.
    QCOMPARE(_cacheFiles(), QStringList({tag(1) + ".cache", tag(1) + ".meta", tag(2) + ".cache", tag(2) + ".meta"}));
}

void ComponentInformationCacheTest::scanKeepsValidEntriesAndDeletesBrokenOnes_data()
{
    QTest::addColumn<QByteArray>("brokenRecord");
    QTest::addColumn<bool>("withCacheFile");

    // The broken entry's ".cache" file holds the 6 bytes "broken".
    QTest::newRow("record of 15 bytes") << metaRecord(4, 6).left(15) << true;
    QTest::newRow("record of 23 bytes") << metaRecord(4, 6).left(23) << true;
    QTest::newRow("other magic") << metaRecord(4, 6, 0x12345678) << true;
    // The 16 bytes are cut off before the size field. With no size to check the content against,
    // the entry is dropped and not upgraded.
    QTest::newRow("version 0, without the size") << metaRecordVersion0(4) << true;
    QTest::newRow("version 2") << metaRecord(4, 6, metaMagic, 2) << true;
    QTest::newRow("no .cache file") << metaRecord(4, 6) << false;
    // Size 0 needs its own row: asking for the size of a file that does not exist also gives 0 in
    // Qt, so comparing sizes alone would accept this entry.
    QTest::newRow("no .cache file, recorded empty") << metaRecord(4, 0) << false;
    // The next counter is one above the highest found. Above the largest 64-bit value it would be
    // 0, and the entry used last would look like the oldest.
    QTest::newRow("counter that would wrap") << metaRecord(std::numeric_limits<quint64>::max(), 6) << true;
    QTest::newRow(".cache file cut short by a full disk") << metaRecord(4, 4096) << true;
    // Size must match exactly, not just reach the recorded value: 6 bytes on disk against 5 in the
    // record is refused as well.
    QTest::newRow(".cache file longer than recorded") << metaRecord(4, 5) << true;
}

void ComponentInformationCacheTest::scanKeepsValidEntriesAndDeletesBrokenOnes()
{
    QFETCH(QByteArray, brokenRecord);
    QFETCH(bool, withCacheFile);

    // A valid neighbour shows that a broken record costs only its own entry. The broken rows
    // mostly carry counter 4, above this entry's 3.
    _addEntry(tag(1), 3);
    QVERIFY(writeFile(_path(tag(2) + ".meta"), brokenRecord));
    if (withCacheFile) {
        QVERIFY(writeFile(_path(tag(2) + ".cache"), "broken"));
    }

    // ignoreMessage() also makes the warning mandatory: QtTest fails the test if it is not
    // printed. It has to be registered before the scan runs.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Validation failed, removing cache files " + tag(2)));
    auto cache = _startCache();

    QCOMPARE(_cacheFiles(), QStringList({tag(1) + ".cache", tag(1) + ".meta"}));
    QCOMPARE(cache->access(tag(1)), _path(tag(1) + ".cache"));
    QVERIFY(cache->access(tag(2)).isEmpty());
}

void ComponentInformationCacheTest::scanDeletesStrayFilesButKeepsLoneCacheFiles()
{
    _addEntry(tag(1), 0);
    QVERIFY(writeFile(_path("notes.txt"), "stray"));
    // The name of a temporary file next to the real one. It is removed although the entry with the
    // same tag is valid and stays.
    QVERIFY(writeFile(_path(tag(1) + ".cache.part"), "left by a crash"));
    QVERIFY(writeFile(_path(tag(2) + ".cache"), "lone"));
    QVERIFY(writeFile(_path(".hidden"), "not ours to judge"));

    auto cache = _startCache();

    QCOMPARE(_cacheFiles(), QStringList({".hidden", tag(1) + ".cache", tag(1) + ".meta", tag(2) + ".cache"}));
    // Without its record a cached file is never served.
    QVERIFY(cache->access(tag(2)).isEmpty());
}

void ComponentInformationCacheTest::insertOfExistingTagKeepsTheCachedFile()
{
    QVERIFY(QDir().mkpath(_cacheDir));
    QVERIFY(writeFile(_path(tag(2) + ".cache"), "lone"));
    auto cache = _startCache();
    QCOMPARE(cache->insert(tag(1), _download("first")), _path(tag(1) + ".cache"));

    // Tag 1 has a record and tag 2 only a lone file. Both inserts return the cached path and
    // consume the source, but only tag 2 ends up with the new content.
    for (int fileTag : {1, 2}) {
        const QString source = _download("second");
        QCOMPARE(cache->insert(tag(fileTag), source), _path(tag(fileTag) + ".cache"));
        QVERIFY(!QFile::exists(source));
    }
    QCOMPARE(cachedFileBytes(_path(tag(1) + ".cache")), QByteArray("first"));
    // A file without its record is not an entry: it may be cut.
    QCOMPARE(cachedFileBytes(_path(tag(2) + ".cache")), QByteArray("second"));
}

void ComponentInformationCacheTest::accessMakesAnEntryTheNewest()
{
    _addEntry(tag(3), 3);
    _addEntry(tag(7), 7);
    auto cache = _startCache();

    QCOMPARE(cache->access(tag(3)), _path(tag(3) + ".cache"));
    // The highest counter found by the scan is 7, so the next one given out is 8. The access
    // writes it to the record at once, and the other entry's 7 stays untouched.
    QCOMPARE(_counterOf(tag(3)), quint64(8));
    QCOMPARE(_counterOf(tag(7)), quint64(7));

    cache->insert(tag(9), _download("new"));
    QCOMPARE(_counterOf(tag(9)), quint64(9));
    // Three entries of two files each: the access rewrote a record and added no file.
    QCOMPARE(_cacheFiles().size(), 6);
}

void ComponentInformationCacheTest::accessOfUnknownTagMisses()
{
    _addEntry(tag(1), 0);
    auto cache = _startCache();

    QVERIFY(cache->access(tag(2)).isEmpty());
    // A record whose file is gone is a miss too.
    QVERIFY(QFile::remove(_path(tag(1) + ".cache")));
    QVERIFY(cache->access(tag(1)).isEmpty());
}

void ComponentInformationCacheTest::scanEvictsLeastRecentlyUsedBeyondTheBound()
{
    // Counters in no particular order, 100 to 151; 100 and 101 are oldest.
    for (int i = 0; i < maxEntries + 2; ++i) {
        // 7 and 52 share no factor, so i * 7 % 52 takes each value from 0 to 51 once: i = 0, 1, 8
        // give 100, 107, 104. Eviction must go by the counter, not by the order of writing.
        const int counter = 100 + (i * 7) % (maxEntries + 2);
        _addEntry(tag(counter), counter);
    }

    auto cache = _startCache();

    QCOMPARE(_cacheFiles().size(), 2 * maxEntries);
    for (int counter : {100, 101}) {
        QVERIFY(!QFile::exists(_path(tag(counter) + ".meta")));
        QVERIFY(!QFile::exists(_path(tag(counter) + ".cache")));
    }
    // 102 is the oldest entry that must survive and 151 the newest, so both ends of the kept range
    // are checked.
    QVERIFY(!cache->access(tag(102)).isEmpty());
    QVERIFY(!cache->access(tag(151)).isEmpty());
}

void ComponentInformationCacheTest::insertEvictsLeastRecentlyUsedNotOldestInserted()
{
    auto cache = _startCache();
    for (int i = 0; i < maxEntries; ++i) {
        QVERIFY(!cache->insert(tag(i), _download(QByteArray::number(i))).isEmpty());
    }
    // Inserts gave tags 0 to 49 the counters 0 to 49. This access raises tag 0 to 50, leaving tag
    // 1 with the lowest counter, so the insert below must evict tag 1 and not the entry inserted
    // first.
    QVERIFY(!cache->access(tag(0)).isEmpty());

    QVERIFY(!cache->insert(tag(maxEntries), _download("newest")).isEmpty());

    QCOMPARE(_cacheFiles().size(), 2 * maxEntries);
    QVERIFY(!QFile::exists(_path(tag(1) + ".meta")));
    QVERIFY(!QFile::exists(_path(tag(1) + ".cache")));
    QCOMPARE(cachedFileBytes(_path(tag(0) + ".cache")), QByteArray("0"));

    // Then the next least recently used, one per insert.
    QVERIFY(!cache->insert(tag(maxEntries + 1), _download("newer still")).isEmpty());
    QVERIFY(!QFile::exists(_path(tag(2) + ".cache")));
    QVERIFY(QFile::exists(_path(tag(0) + ".cache")));
}

void ComponentInformationCacheTest::countersContinueAcrossRuns()
{
    {
        auto cache = _startCache();
        cache->insert(tag(1), _download("a"));
        cache->insert(tag(2), _download("b"));
        cache->access(tag(1));
    }

    auto cache = _startCache();
    QCOMPARE(cache->access(tag(2)), _path(tag(2) + ".cache"));
    // The first run used 0 and 1 for the inserts and 2 for the access. The scan has to find that 2
    // and go on with 3; starting again from 0 would make fresh entries look old.
    QCOMPARE(_counterOf(tag(2)), quint64(3));
}

void ComponentInformationCacheTest::insertReplacesEntryWhoseCacheFileIsGone()
{
    auto cache = _startCache();
    cache->insert(tag(1), _download("old"));
    QVERIFY(QFile::remove(_path(tag(1) + ".cache")));
    QVERIFY(cache->access(tag(1)).isEmpty());

    // The caller downloads again; the new file must not be thrown away for
    // the sake of a record without a file.
    const QString source = _download("new");
    QCOMPARE(cache->insert(tag(1), source), _path(tag(1) + ".cache"));
    QVERIFY(!QFile::exists(source));
    QCOMPARE(cachedFileBytes(_path(tag(1) + ".cache")), QByteArray("new"));
    QCOMPARE(cache->access(tag(1)), _path(tag(1) + ".cache"));
    QCOMPARE(_cacheFiles().size(), 2);
}

void ComponentInformationCacheTest::failedInsertLeavesTheFileInPlace()
{
    auto cache = _startCache();
    // The folder goes away after the scan, so insert() itself meets the error. The source must
    // survive, because the caller still needs the data it downloaded.
    QVERIFY(QDir(_cacheDir).removeRecursively());

    const QString source = _download("metadata");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot write cache file .*No such file or directory"));
    QVERIFY(cache->insert(tag(1), source).isEmpty());
    QCOMPARE(cachedFileBytes(source), QByteArray("metadata"));
    QVERIFY(cache->access(tag(1)).isEmpty());
}

void ComponentInformationCacheTest::cutCacheFileIsRefusedThenRebuilt()
{
    const QByteArray whole = R"({"version": 1, "parameters": []})";
    {
        auto cache = _startCache();
        QCOMPARE(cache->insert(tag(1), _download(whole)), _path(tag(1) + ".cache"));
    }
    // The record still says 32 bytes while 16 remain, so the next scan must notice the difference.
    QVERIFY(QFile::resize(_path(tag(1) + ".cache"), whole.size() / 2));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Validation failed, removing cache files " + tag(1)));
    auto cache = _startCache();
    QVERIFY(cache->access(tag(1)).isEmpty());
    QVERIFY(_cacheFiles().isEmpty());

    // The caller downloads the file again.
    QCOMPARE(cache->insert(tag(1), _download(whole)), _path(tag(1) + ".cache"));
    QCOMPARE(cache->access(tag(1)), _path(tag(1) + ".cache"));
    QCOMPARE(cachedFileBytes(_path(tag(1) + ".cache")), whole);
}

void ComponentInformationCacheTest::fullDiskKeepsTheEarlierRecord()
{
    _addEntry(tag(1), 3);
    auto cache = _startCache();
    const QByteArray earlier = cachedFileBytes(_path(tag(1) + ".meta"));

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^Meta write failed .*" + tag(1) + "\\.meta File too large"));
    QString accessed;
    {
        // The limit is 12 bytes, below the 24 of a record. The inner block ends it before the
        // checks, so it covers the access alone.
        const FileSizeLimit diskFull(metaRecordSize / 2);
        accessed = cache->access(tag(1));
    }
    // The cached file itself is whole; only its last use is not recorded.
    QCOMPARE(accessed, _path(tag(1) + ".cache"));
    // The old record is unchanged byte for byte, and the file list below shows that the failed
    // write left no temporary file behind.
    QCOMPARE(cachedFileBytes(_path(tag(1) + ".meta")), earlier);
    QCOMPARE(_cacheFiles(), QStringList({tag(1) + ".cache", tag(1) + ".meta"}));
}

void ComponentInformationCacheTest::insertRecordsAFileLeftWithoutItsRecord_data()
{
    QTest::addColumn<bool>("cut");
    QTest::newRow("record refused by a full disk") << false;
    QTest::newRow("cut file of an earlier run") << true;
}

// A ".cache" file without its record carries no size to check it by: the
// next download takes its place and is recorded, or the entry would never
// be served again, or be served cut.
void ComponentInformationCacheTest::insertRecordsAFileLeftWithoutItsRecord()
{
    QFETCH(bool, cut);
    const QByteArray whole = R"({"version": 1, "parameters": []})";
    if (cut) {
        QVERIFY(QDir().mkpath(_cacheDir));
        QVERIFY(writeFile(_path(tag(1) + ".cache"), whole.left(whole.size() / 2)));
    } else {
        auto cache = _startCache();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Meta write failed .*File too large"));
        // Written before the limit starts, as these 32 bytes are themselves over 12. The insert
        // still succeeds under the limit because the file is renamed, not written again; only the
        // record fails.
        const QString source = _download(whole);
        const FileSizeLimit diskFull(metaRecordSize / 2);
        QCOMPARE(cache->insert(tag(1), source), _path(tag(1) + ".cache"));
    }
    // Both rows arrive at the same state, a ".cache" file alone, though one holds the whole
    // content and the other half of it.
    QCOMPARE(_cacheFiles(), QStringList{tag(1) + ".cache"});

    auto cache = _startCache();
    QVERIFY(cache->access(tag(1)).isEmpty());
    const QString source = _download(whole);
    QCOMPARE(cache->insert(tag(1), source), _path(tag(1) + ".cache"));
    QVERIFY(!QFile::exists(source));
    QCOMPARE(cachedFileBytes(_path(tag(1) + ".cache")), whole);
    QCOMPARE(cache->access(tag(1)), _path(tag(1) + ".cache"));
    cache.reset();
    // A further run finds the entry too, which proves that the record reached the disk and not
    // only the memory of the cache just destroyed.
    QCOMPARE(_startCache()->access(tag(1)), _path(tag(1) + ".cache"));
}

void ComponentInformationCacheTest::insertFromAnotherFileSystem_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("copied whole") << false;
    QTest::newRow("full disk: no entry, the file stays") << true;
}

// Downloads may sit on another file system than the cache (a RAM disk), where
// no rename is possible and the file is copied.
void ComponentInformationCacheTest::insertFromAnotherFileSystem()
{
    QFETCH(bool, diskFull);
    const QString ramDisk = QStringLiteral("/dev/shm");
    // Without a writable folder there, or when the test root lies on the same device, a rename
    // would work and the copy would never be exercised.
    if (!QFileInfo(ramDisk).isWritable() || QStorageInfo(ramDisk).device() == QStorageInfo(_root->path()).device()) {
        QSKIP("no second file system to download to");
    }
    QTemporaryDir downloads(ramDisk + QStringLiteral("/TavCompInfoTest-XXXXXX"));
    QVERIFY(downloads.isValid());
    const QByteArray content(8192, 'm');
    const QString source = downloads.filePath(QStringLiteral("download.json"));
    QVERIFY(writeFile(source, content));
    auto cache = _startCache();

    if (diskFull) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Cannot write cache file .*File too large"));
    }
    QString cached;
    {
        // 4096 bytes is half the content but far more than a record, so under this limit it is the
        // copy that fails. A null pointer means no limit, and leaving the block lifts it before
        // the checks.
        const std::unique_ptr<FileSizeLimit> limit(diskFull ? new FileSizeLimit(content.size() / 2) : nullptr);
        cached = cache->insert(tag(1), source);
    }

    if (diskFull) {
        QVERIFY(cached.isEmpty());
        QCOMPARE(cachedFileBytes(source), content);
        // Neither a partly copied file nor a record may remain, or a later scan would have to sort
        // it out.
        QVERIFY(_cacheFiles().isEmpty());
        QVERIFY(cache->access(tag(1)).isEmpty());
    } else {
        QCOMPARE(cached, _path(tag(1) + ".cache"));
        QCOMPARE(cachedFileBytes(cached), content);
        QVERIFY(!QFile::exists(source));
        QCOMPARE(_cacheFiles(), QStringList({tag(1) + ".cache", tag(1) + ".meta"}));
    }
}

void ComponentInformationCacheTest::unsafeTagsAreRefused_data()
{
    QTest::addColumn<QString>("fileTag");

    // Tags become file names in the cache folder, so one that holds a separator, is empty or
    // starts with a dot is turned away.
    QTest::newRow("parent folder") << QStringLiteral("../escaped");
    QTest::newRow("separator") << QStringLiteral("sub/entry");
    QTest::newRow("absolute path") << QStringLiteral("/tmp/entry");
    QTest::newRow("empty") << QString();
    QTest::newRow("hidden") << QStringLiteral(".entry");
}

void ComponentInformationCacheTest::unsafeTagsAreRefused()
{
    QFETCH(QString, fileTag);

    auto cache = _startCache();
    const QString source = _download("metadata");

    // Each call to ignoreMessage() covers one message. It is registered again for access(), so
    // both calls have to refuse the tag on their own.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Refusing file tag"));
    QVERIFY(cache->insert(fileTag, source).isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Refusing file tag"));
    QVERIFY(cache->access(fileTag).isEmpty());

    QCOMPARE(cachedFileBytes(source), QByteArray("metadata"));
    QVERIFY(_cacheFiles().isEmpty());
    // "../escaped" would land one level up, in "cache". Only files are listed, so the cache folder
    // itself does not count.
    QCOMPARE(QDir(_root->filePath("cache")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// The class is declared in a .cpp file, so the moc output included below is what supplies its
// meta-object, through which QtTest finds the slots.
TAV_REGISTER_TEST(ComponentInformationCacheTest)
#include "ComponentInformationCacheTest.moc"
