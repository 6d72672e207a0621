/*
 * Drives the Google tile providers through UrlFactory and reads the versions back out of the
 * addresses they build. For each test, init starts a TLS server, writes its address to the
 * settings and then builds a fresh network manager and factory. Asking for a tile address with a
 * manager is what sets off a provider's version request, so a test prepares the server's page
 * before it builds an address. The answer arrives through the event loop, which the tests keep
 * running while they wait. The table of security words at the end calls a static function and uses
 * none of this.
 */
#include "GoogleMapProvider.h"

#include "TavMapEngine.h"
#include "TavReplySizeLimit.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TestHttpServer.h"
#include "UrlFactory.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

// The path alone: the server's answers and request counts go by it, although the full target also
// carries ?v=3.2&sensor=false.
const QByteArray versionPath = "/maps/api/js";

// A maps page as the service writes it: tile addresses with the versions.
const QByteArray versionPage =
    "var a = [\"https://mt0.google.com/vt?lyrs=m@123456789&hl=en&\", \"https://mt1.google.com/vt?lyrs=m@123456789\"];\n"
    "var b = [\"https://khm0.googleapis.com/kh?v=987&hl=en&\"];\n"
    "var c = [\"https://mt0.google.com/vt?lyrs=t@222,r@333444555&hl=en&\"];\n";

} // namespace

// The one-time request of each Google provider for the current tile
// versions, against a maps page served locally.
class GoogleMapProviderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void versionsAreReplacedOnce();
    void failedRequestKeepsInitialVersions_data();
    void failedRequestKeepsInitialVersions();
    void firstAddressWithoutManagerNeverAsks();
    void securityWordsFollowRowAndColumn_data();
    void securityWordsFollowRowAndColumn();

private:
    // The version in the street tile address that x 1, y 2, zoom 3 gives.
    QString _versionInAddress(const QString& type);
    // Builds the first address with a manager and waits until the answer
    // has been handled.
    void _askOnce(const QString& type);

    // Made anew by init and released by cleanup, so that a fetched version or a request already
    // sent does not carry over into the next test.
    std::unique_ptr<TestHttpServer> _server;
    std::unique_ptr<QNetworkAccessManager> _networkManager;
    std::unique_ptr<UrlFactory> _factory;
};

void GoogleMapProviderTest::initTestCase()
{
    // Peer verification stays on.
    TestHttpServer::trustTestCertificate();
}

void GoogleMapProviderTest::init()
{
    QSettings().clear();
    _server = std::make_unique<TestHttpServer>();
    // A failed check in init makes Qt Test skip the test function, so none runs against a server
    // that did not start.
    QVERIFY(_server->start());
    QVERIFY(_server->enableTls());
    QSettings().setValue(QStringLiteral("%1/GoogleMaps").arg(QLatin1String(UrlFactory::hostSettingsGroup)),
                         _server->url(QString()));
    _networkManager = std::make_unique<QNetworkAccessManager>();
    _factory = std::make_unique<UrlFactory>();
}

void GoogleMapProviderTest::cleanup()
{
    // The replies are children of the manager and are deleted with it, so the manager goes first,
    // while the providers and the server still exist.
    _networkManager.reset();
    _factory.reset();
    _server.reset();
}

void GoogleMapProviderTest::cleanupTestCase()
{
    // versionsAreReplacedOnce reaches the engine through instance(), so it is not among the
    // objects that cleanup releases.
    TavMapEngine::destroyInstance();
}

// Passing the manager means that this call can itself start the version request. From
// "/vt/lyrs=m@354000000&hl=..." the part after the first "=" is "m@354000000&hl", and cutting that
// at "&" leaves "m@354000000".
QString GoogleMapProviderTest::_versionInAddress(const QString& type)
{
    const QString path = _factory->getTileURL(type, 1, 2, 3, _networkManager.get()).url().path();
    // "/vt/lyrs=<version>&hl=...": the tile service reads it as a path.
    return path.section(QLatin1Char('='), 1, 1).section(QLatin1Char('&'), 0, 0);
}

void GoogleMapProviderTest::_askOnce(const QString& type)
{
    // Finished or running replies of other providers may still be children of the manager, so the
    // new one is found by comparing the lists before and after the call.
    const QList<QNetworkReply*> before = _networkManager->findChildren<QNetworkReply*>();
    _factory->getTileURL(type, 1, 2, 3, _networkManager.get());
    const QList<QNetworkReply*> after = _networkManager->findChildren<QNetworkReply*>();
    // A failed check returns from this helper alone; the calling test is marked as failed but runs
    // on.
    QCOMPARE(after.size(), before.size() + 1);
    // The provider lets go of its request once it has handled the answer,
    // whatever the answer was.
    QPointer<QNetworkReply> request;
    for (QNetworkReply* reply : after) {
        if (!before.contains(reply)) {
            request = reply;
        }
    }
    // The QPointer turns null when the reply is deleted. Without the size check above, a request
    // that was never sent would leave it null from the start and pass here at once.
    QTRY_VERIFY_WITH_TIMEOUT(!request, TavTestWaits::arrivalMs);
}

void GoogleMapProviderTest::versionsAreReplacedOnce()
{
    _server->setBody(versionPath, versionPage);
    const QString street = QStringLiteral("Google Street Map");
    auto* streetProvider = qobject_cast<GoogleMapProvider*>(_factory->provider(street));
    auto* satelliteProvider = qobject_cast<GoogleMapProvider*>(_factory->provider(QStringLiteral("Google Satellite")));
    auto* terrainProvider = qobject_cast<GoogleMapProvider*>(_factory->provider(QStringLiteral("Google Terrain")));
    auto* labelsProvider = qobject_cast<GoogleMapProvider*>(_factory->provider(QStringLiteral("Google Labels")));
    // The casts give null for a provider of another class, so this has to come before the pointers
    // are used.
    QVERIFY(streetProvider && satelliteProvider && terrainProvider && labelsProvider);

    // The address that starts the request still has the initial version.
    QCOMPARE(_versionInAddress(street), QStringLiteral("m@354000000"));
    QTRY_COMPARE_WITH_TIMEOUT(streetProvider->version(), QStringLiteral("m@123456789"), TavTestWaits::arrivalMs);
    QCOMPARE(_versionInAddress(street), QStringLiteral("m@123456789"));

    // Read before the other providers are asked, while the street provider's request is the one on
    // record.
    const TestHttpServer::Request request = _server->requests().constFirst();
    QCOMPARE(request.target, QByteArray("/maps/api/js?v=3.2&sensor=false"));
    QCOMPARE(request.headers.value("user-agent"), TavMapEngine::instance()->userAgent().toLatin1());

    // Each provider asks for itself, and takes only what is its own.
    _askOnce(QStringLiteral("Google Satellite"));
    QCOMPARE(satelliteProvider->version(), QStringLiteral("987"));
    _askOnce(QStringLiteral("Google Terrain"));
    QCOMPARE(terrainProvider->version(), QStringLiteral("t@222,r@333444555"));
    // The page has no "h@" entry, so the labels provider sends its request, finds nothing of its
    // own and keeps the initial version.
    _askOnce(QStringLiteral("Google Labels"));
    QCOMPARE(labelsProvider->version(), QStringLiteral("h@336"));
    QCOMPARE(_server->requestCount(versionPath), 4);

    // Never a second time, whatever the page says now.
    _server->setBody(versionPath, QByteArray(versionPage).replace("123456789", "1"));
    _versionInAddress(street);
    _versionInAddress(street);
    QCOMPARE(_server->requestCount(versionPath), 4);
    QCOMPARE(streetProvider->version(), QStringLiteral("m@123456789"));
}

void GoogleMapProviderTest::failedRequestKeepsInitialVersions_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The body holds good versions, so the status alone has to make the provider turn the answer
    // down.
    QTest::newRow("server error") << 500 << versionPage;
    QTest::newRow("page without versions") << 200 << QByteArray("<html>maps</html>");
    // The versions stand at the very start and defaultMaxBytes spaces follow, so the body is over
    // the ceiling by the length of the page. Usable text in the first bytes must not be enough.
    QTest::newRow("page past the reply ceiling")
        << 200 << versionPage + QByteArray(int(TavReplySizeLimit::defaultMaxBytes), ' ');
}

void GoogleMapProviderTest::failedRequestKeepsInitialVersions()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    TestHttpServer::Response response;
    response.status = status;
    response.body = body;
    _server->setResponse(versionPath, response);

    _askOnce(QStringLiteral("Google Street Map"));
    _askOnce(QStringLiteral("Google Satellite"));
    _askOnce(QStringLiteral("Google Terrain"));
    QCOMPARE(_server->requestCount(versionPath), 3);

    // These addresses are built after _askOnce has seen the answers handled, so they show what the
    // failure left behind.
    QCOMPARE(_versionInAddress(QStringLiteral("Google Street Map")), QStringLiteral("m@354000000"));
    QCOMPARE(_versionInAddress(QStringLiteral("Google Satellite")), QStringLiteral("692"));
    QCOMPARE(_versionInAddress(QStringLiteral("Google Terrain")), QStringLiteral("t@354,r@354000000"));
}

void GoogleMapProviderTest::firstAddressWithoutManagerNeverAsks()
{
    _server->setBody(versionPath, versionPage);
    const QString street = QStringLiteral("Google Street Map");
    // The first address uses up the provider's one chance to ask, even with no manager to send the
    // request; the address itself is still built.
    QVERIFY(!_factory->getTileURL(street, 1, 2, 3, nullptr).url().isEmpty());
    _factory->getTileURL(street, 1, 2, 3, _networkManager.get());

    // A request to another path proves the server would have seen the first.
    QSignalSpy received(_server.get(), &TestHttpServer::requestReceived);
    // Held here so that the reply is deleted at the end of the test, before cleanup deletes the
    // manager it is a child of.
    std::unique_ptr<QNetworkReply> probe(_networkManager->get(QNetworkRequest(_server->url(QStringLiteral("/probe")))));
    QVERIFY(received.wait(TavTestWaits::arrivalMs));
    QCOMPARE(_server->requestCount(versionPath), 0);
    QCOMPARE(_versionInAddress(street), QStringLiteral("m@354000000"));
}

void GoogleMapProviderTest::securityWordsFollowRowAndColumn_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QString>("rowFragment");
    QTest::addColumn<QString>("word");

    // The rows fit a word made of the first (3 * x + y) mod 8 letters of "Galileo": 1 and 2 give 5
    // letters, "Galil", while 2 and 1 give 7, the whole word.
    QTest::newRow("x 1, y 2") << 1 << 2 << "" << "Galil";
    QTest::newRow("empty word") << 0 << 0 << "" << "";
    QTest::newRow("whole word") << 2 << 1 << "" << "Galileo";
    QTest::newRow("row 9999") << 0 << 9999 << "" << "Galileo";
    // Rows of five digits, 10000 to 99999, get the fragment; their neighbours 9999 and 100000 do
    // not.
    QTest::newRow("row 10000") << 0 << 10000 << "&s=" << "";
    QTest::newRow("row 99999") << 0 << 99999 << "&s=" << "Galileo";
    QTest::newRow("row 100000") << 0 << 100000 << "" << "";
}

void GoogleMapProviderTest::securityWordsFollowRowAndColumn()
{
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QString, rowFragment);
    QFETCH(QString, word);

    const QPair<QString, QString> words = GoogleMapProvider::securityWords(x, y);
    QCOMPARE(words.first, rowFragment);
    QCOMPARE(words.second, word);
}

TAV_REGISTER_TEST(GoogleMapProviderTest)

#include "GoogleMapProviderTest.moc"
