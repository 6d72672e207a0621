/*
 * Checks when a cached download is served from the disk cache, when it goes to the network, and
 * what it reports if the server fails. init() gives each test a new HTTP server and cache folder,
 * and _download() builds a new downloader on that folder for each call, so the disk cache is what
 * carries over between two downloads. The tests age an entry by rewriting its stamp through a
 * QNetworkDiskCache of their own, then judge by the file's contents and the number of requests the
 * server saw.
 */
#include "TavCachedFileDownload.h"

#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TempTmpDir.h"
#include "TestHttpServer.h"

#include <QDateTime>
#include <QFile>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int waitMs = TavTestWaits::arrivalMs;
constexpr int maxCacheAgeSec = 259200; // three days
// 345600 s, a day more than maxCacheAgeSec, so an entry with a stamp this old counts as expired.
constexpr qint64 fourDaysSec = 4 * 24 * 3600;

// Fresh for a year by HTTP's own rules, so only the cache stamp decides.
const TestHttpServer::Headers cacheableHeaders = {{"Cache-Control", "max-age=31536000"}};

// Returns a marker text for a file that cannot be opened, so that it is not mistaken for an empty
// file in a comparison.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TavCachedFileDownloadTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void firstDownloadStampsTheCacheEntry();
    void stampAgeDecidesBetweenCacheAndNetwork_data();
    void stampAgeDecidesBetweenCacheAndNetwork();
    void failedRefreshFallsBackToTheCachedCopy();
    void failedRefreshAndRetryReportErrorOnce();

private:
    // The three arguments of downloadComplete in the signal's order. errorMsg is empty after a
    // success, localFile after a failure.
    struct Completion {
        QString remoteFile;
        QString localFile;
        QString errorMsg;
    };

    // One download with a downloader of its own, as a separate run would.
    bool _download(const QString& url, int maxAgeSec, Completion& completion);
    QDateTime _cacheStamp(const QString& url) const;
    bool _setCacheStamp(const QString& url, const QDateTime& stamp);

    std::unique_ptr<TempTmpDir> _tempDir;
    std::unique_ptr<QTemporaryDir> _cacheDir;
    TestHttpServer* _server = nullptr;
};

// Runs before each test function and each data row, so request counts and cache entries start from
// nothing.
void TavCachedFileDownloadTest::init()
{
    _tempDir = std::make_unique<TempTmpDir>();
    _cacheDir = std::make_unique<QTemporaryDir>();
    QVERIFY(_tempDir->isValid() && _cacheDir->isValid());
    _server = new TestHttpServer(this);
    QVERIFY(_server->start());
}

// Runs after failed tests too. The pointer is reset because init() creates a new server for the
// next test.
void TavCachedFileDownloadTest::cleanup()
{
    delete _server;
    _server = nullptr;
    _cacheDir.reset();
    _tempDir.reset();
}

// Returns true when exactly one downloadComplete arrived, and fills completion just in that case.
// A download that does not start, no signal within waitMs, or more than one signal gives a warning
// and false.
bool TavCachedFileDownloadTest::_download(const QString& url, int maxAgeSec, Completion& completion)
{
    TavCachedFileDownload cachedDownload(_cacheDir->path());
    QSignalSpy spy(&cachedDownload, &TavCachedFileDownload::downloadComplete);
    if (!cachedDownload.download(url, maxAgeSec)) {
        qWarning("download did not start");
        return false;
    }
    if (!spy.wait(waitMs)) {
        qWarning("no downloadComplete");
        return false;
    }
    // Lets queued work finish before the signals are counted, so that a second downloadComplete
    // sent late is noticed. Deferred deletions need the separate call, as processEvents() leaves
    // them out.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (spy.count() != 1) {
        qWarning("downloadComplete emitted %d times", spy.count());
        return false;
    }
    completion = {spy[0][0].toString(), spy[0][1].toString(), spy[0][2].toString()};
    return true;
}

// Reads the stamp from the cache folder through a cache object of its own. The result is an
// invalid QDateTime if the URL has no entry or the entry has no stamp.
QDateTime TavCachedFileDownloadTest::_cacheStamp(const QString& url) const
{
    QNetworkDiskCache cache;
    cache.setCacheDirectory(_cacheDir->path());
    return cache.metaData(QUrl(url)).attributes().value(TavCachedFileDownload::cacheStampAttribute).toDateTime();
}

// Works on an entry that is already cached, so a download has to come first; otherwise it returns
// false. The other attributes are read and written back with the new stamp.
bool TavCachedFileDownloadTest::_setCacheStamp(const QString& url, const QDateTime& stamp)
{
    QNetworkDiskCache cache;
    cache.setCacheDirectory(_cacheDir->path());
    QNetworkCacheMetaData metaData = cache.metaData(QUrl(url));
    if (!metaData.isValid()) {
        return false;
    }
    QNetworkCacheMetaData::AttributesMap attributes = metaData.attributes();
    attributes.insert(TavCachedFileDownload::cacheStampAttribute, stamp);
    metaData.setAttributes(attributes);
    cache.updateMetaData(metaData);
    // Reads the entry again through a new cache object, which confirms that the change reached the
    // folder.
    return _cacheStamp(url) == stamp;
}

void TavCachedFileDownloadTest::firstDownloadStampsTheCacheEntry()
{
    _server->setBody("/meta.json", "metadata", cacheableHeaders);
    const QString url = _server->url("/meta.json");

    const QDateTime before = QDateTime::currentDateTime();
    Completion completion;
    QVERIFY(_download(url, maxCacheAgeSec, completion));
    QCOMPARE(completion.errorMsg, QString());
    QCOMPARE(completion.remoteFile, url);
    QCOMPARE(readFile(completion.localFile), QByteArray("metadata"));

    const QDateTime stamp = _cacheStamp(url);
    QVERIFY(stamp.isValid());
    // The lower bound leaves one second of tolerance for a stamp slightly earlier than the time
    // taken before the download.
    QVERIFY(stamp >= before.addSecs(-1) && stamp <= QDateTime::currentDateTime());
}

void TavCachedFileDownloadTest::stampAgeDecidesBetweenCacheAndNetwork_data()
{
    QTest::addColumn<qint64>("stampAgeSec");
    QTest::addColumn<QByteArray>("expectedBody");
    // Counts both downloads of the test: 1 means the second was answered from the cache, 2 that it
    // reached the server.
    QTest::addColumn<int>("expectedRequests");

    // 10 s is below the limit of 259200 s, so the cached body is used; 345600 s is above it, so
    // the body is fetched anew.
    QTest::newRow("stamped 10 s ago: from the cache") << qint64(10) << QByteArray("old") << 1;
    QTest::newRow("stamped four days ago: from the network") << fourDaysSec << QByteArray("new") << 2;
}

void TavCachedFileDownloadTest::stampAgeDecidesBetweenCacheAndNetwork()
{
    QFETCH(qint64, stampAgeSec);
    QFETCH(QByteArray, expectedBody);
    QFETCH(int, expectedRequests);

    _server->setBody("/meta.json", "old", cacheableHeaders);
    const QString url = _server->url("/meta.json");
    Completion first;
    QVERIFY(_download(url, maxCacheAgeSec, first));
    QCOMPARE(first.errorMsg, QString());

    const QDateTime stamp = QDateTime::currentDateTime().addSecs(-stampAgeSec);
    QVERIFY(_setCacheStamp(url, stamp));
    // Changed after the first download, so the body received by the second one tells where it came
    // from.
    _server->setBody("/meta.json", "new", cacheableHeaders);

    Completion second;
    QVERIFY(_download(url, maxCacheAgeSec, second));
    QCOMPARE(second.errorMsg, QString());
    QCOMPARE(second.remoteFile, url);
    QCOMPARE(readFile(second.localFile), expectedBody);
    QCOMPARE(_server->requestCount("/meta.json"), expectedRequests);

    // A copy fetched anew enters the cache with a new stamp.
    const bool refetched = expectedRequests == 2;
    // With one request the stamp has to be the one set above; with two it has to differ.
    QCOMPARE(_cacheStamp(url) == stamp, !refetched);
}

void TavCachedFileDownloadTest::failedRefreshFallsBackToTheCachedCopy()
{
    _server->setBody("/meta.json", "cached", cacheableHeaders);
    const QString url = _server->url("/meta.json");
    Completion first;
    QVERIFY(_download(url, maxCacheAgeSec, first));
    QVERIFY(_setCacheStamp(url, QDateTime::currentDateTime().addSecs(-fourDaysSec)));

    TestHttpServer::Response failure;
    failure.status = 500;
    _server->setResponse("/meta.json", failure);

    // The forced refresh fails; the second start follows HTTP's cache rules,
    // under which the copy is still fresh.
    Completion second;
    QVERIFY(_download(url, maxCacheAgeSec, second));
    QCOMPARE(second.errorMsg, QString());
    QCOMPARE(readFile(second.localFile), QByteArray("cached"));
    // The first download and the failed refresh. The fallback made no request, as it was answered
    // from the cache.
    QCOMPARE(_server->requestCount("/meta.json"), 2);
}

void TavCachedFileDownloadTest::failedRefreshAndRetryReportErrorOnce()
{
    // must-revalidate keeps the network stack from serving the copy itself.
    _server->setBody("/meta.json", "cached", {{"Cache-Control", "max-age=31536000, must-revalidate"}});
    const QString url = _server->url("/meta.json");
    Completion first;
    QVERIFY(_download(url, maxCacheAgeSec, first));
    QVERIFY(_setCacheStamp(url, QDateTime::currentDateTime().addSecs(-fourDaysSec)));

    TestHttpServer::Response failure;
    failure.status = 500;
    _server->setResponse("/meta.json", failure);

    Completion second;
    QVERIFY(_download(url, maxCacheAgeSec, second));
    QCOMPARE(second.remoteFile, url);
    QCOMPARE(second.localFile, QString());
    // arg() receives the enum as a number, so the text ends in Qt's error code and not in the HTTP
    // status 500.
    QCOMPARE(second.errorMsg, QString("Error during download. Error: %1").arg(QNetworkReply::InternalServerError));
    // The first download, the forced refresh and the retry, which has to ask the server because of
    // must-revalidate and fails as well.
    QCOMPARE(_server->requestCount("/meta.json"), 3);
}

TAV_REGISTER_TEST(TavCachedFileDownloadTest)
#include "TavCachedFileDownloadTest.moc"
