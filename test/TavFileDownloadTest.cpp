/*
 * Runs TavFileDownload against a local HTTP server and checks both what lands on disk and what
 * downloadComplete reports. Qt calls init() and cleanup() around each test function and each data
 * row, so every case gets its own temporary folder, server and downloader. A test first tells the
 * server what to answer, then calls _download(), which starts the transfer, waits for the signal
 * and copies its three arguments into a Completion. Tests that need to act during a transfer, or
 * that expect no transfer, call download() directly with their own signal spy. Because certificate
 * trust lives in the process-wide SSL configuration, that is saved and restored around each case.
 */
#include "TavFileDownload.h"

#include "FileSizeLimit.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TempTmpDir.h"
#include "TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int downloadWaitMs = TavTestWaits::arrivalMs;

// Returns a marker instead of an empty array when the file cannot be opened, so a missing file is
// not mistaken for an empty one and shows up by name in the failed comparison.
QByteArray downloadedBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

class TavFileDownloadTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void savesBodyUnderSanitisedRemoteName_data();
    void savesBodyUnderSanitisedRemoteName();
    void eachDownloadGetsAFreshPrivateFolder();
    void neverWritesThroughAPlantedLink();
    void readsPlainPathAsLocalFile();
    void reportsProgress();
    void reportsErrorsOnce_data();
    void reportsErrorsOnce();
    void cancelledDownloadReportsCancelled();
    void limitsEndTheDownloadWithAnError_data();
    void limitsEndTheDownloadWithAnError();
    void fullDiskLeavesNothingBehind();
    void productionLimits();
    void refusesToStartWithoutValidAddress_data();
    void refusesToStartWithoutValidAddress();
    void followsRedirectChainReportingFirstAddress();
    void boundsRedirects_data();
    void boundsRedirects();
    void reusesRequestAttributesOnRedirect();
    void refusesUnsafeRedirects_data();
    void refusesUnsafeRedirects();
    void refusesRedirectFromHttpsToHttp();
    void httpsNeedsATrustedCertificate_data();
    void httpsNeedsATrustedCertificate();
    void fallsBackToDownloadsFolder_data();
    void fallsBackToDownloadsFolder();

private:
    // Holds the arguments of one downloadComplete in the order the signal carries them;
    // _download() fills it by position, so the fields must keep this order. The tests expect
    // localFile to be empty after a failure and errorMsg to be empty after a success.
    struct Completion {
        QString remoteFile;
        QString localFile;
        QString errorMsg;
    };

    // Starts the download and waits for its completion; fails the test when
    // the download does not start or completes more than once.
    bool _download(const QString& remoteFile, Completion& completion,
                   const TavFileDownload::RequestAttributes& attributes = {});

    std::unique_ptr<TempTmpDir> _tempDir;
    // The test object is the parent of both this and the downloader, but it outlives the single
    // test functions, so cleanup() deletes them by hand.
    TestHttpServer* _server = nullptr;
    TavFileDownload* _fileDownload = nullptr;
    // The default SSL configuration belongs to the whole process; without this copy, a certificate
    // trusted in one test would still be trusted in the next.
    QSslConfiguration _savedSslConfiguration;
};

void TavFileDownloadTest::init()
{
    // Downloads land below TMPDIR: a folder of this test's own.
    _tempDir = std::make_unique<TempTmpDir>();
    QVERIFY(_tempDir->isValid());

    _server = new TestHttpServer(this);
    QVERIFY(_server->start());
    _fileDownload = new TavFileDownload(this);
    _savedSslConfiguration = QSslConfiguration::defaultConfiguration();
}

void TavFileDownloadTest::cleanup()
{
    QSslConfiguration::setDefaultConfiguration(_savedSslConfiguration);
    // The downloader goes before the server, so that a reply still open below it is destroyed
    // while its peer exists. The temporary folder goes last, when nothing writes to it any more.
    delete _fileDownload;
    _fileDownload = nullptr;
    delete _server;
    _server = nullptr;
    _tempDir.reset();
}

bool TavFileDownloadTest::_download(const QString& remoteFile, Completion& completion,
                                    const TavFileDownload::RequestAttributes& attributes)
{
    // The spy has to exist before the download starts, or an early signal would be lost. Its
    // wait() returns true only for a signal that arrives during the wait, so a completion emitted
    // from inside download() would end here as a time-out.
    QSignalSpy spy(_fileDownload, &TavFileDownload::downloadComplete);
    if (!_fileDownload->download(remoteFile, attributes)) {
        qWarning("download did not start");
        return false;
    }
    if (!spy.wait(downloadWaitMs)) {
        qWarning("no downloadComplete");
        return false;
    }
    // Let the reply's remaining signals and deletion run: a second
    // completion would show up here.
    QCoreApplication::processEvents();
    // processEvents() does not reliably run pending deleteLater() calls outside a running event
    // loop, so the deferred deletions are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (spy.count() != 1) {
        qWarning("downloadComplete emitted %d times", spy.count());
        return false;
    }
    // Written only on this path: when false is returned, the caller's Completion is left as it
    // was.
    completion = {spy[0][0].toString(), spy[0][1].toString(), spy[0][2].toString()};
    return true;
}

void TavFileDownloadTest::savesBodyUnderSanitisedRemoteName_data()
{
    // The served path is the one the server has a body for, while the requested path goes into the
    // address. They differ only in the query row, where "?x=1" must affect neither the lookup nor
    // the local name.
    QTest::addColumn<QByteArray>("servedPath");
    QTest::addColumn<QString>("requestedPath");
    QTest::addColumn<QString>("expectedName");

    QTest::newRow("plain name") << QByteArray("/files/a.json") << "/files/a.json" << "a.json";
    QTest::newRow("query cut off") << QByteArray("/files/a.json") << "/files/a.json?x=1" << "a.json";
    QTest::newRow("no file name") << QByteArray("/files/") << "/files/" << "DownloadedFile";
    QTest::newRow("space replaced") << QByteArray("/my%20file.txt") << "/my%20file.txt" << "my_file.txt";
    QTest::newRow("leading dots removed") << QByteArray("/.hidden") << "/.hidden" << "hidden";
    // Decoded, %2F is a slash, so the address reads "/../../evil"; just the last part may survive
    // as the local name.
    QTest::newRow("encoded separators climb nowhere")
        << QByteArray("/..%2F..%2Fevil") << "/..%2F..%2Fevil" << "evil";
    // 300 characters exceed the permitted length, so the expected name is the same letter repeated
    // exactly maxLocalFileNameLength times.
    const QByteArray longName(300, 'n');
    QTest::newRow("long name shortened") << QByteArray("/" + longName) << QString("/" + longName)
                                         << QString(TavFileDownload::maxLocalFileNameLength, 'n');
}

void TavFileDownloadTest::savesBodyUnderSanitisedRemoteName()
{
    QFETCH(QByteArray, servedPath);
    QFETCH(QString, requestedPath);
    QFETCH(QString, expectedName);

    _server->setBody(servedPath, "body of " + servedPath);
    // ignoreMessage() also fails a test in which the message never comes, so it is set up only for
    // the row that falls back to the default name.
    if (expectedName == QLatin1String(TavFileDownload::defaultFileName)) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unabled to parse filename from remote url"));
    }

    Completion completion;
    QVERIFY(_download(_server->url(requestedPath), completion));
    QCOMPARE(completion.errorMsg, QString());
    QCOMPARE(completion.remoteFile, _server->url(requestedPath));
    QCOMPARE(QFileInfo(completion.localFile).fileName(), expectedName);
    // The body contains its own path, so an answer meant for another address would not compare
    // equal.
    QCOMPARE(downloadedBytes(completion.localFile), "body of " + servedPath);

    // The name sits alone in a folder below the temporary location that
    // only its owner may enter.
    const QFileInfo folder(QFileInfo(completion.localFile).absolutePath());
    // For a file at <tmp>/<folder>/a.json, folder is <tmp>/<folder> and its absolutePath() is
    // <tmp>, so this proves there is exactly one level between the temporary location and the
    // file.
    QCOMPARE(folder.absolutePath(), QFileInfo(_tempDir->path()).absoluteFilePath());
    const QFile::Permissions othersAndGroup = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The mask drops the owner bits and keeps the six for group and others; a single one of them
    // left set makes the comparison fail.
    QCOMPARE(QFile::permissions(folder.absoluteFilePath()) & othersAndGroup, QFile::Permissions());
}

void TavFileDownloadTest::eachDownloadGetsAFreshPrivateFolder()
{
    _server->setBody("/a.json", "first");
    Completion first;
    QVERIFY(_download(_server->url("/a.json"), first));

    // Same address and same file name as before, with a new body: if both downloads shared a
    // folder, the second would collide with the first.
    _server->setBody("/a.json", "second");
    Completion second;
    QVERIFY(_download(_server->url("/a.json"), second));

    QVERIFY(first.localFile != second.localFile);
    // The first file is read only after the second download has finished, which is what shows that
    // it was not overwritten.
    QCOMPARE(downloadedBytes(first.localFile), QByteArray("first"));
    QCOMPARE(downloadedBytes(second.localFile), QByteArray("second"));
}

void TavFileDownloadTest::neverWritesThroughAPlantedLink()
{
    // Another user of the shared temporary folder plants a link under the
    // name the server chooses, pointing at a file of ours.
    QTemporaryDir victimDir;
    const QString victim = victimDir.filePath("precious.txt");
    QFile victimFile(victim);
    QVERIFY(victimFile.open(QIODevice::WriteOnly));
    victimFile.write("keep me");
    victimFile.close();
    // The link sits directly in the temporary folder, where a file saved without a folder of its
    // own would be opened and the write would follow the link to the victim.
    QVERIFY(QFile::link(victim, QDir(_tempDir->path()).filePath("a.json")));

    _server->setBody("/a.json", "attacker chosen");
    Completion completion;
    QVERIFY(_download(_server->url("/a.json"), completion));

    QCOMPARE(completion.errorMsg, QString());
    QCOMPARE(downloadedBytes(victim), QByteArray("keep me"));
    QVERIFY(!QFileInfo(completion.localFile).isSymLink());
    QCOMPARE(downloadedBytes(completion.localFile), QByteArray("attacker chosen"));
}

void TavFileDownloadTest::readsPlainPathAsLocalFile()
{
    QTemporaryDir sourceDir;
    const QString source = sourceDir.filePath("local.bin");
    QFile sourceFile(source);
    QVERIFY(sourceFile.open(QIODevice::WriteOnly));
    sourceFile.write("local content");
    sourceFile.close();

    Completion completion;
    // The path has no scheme, and the completion must report it exactly as it was passed, not as a
    // file address.
    QVERIFY(_download(source, completion));
    QCOMPARE(completion.errorMsg, QString());
    QCOMPARE(completion.remoteFile, source);
    QCOMPARE(QFileInfo(completion.localFile).fileName(), QString("local.bin"));
    // The result has to be a copy: handing back the source path would pass the content check below
    // just as well.
    QVERIFY(completion.localFile != source);
    QCOMPARE(downloadedBytes(completion.localFile), QByteArray("local content"));
}

void TavFileDownloadTest::reportsProgress()
{
    // 256 KiB is 262144 bytes, and the final progress signal must give that number both as
    // received and as total.
    const QByteArray body(256 * 1024, 'p');
    _server->setBody("/big.bin", body);
    QSignalSpy progressSpy(_fileDownload, &TavFileDownload::downloadProgress);

    Completion completion;
    QVERIFY(_download(_server->url("/big.bin"), completion));
    QCOMPARE(completion.errorMsg, QString());
    // Checked first because last() must not be called on an empty list.
    QVERIFY(!progressSpy.isEmpty());
    QCOMPARE(progressSpy.last()[0].toLongLong(), qint64(body.size()));
    QCOMPARE(progressSpy.last()[1].toLongLong(), qint64(body.size()));
}

void TavFileDownloadTest::reportsErrorsOnce_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("serverRunning");
    QTest::addColumn<QString>("expectedError");

    QTest::newRow("404 answer") << 404 << true << "Error: File Not Found";
    // The message carries Qt's own error number, not the HTTP status: for status 500,
    // InternalServerError is 401, so the text ends in "Error: 401".
    QTest::newRow("500 answer") << 500 << true
                                << QString("Error during download. Error: %1").arg(QNetworkReply::InternalServerError);
    // The 200 only fills the column, since a closed server never answers.
    QTest::newRow("connection refused")
        << 200 << false << QString("Error during download. Error: %1").arg(QNetworkReply::ConnectionRefusedError);
}

void TavFileDownloadTest::reportsErrorsOnce()
{
    QFETCH(int, status);
    QFETCH(bool, serverRunning);
    QFETCH(QString, expectedError);

    TestHttpServer::Response response;
    response.status = status;
    response.body = "error page";
    _server->setResponse("/file.bin", response);
    // The address is built before the server closes, so that it names a port which was in use a
    // moment ago and now refuses the connection.
    const QString url = _server->url("/file.bin");
    if (!serverRunning) {
        _server->close();
    }

    Completion completion;
    QVERIFY(_download(url, completion));
    QCOMPARE(completion.remoteFile, url);
    QCOMPARE(completion.localFile, QString());
    QCOMPARE(completion.errorMsg, expectedError);
}

void TavFileDownloadTest::cancelledDownloadReportsCancelled()
{
    TestHttpServer::Response silent;
    // Without an answer the request stays open, which leaves a running reply to abort.
    silent.answer = false;
    _server->setResponse("/slow.bin", silent);

    QSignalSpy requestSpy(_server, &TestHttpServer::requestReceived);
    QSignalSpy completeSpy(_fileDownload, &TavFileDownload::downloadComplete);
    QVERIFY(_fileDownload->download(_server->url("/slow.bin")));
    // Waiting until the request has reached the server makes the abort hit a transfer under way,
    // not one that has yet to connect.
    QVERIFY(requestSpy.wait(downloadWaitMs));

    // The search finds the reply because it is a child object somewhere below the downloader.
    auto* reply = _fileDownload->findChild<QNetworkReply*>();
    QVERIFY(reply);
    reply->abort();

    // Passes whether the completion came inside abort() or comes later; the spy's wait() would
    // miss a signal that had already been emitted.
    QTRY_COMPARE_WITH_TIMEOUT(completeSpy.count(), 1, TavTestWaits::arrivalMs);
    QCOMPARE(completeSpy[0][1].toString(), QString());
    QCOMPARE(completeSpy[0][2].toString(), QString("Download cancelled"));
}

void TavFileDownloadTest::limitsEndTheDownloadWithAnError_data()
{
    QTest::addColumn<int>("bodySize");
    QTest::addColumn<int>("stallAfter");
    QTest::addColumn<bool>("declareLength");
    QTest::addColumn<int>("stallTimeoutMs");
    QTest::addColumn<QString>("error");

    // 65536 is the 64 * 1024 that the test function passes to the constructor, so the two must be
    // changed together.
    const QString tooLarge = QStringLiteral("Download too large: more than 65536 bytes");
    // Each server stops sending before the end: only ending the download
    // at the limit gives the expected error. The size limits hold the stall
    // time-out so long that a busy machine's pauses between packets never
    // meet it.
    const int held = 600000;
    // Only 1024 bytes are sent, far below the ceiling, so the error can come from nothing but the
    // declared length of 1 MiB.
    QTest::newRow("declared length past the ceiling") << 1024 * 1024 << 1024 << true << held << tooLarge;
    // Here no length is announced, so the received bytes have to be counted: the server sends 512
    // KiB and the ceiling of 64 KiB is passed on the way.
    QTest::newRow("undeclared body passes the ceiling") << 1024 * 1024 << 512 * 1024 << false << held << tooLarge;
    // Both the declared 4096 and the sent 1024 bytes are within the ceiling, which leaves only the
    // time-out of 200 ms, reported as 0.2 seconds.
    QTest::newRow("server goes silent") << 4096 << 1024 << true << 200
                                        << "Download stalled: no data for 0.2 seconds";
}

void TavFileDownloadTest::limitsEndTheDownloadWithAnError()
{
    QFETCH(int, bodySize);
    QFETCH(int, stallAfter);
    QFETCH(bool, declareLength);
    QFETCH(int, stallTimeoutMs);
    QFETCH(QString, error);
    // The ceiling is a constructor argument, so the downloader made by init() is swapped for one
    // with a small limit; cleanup() deletes the replacement through the same pointer.
    delete _fileDownload;
    _fileDownload = new TavFileDownload(this, 64 * 1024);
    _fileDownload->setStallTimeout(stallTimeoutMs);
    TestHttpServer::Response response;
    response.body = QByteArray(bodySize, 'b');
    response.stallAfter = stallAfter;
    response.declareLength = declareLength;
    _server->setResponse("/limited.bin", response);

    Completion completion;
    QVERIFY(_download(_server->url("/limited.bin"), completion));
    QCOMPARE(completion.localFile, QString());
    QCOMPARE(completion.errorMsg, error);
}

void TavFileDownloadTest::fullDiskLeavesNothingBehind()
{
    const QByteArray body(256 * 1024, 'f');
    _server->setBody("/big.bin", body);

    Completion completion;
    {
        // The limit is 131072 bytes, half the body, so the write fails partway. The braces lift it
        // before the checks and before the second download, which needs the full size.
        const FileSizeLimit limit(body.size() / 2);
        QVERIFY(_download(_server->url("/big.bin"), completion));
    }

    QCOMPARE(completion.localFile, QString());
    // The middle of the message holds a path that differs on each run, so only its start, the file
    // name and the system's reason at the end are compared.
    QVERIFY2(completion.errorMsg.startsWith("Could not save downloaded file to ") &&
                 completion.errorMsg.contains("big.bin") && completion.errorMsg.endsWith("File too large"),
             qPrintable(completion.errorMsg));
    // Folders and hidden entries are listed too, so the download's own folder must be gone along
    // with the partial file.
    QCOMPARE(QDir(_tempDir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());

    // The next download has the room again.
    Completion again;
    QVERIFY(_download(_server->url("/big.bin"), again));
    QCOMPARE(again.errorMsg, QString());
    QCOMPARE(downloadedBytes(again.localFile), body);
}

void TavFileDownloadTest::productionLimits()
{
    // Built without arguments to see the defaults that other tests replace: 64 MiB, or 67108864
    // bytes, and 30 seconds without data.
    const TavFileDownload download;
    QCOMPARE(download.maxBytes(), qint64(64 * 1024 * 1024));
    QCOMPARE(download.stallTimeout(), 30000);
}

void TavFileDownloadTest::refusesToStartWithoutValidAddress_data()
{
    QTest::addColumn<QString>("remoteFile");
    QTest::addColumn<QString>("expectedWarning");

    QTest::newRow("empty") << QString() << "^downloadFile empty$";
    // The space in the host makes the address invalid for QUrl, so no request can be made from it.
    QTest::newRow("invalid host") << "http://bad host/a.json" << "^Remote URL is invalid";
}

void TavFileDownloadTest::refusesToStartWithoutValidAddress()
{
    QFETCH(QString, remoteFile);
    QFETCH(QString, expectedWarning);

    QSignalSpy spy(_fileDownload, &TavFileDownload::downloadComplete);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(expectedWarning));
    QVERIFY(!_fileDownload->download(remoteFile));
    // A completion queued for later would be delivered here; a refused start has to show in the
    // return value and nowhere else.
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 0);
}

void TavFileDownloadTest::followsRedirectChainReportingFirstAddress()
{
    // The first hop gives a relative target and the second an absolute one with status 301, so
    // both forms are resolved in one chain. The local name comes from the last address, but the
    // completion reports the first.
    _server->setRedirect("/a", "/b");
    _server->setRedirect("/b", _server->url("/c.txt").toUtf8(), 301);
    _server->setBody("/c.txt", "final");

    Completion completion;
    QVERIFY(_download(_server->url("/a"), completion));
    QCOMPARE(completion.errorMsg, QString());
    QCOMPARE(completion.remoteFile, _server->url("/a"));
    QCOMPARE(QFileInfo(completion.localFile).fileName(), QString("c.txt"));
    QCOMPARE(downloadedBytes(completion.localFile), QByteArray("final"));
    QCOMPARE(_server->requestCount("/a"), 1);
    QCOMPARE(_server->requestCount("/b"), 1);
    QCOMPARE(_server->requestCount("/c.txt"), 1);
}

void TavFileDownloadTest::boundsRedirects_data()
{
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("askQtToFollow");
    QTest::addColumn<QString>("expectedError");

    const QString tooMany = QString("Too many redirects: more than %1").arg(TavFileDownload::maxRedirects);
    QTest::newRow("at the limit") << TavFileDownload::maxRedirects << false << QString();
    QTest::newRow("one past the limit") << TavFileDownload::maxRedirects + 1 << false << tooMany;
    // If Qt followed redirects by itself, the downloader could not count them; the caller's
    // attribute must therefore make no difference to the limit.
    QTest::newRow("caller asks Qt to follow") << TavFileDownload::maxRedirects + 1 << true << tooMany;
}

void TavFileDownloadTest::boundsRedirects()
{
    QFETCH(int, hops);
    QFETCH(bool, askQtToFollow);
    QFETCH(QString, expectedError);

    // With two hops this gives /hop0 to /hop1 and /hop1 to /hop2, and the body then waits at
    // /hop2.
    for (int hop = 0; hop < hops; ++hop) {
        _server->setRedirect("/hop" + QByteArray::number(hop), "/hop" + QByteArray::number(hop + 1));
    }
    _server->setBody("/hop" + QByteArray::number(hops), "arrived");

    TavFileDownload::RequestAttributes attributes;
    if (askQtToFollow) {
        attributes.append({QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy});
    }
    Completion completion;
    QVERIFY(_download(_server->url("/hop0"), completion, attributes));
    QCOMPARE(completion.errorMsg, expectedError);
    QCOMPARE(completion.remoteFile, _server->url("/hop0"));
    // Exactly one of file and error is expected: a path on success, a message otherwise.
    QCOMPARE(completion.localFile.isEmpty(), !expectedError.isEmpty());
    // The first request and one per redirect followed.
    QCOMPARE(_server->requests().size(), qMin(hops, TavFileDownload::maxRedirects) + 1);
}

void TavFileDownloadTest::reusesRequestAttributesOnRedirect()
{
    _server->setRedirect("/start", "/end.txt");
    _server->setBody("/end.txt", "end");

    // Forcing the network shows on the wire as a no-cache request header.
    Completion completion;
    QVERIFY(_download(_server->url("/start"), completion,
                      {{QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork}}));
    QCOMPARE(completion.errorMsg, QString());

    const QList<TestHttpServer::Request> requests = _server->requests();
    // The count comes first because the loop below would pass on an empty list; two requests mean
    // that the redirected one is checked as well.
    QCOMPARE(requests.size(), 2);
    for (const TestHttpServer::Request& request : requests) {
        QCOMPARE(request.headers.value("cache-control"), QByteArray("no-cache"));
    }
}

void TavFileDownloadTest::refusesUnsafeRedirects_data()
{
    QTest::addColumn<QByteArray>("location");

    QTest::newRow("to a local file") << QByteArray("file:///etc/passwd");
    QTest::newRow("to another scheme") << QByteArray("ftp://127.0.0.1/a.bin");
    QTest::newRow("to an invalid address") << QByteArray("http://bad host/a.bin");
}

void TavFileDownloadTest::refusesUnsafeRedirects()
{
    QFETCH(QByteArray, location);

    _server->setRedirect("/start", location);
    Completion completion;
    QVERIFY(_download(_server->url("/start"), completion));
    QCOMPARE(completion.remoteFile, _server->url("/start"));
    QCOMPARE(completion.localFile, QString());
    // Each row can fail for a different reason, so the test asks only for some error text and no
    // file.
    QVERIFY(!completion.errorMsg.isEmpty());
}

void TavFileDownloadTest::refusesRedirectFromHttpsToHttp()
{
    // The target is a real server that would answer, so the error must come from the refusal and
    // not from a failed connection.
    TestHttpServer plainServer;
    QVERIFY(plainServer.start());
    plainServer.setBody("/a.bin", "plain");

    if (!_server->enableTls()) {
        QSKIP("TLS is not available");
    }
    // Trusting the certificate lets the first request succeed; otherwise the handshake would fail
    // before any redirect was seen.
    TestHttpServer::trustTestCertificate();
    _server->setRedirect("/start", plainServer.url("/a.bin").toUtf8());

    Completion completion;
    QVERIFY(_download(_server->url("/start"), completion));
    QCOMPARE(completion.localFile, QString());
    QCOMPARE(completion.errorMsg,
             QString("Refused redirect from %1 to %2").arg(_server->url("/start"), plainServer.url("/a.bin")));
    QCOMPARE(_server->requestCount("/start"), 1);
    // No request at all on the plain server shows that the redirect was refused before it was
    // followed, not after the answer came.
    QCOMPARE(plainServer.requests().size(), 0);
}

void TavFileDownloadTest::httpsNeedsATrustedCertificate_data()
{
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("expectedError");

    QTest::newRow("trusted") << true << QString();
    QTest::newRow("self-signed, not trusted")
        << false << QString("Error during download. Error: %1").arg(QNetworkReply::SslHandshakeFailedError);
}

void TavFileDownloadTest::httpsNeedsATrustedCertificate()
{
    QFETCH(bool, trusted);
    QFETCH(QString, expectedError);

    if (!_server->enableTls()) {
        QSKIP("TLS is not available");
    }
    // In the other row the default configuration stays as it is, so the self-signed certificate
    // has to end the handshake and no file may appear.
    if (trusted) {
        TestHttpServer::trustTestCertificate();
    }
    _server->setBody("/secure.bin", "secret");

    Completion completion;
    QVERIFY(_download(_server->url("/secure.bin"), completion));
    QCOMPARE(completion.errorMsg, expectedError);
    QCOMPARE(completion.localFile.isEmpty(), !trusted);
    if (trusted) {
        QCOMPARE(downloadedBytes(completion.localFile), QByteArray("secret"));
    }
}

void TavFileDownloadTest::fallsBackToDownloadsFolder_data()
{
    QTest::addColumn<bool>("downloadsFolderExists");

    QTest::newRow("downloads folder exists") << true;
    QTest::newRow("no folder to write to") << false;
}

void TavFileDownloadTest::fallsBackToDownloadsFolder()
{
    QFETCH(bool, downloadsFolderExists);

    // The temporary location now names a folder that does not exist, so no private folder can be
    // made there and the downloads folder is next in turn.
    _tempDir->pointAt(QDir(_tempDir->path()).filePath("missing"));
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QVERIFY(!downloads.isEmpty());
    if (downloadsFolderExists) {
        QVERIFY(QDir().mkpath(downloads));
    } else {
        // removeRecursively() also returns true when the folder is not there, so this row does not
        // depend on the one before it.
        QVERIFY(QDir(downloads).removeRecursively());
    }
    _server->setBody("/a.json", "body");

    Completion completion;
    QVERIFY(_download(_server->url("/a.json"), completion));
    if (downloadsFolderExists) {
        QCOMPARE(completion.errorMsg, QString());
        // The added slash keeps a neighbouring folder whose name merely begins the same way from
        // matching.
        QVERIFY(completion.localFile.startsWith(downloads + '/'));
        QCOMPARE(downloadedBytes(completion.localFile), QByteArray("body"));
    } else {
        QCOMPARE(completion.localFile, QString());
        const QString expectedStart = QString("Could not save downloaded file to %1. Error: ").arg(downloads);
        // The reason after "Error: " is left out of the comparison, and the whole message is
        // printed when the start does not match.
        QVERIFY2(completion.errorMsg.startsWith(expectedStart), qPrintable(completion.errorMsg));
    }
}

TAV_REGISTER_TEST(TavFileDownloadTest)
#include "TavFileDownloadTest.moc"
