/*
 * Runs real uploads from a log manager to a local test server and checks both ends: what the
 * server received, and what became of the records, log files and markers. Before each test or data
 * row, init() starts a fresh server and empties the log folder; the test scripts the server's
 * answer, and _makeManager() writes the logs and builds a manager that lists them. The tests then
 * select records by name, call uploadLog() and let the event loop run until uploading() turns
 * false. The server's answer has to be set before uploadLog(), and records are looked up again
 * after an upload because a log may have been removed.
 */
#include "MAVLinkLogManager.h"

#include "MAVLinkLogFiles.h"
#include "QmlObjectListModel.h"
#include "TavApplication.h"
#include "TavTestApplication.h"
#include "TavToolbox.h"
#include "TestHttpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// An upper bound on an upload over loopback on a busy machine.
constexpr int uploadDoneTimeoutMs = 60000;
const QByteArray uploadPath = "/upload";

// One form field or file as it came over the wire. contentType stays empty when the part has no
// such header.
struct FormPart {
    QByteArray disposition;
    QByteArray contentType;
    QByteArray body;
};

// The parts of a multipart/form-data body, in order.
QList<FormPart> formParts(const TestHttpServer::Request& request)
{
    const QByteArray contentType = request.headers.value("content-type");
    const int at = contentType.indexOf("boundary=");
    // An empty list stands for a body that is no form, so callers see it as a wrong number of
    // parts.
    if (!contentType.startsWith("multipart/form-data") || at < 0) return {};
    QByteArray boundary = contentType.mid(at + 9);
    // The boundary may come in quotes, which are not part of it: "abc" in the header means the
    // delimiter --abc in the body.
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<FormPart> parts;
    int start = request.body.indexOf(delimiter);
    while (start >= 0) {
        start += delimiter.size();
        // Two dashes right after a delimiter mark the end of the form.
        if (request.body.mid(start, 2) == "--") break;
        start += 2; // CRLF after the delimiter
        // The CRLF before a delimiter belongs to the delimiter, not to the part. Searching for
        // both together keeps line breaks inside a file's contents intact.
        const int end = request.body.indexOf("\r\n" + delimiter, start);
        if (end < 0) break;
        const QByteArray part = request.body.mid(start, end - start);
        const int headEnd = part.indexOf("\r\n\r\n");
        FormPart formPart;
        // Header names are compared in lower case, but the value is cut from the original line so
        // that the case of names and file names survives. The offsets 20 and 13 are the lengths of
        // the two header names with their colons.
        for (const QByteArray& line : part.left(headEnd).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-disposition:")) formPart.disposition = trimmed.mid(20).trimmed();
            if (trimmed.toLower().startsWith("content-type:")) formPart.contentType = trimmed.mid(13).trimmed();
        }
        // The blank line between headers and body is four bytes, CRLF CRLF, and the body is
        // everything after it, including further blank lines.
        formPart.body = part.mid(headEnd + 4);
        parts.append(formPart);
        // Skips only the CRLF, so that start is again at a delimiter, as the top of the loop
        // expects.
        start = end + 2;
    }
    return parts;
}

// Replaces a file that is already there. A short write counts as a failure, so a test never goes
// on with a truncated log.
bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

// Uploading recorded logs as a multipart form to a review service, here a
// TLS server on 127.0.0.1 that keeps every request body.
class MAVLinkLogManagerUploadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void uploadsEachSelectedLogAsForm();
    void answerDecidesTheRecordsFate_data();
    void answerDecidesTheRecordsFate();
    void cancelEndsStalledUpload();
    void skipsRecordsItCannotUpload();
    void uploadsNothingWithoutEmailAddress();

private:
    // A manager that lists the logs written to the folder beforehand.
    void _makeManager(const QMap<QString, QByteArray>& logs);
    // Null when no log of that name is listed. The record belongs to the current manager, so don't
    // keep the pointer across _makeManager() or an upload that deletes logs.
    MAVLinkLogFiles* _record(const QString& name) const;
    QString _path(const QString& name, const QString& extension = QStringLiteral(".ulg")) const;

    std::unique_ptr<TestHttpServer> _server;
    std::unique_ptr<MAVLinkLogManager> _manager;
    QString _folder;
};

void MAVLinkLogManagerUploadTest::initTestCase()
{
    TestHttpServer::trustTestCertificate();
    _folder = tavApp()->toolbox()->mavlinkLogManager()->logFolder();
    // An empty path would make QDir mean the current directory, and init() deletes every file it
    // lists there. A failure here keeps Qt Test from running init() and the tests at all.
    QVERIFY(!_folder.isEmpty());
}

// Runs before each data row too, so rows share neither stored settings, nor server requests, nor
// log files and markers.
void MAVLinkLogManagerUploadTest::init()
{
    QSettings().remove(QStringLiteral("MAVLinkLogGroup"));
    _server = std::make_unique<TestHttpServer>();
    QVERIFY(_server->start());
    QVERIFY(_server->enableTls());
    QDir folder(_folder);
    for (const QString& name : folder.entryList(QDir::Files)) QVERIFY(folder.remove(name));
}

// The manager goes first, while the server it may still be talking to exists. This also runs after
// a failed test.
void MAVLinkLogManagerUploadTest::cleanup()
{
    _manager.reset();
    _server.reset();
}

// The logs must be on disk before the manager is set up, since that is when it lists them. Keys
// are names without extension. An empty map adds no files, so a second call acts like a restart on
// the folder as it stands. The upload address comes from _server, which must already be running.
void MAVLinkLogManagerUploadTest::_makeManager(const QMap<QString, QByteArray>& logs)
{
    for (auto log = logs.cbegin(); log != logs.cend(); ++log) QVERIFY(writeFile(_path(log.key()), log.value()));
    _manager = std::make_unique<MAVLinkLogManager>(tavApp(), tavApp()->toolbox());
    _manager->setToolbox(tavApp()->toolbox());
    _manager->setEmailAddress(QStringLiteral("pilot@example.org"));
    _manager->setUploadURL(_server->url(QString::fromLatin1(uploadPath)));
}

MAVLinkLogFiles* MAVLinkLogManagerUploadTest::_record(const QString& name) const
{
    for (int i = 0; i < _manager->logFiles()->count(); ++i) {
        auto* record = qobject_cast<MAVLinkLogFiles*>(_manager->logFiles()->get(i));
        if (record && record->name() == name) return record;
    }
    return nullptr;
}

QString MAVLinkLogManagerUploadTest::_path(const QString& name, const QString& extension) const
{
    // The extension replaces .ulg rather than following it: the marker of 042-a.ulg is
    // 042-a.uploaded.
    return QDir(_folder).filePath(name + extension);
}

void MAVLinkLogManagerUploadTest::uploadsEachSelectedLogAsForm()
{
    _server->setBody(uploadPath, "{\"url\":\"/plot_app?log=1\"}");
    // The first log is 7 bytes with control characters plus 5000 letters, 5007 in all, so a body
    // treated as text or cut short would show. The third is never selected and must stay
    // untouched.
    _makeManager({{QStringLiteral("042-a"), QByteArray("ULog\x01\x12\x35", 7) + QByteArray(5000, 'a')},
                  {QStringLiteral("042-b"), QByteArray("second log")},
                  {QStringLiteral("042-c"), QByteArray("not chosen")}});
    // An empty description makes the manager fall back to its default, with one warning for each
    // uploaded log. Two logs are selected, hence the two ignoreMessage() calls below; Qt Test
    // fails the test if either warning does not come.
    _manager->setDescription(QString());
    _manager->setWindSpeed(5);
    _manager->setRating(QStringLiteral("good"));
    _manager->setPublicLog(false);
    // Text outside ASCII shows that the form carries UTF-8.
    _manager->setFeedback(QStringLiteral("Flew well, 飞得好"));
    QSignalSpy succeeded(_manager.get(), &MAVLinkLogManager::succeed);
    QSignalSpy answers(_manager.get(), &MAVLinkLogManager::readyRead);
    _record(QStringLiteral("042-a"))->setSelected(true);
    _record(QStringLiteral("042-b"))->setSelected(true);
    QTest::ignoreMessage(QtWarningMsg, "Log description missing. Using defaults.");
    QTest::ignoreMessage(QtWarningMsg, "Log description missing. Using defaults.");

    _manager->uploadLog();
    // Checked before the event loop runs again: the upload has begun, with the first selected log
    // in front, but no answer can have been handled yet.
    QVERIFY(_manager->uploading());
    QVERIFY(_record(QStringLiteral("042-a"))->uploading());
    // The manager counts as uploading until the last selected log is done, so one wait covers both
    // requests.
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->uploading(), uploadDoneTimeoutMs);

    QCOMPARE(succeeded.count(), 2);
    QCOMPARE(answers.first().first().toByteArray(), QByteArray("{\"url\":\"/plot_app?log=1\"}"));
    const QList<TestHttpServer::Request> requests = _server->requests();
    QCOMPARE(requests.size(), 2);
    const QStringList names{QStringLiteral("042-a"), QStringLiteral("042-b")};
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(requests.at(i).method, QByteArray("POST"));
        QCOMPARE(requests.at(i).path, uploadPath);
        const QList<FormPart> parts = formParts(requests.at(i));
        // The order matters as well as the values, because the parts are compared by position. The
        // default description and the video address appear although the test set neither.
        const QList<QPair<QByteArray, QByteArray>> expected{
            {"email", "pilot@example.org"},
            {"description", "Tavrion Session"},
            {"source", "Tavrion"},
            {"version", QCoreApplication::applicationVersion().toUtf8()},
            {"type", "flightreport"},
            {"windSpeed", "5"},
            {"rating", "good"},
            {"public", "false"},
            {"feedback", QStringLiteral("Flew well, 飞得好").toUtf8()},
            {"videoUrl", "None"},
        };
        // Ten fields and the file make eleven parts. Checking the number first keeps the indexing
        // below within the list.
        QCOMPARE(parts.size(), expected.size() + 1);
        for (int p = 0; p < expected.size(); ++p) {
            QCOMPARE(parts.at(p).disposition, "form-data; name=\"" + expected.at(p).first + '"');
            QCOMPARE(parts.at(p).body, expected.at(p).second);
        }
        const FormPart& file = parts.last();
        QCOMPARE(file.disposition, "form-data; name=\"filearg\"; filename=\"" + names.at(i).toUtf8() + ".ulg\"");
        QCOMPARE(file.contentType, QByteArray("application/octet-stream"));
        QFile original(_path(names.at(i)));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(file.body, original.readAll());
        QVERIFY(_record(names.at(i))->uploaded());
        QVERIFY(QFile::exists(_path(names.at(i), QStringLiteral(".uploaded"))));
    }
    QVERIFY(!_record(QStringLiteral("042-c"))->uploaded());

    // The marker carries the state over to the next start.
    _makeManager({});
    // These are new records, built by the second manager from the folder alone.
    QVERIFY(_record(QStringLiteral("042-a"))->uploaded());
    QVERIFY(!_record(QStringLiteral("042-c"))->uploaded());
}

// A log is deleted only if the option is on and the upload succeeded; the 500 row with deletion on
// guards against losing a log that the server never accepted.
void MAVLinkLogManagerUploadTest::answerDecidesTheRecordsFate_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("deleteAfterUpload");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<bool>("logKept");

    QTest::newRow("server error") << 500 << false << false << true;
    QTest::newRow("server error, delete after upload") << 500 << true << false << true;
    QTest::newRow("refused") << 403 << false << false << true;
    QTest::newRow("uploaded and deleted") << 200 << true << true << false;
}

void MAVLinkLogManagerUploadTest::answerDecidesTheRecordsFate()
{
    QFETCH(int, status);
    QFETCH(bool, deleteAfterUpload);
    QFETCH(bool, succeeds);
    QFETCH(bool, logKept);

    TestHttpServer::Response response;
    response.status = status;
    response.body = "answer";
    _server->setResponse(uploadPath, response);
    _makeManager({{QStringLiteral("042-a"), QByteArray("log")}});
    _manager->setDeleteAfterUpload(deleteAfterUpload);
    QSignalSpy succeeded(_manager.get(), &MAVLinkLogManager::succeed);
    QSignalSpy failed(_manager.get(), &MAVLinkLogManager::failed);
    if (!succeeds) {
        // The pattern ends in the status, such as "status: 500", so a warning that reports another
        // code does not match and fails the test.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Log Upload Error: .* status: %1$").arg(status)));
    }
    _record(QStringLiteral("042-a"))->setSelected(true);

    _manager->uploadLog();
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->uploading(), uploadDoneTimeoutMs);

    // One log gives exactly one of the two signals.
    QCOMPARE(succeeded.count(), succeeds ? 1 : 0);
    QCOMPARE(failed.count(), succeeds ? 0 : 1);
    QCOMPARE(QFile::exists(_path(QStringLiteral("042-a"))), logKept);
    // No row leaves a marker: a failed upload must not count as done, and a deleted log must not
    // leave a stray marker behind.
    QVERIFY(!QFile::exists(_path(QStringLiteral("042-a"), QStringLiteral(".uploaded"))));
    // The list has to agree with the disk: the record disappears together with its file.
    QCOMPARE(_record(QStringLiteral("042-a")) != nullptr, logKept);
    if (logKept) QVERIFY(!_record(QStringLiteral("042-a"))->uploaded());
}

void MAVLinkLogManagerUploadTest::cancelEndsStalledUpload()
{
    TestHttpServer::Response stalled;
    // The server takes the request but never answers, so the upload stays open until it is
    // cancelled.
    stalled.answer = false;
    _server->setResponse(uploadPath, stalled);
    _makeManager({{QStringLiteral("042-a"), QByteArray("first")}, {QStringLiteral("042-b"), QByteArray("second")}});
    QSignalSpy failed(_manager.get(), &MAVLinkLogManager::failed);
    QSignalSpy received(_server.get(), &TestHttpServer::requestReceived);
    _record(QStringLiteral("042-a"))->setSelected(true);
    _record(QStringLiteral("042-b"))->setSelected(true);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Log Upload Error: ")));

    _manager->uploadLog();
    // Waiting for the request makes sure that the cancel hits an upload under way, not one that
    // has yet to reach the server.
    QVERIFY(received.wait(uploadDoneTimeoutMs));
    _manager->cancelUpload();
    // Logs still waiting are deselected at once, within cancelUpload(); the one under way may need
    // the event loop to finish.
    QVERIFY(!_record(QStringLiteral("042-b"))->selected());
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->uploading(), uploadDoneTimeoutMs);

    // Only 042-a fails. 042-b was never started, so it causes neither a signal nor a second
    // request.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(_server->requests().size(), 1);
    for (const QString& name : {QStringLiteral("042-a"), QStringLiteral("042-b")}) {
        QVERIFY(!_record(name)->uploaded());
        QVERIFY(!_record(name)->uploading());
    }
}

void MAVLinkLogManagerUploadTest::skipsRecordsItCannotUpload()
{
    _server->setBody(uploadPath, "ok");
    _makeManager({{QStringLiteral("042-a"), QByteArray("uploaded before")},
                  {QStringLiteral("042-b"), QByteArray("gone from the disk")},
                  {QStringLiteral("042-c"), QByteArray("to upload")}});
    // The marker is written after the first manager listed the logs, so a second manager is needed
    // to see 042-a as uploaded.
    QVERIFY(writeFile(_path(QStringLiteral("042-a"), QStringLiteral(".uploaded")), QByteArray()));
    _makeManager({});
    // Removed only after the second manager has listed it. Any earlier and there would be no
    // record of 042-b to select.
    QVERIFY(QFile::remove(_path(QStringLiteral("042-b"))));
    for (const QString& name : {QStringLiteral("042-a"), QStringLiteral("042-b"), QStringLiteral("042-c")}) {
        _record(name)->setSelected(true);
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Log file missing: .*042-b.ulg")));

    _manager->uploadLog();
    QTRY_VERIFY_WITH_TIMEOUT(!_manager->uploading(), uploadDoneTimeoutMs);

    // Of three selected logs one request goes out, and its last part, the file, shows that it was
    // 042-c.
    QCOMPARE(_server->requests().size(), 1);
    QCOMPARE(formParts(_server->requests().first()).last().body, QByteArray("to upload"));
    QVERIFY(_record(QStringLiteral("042-c"))->uploaded());
    // A log whose upload could not start is not left marked as uploading.
    QVERIFY(!_record(QStringLiteral("042-b"))->uploading());
    QVERIFY(!_record(QStringLiteral("042-b"))->selected());
}

void MAVLinkLogManagerUploadTest::uploadsNothingWithoutEmailAddress()
{
    _makeManager({{QStringLiteral("042-a"), QByteArray("a")}, {QStringLiteral("042-b"), QByteArray("b")}});
    // Takes back the address that _makeManager() has set.
    _manager->setEmailAddress(QString());
    _record(QStringLiteral("042-a"))->setSelected(true);
    _record(QStringLiteral("042-b"))->setSelected(true);
    QSignalSpy uploadingChanged(_manager.get(), &MAVLinkLogManager::uploadingChanged);

    _manager->uploadLog();

    // There is nothing to wait for: when uploadLog() returns, it has already deselected both logs
    // and signalled once that it is not uploading.
    QCOMPARE(uploadingChanged.count(), 1);
    QVERIFY(!_manager->uploading());
    QVERIFY(!_record(QStringLiteral("042-a"))->selected());
    QVERIFY(!_record(QStringLiteral("042-b"))->selected());
    QCOMPARE(_server->requests().size(), 0);
}

#include "MAVLinkLogManagerUploadTest.moc"

TAV_REGISTER_APP_TEST(MAVLinkLogManagerUploadTest)
