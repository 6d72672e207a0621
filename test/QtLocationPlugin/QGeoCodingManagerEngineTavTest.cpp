/*
 * Runs the geocoding engine against a local server and checks the request it sends, the locations
 * or error it makes of the answer, and the signals it passes on. A test builds a GeocodingFixture,
 * gives the server its answer with the JSON helpers, and then calls run, which sends one request
 * and keeps the event loop going until the reply has finished. The answer has to be set before
 * run; without one the server replies 404, which networkError uses.
 */
#include "QGeoCodingManagerEngineTav.h"

#include "QGeoCodeReplyTav.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"
#include "TestHttpServer.h"
#include "UrlFactory.h"

#include <QGeoAddress>
#include <QGeoCircle>
#include <QGeoCodeReply>
#include <QGeoCoordinate>
#include <QGeoLocation>
#include <QGeoRectangle>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

// One geocoding call on the engine, as a row of a table.
using GeocodeRequest = std::function<QGeoCodeReply*(QGeoCodingManagerEngine&)>;
// Lets the test table hold the call: addColumn and QFETCH need the type to be known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(GeocodeRequest)

namespace {

const QByteArray servicePath = QByteArrayLiteral("/maps/api/geocode/json");

QJsonObject component(const QString& longName, const QString& shortName, const QStringList& types)
{
    return QJsonObject{
        {"long_name", longName}, {"short_name", shortName}, {"types", QJsonArray::fromStringList(types)}};
}

// The status decides between success and failure, apart from the results: an empty list with "OK"
// is a success, while one with "ZERO_RESULTS" is an error.
QByteArray answer(const QJsonArray& results, const QString& status = QStringLiteral("OK"))
{
    return QJsonDocument(QJsonObject{{"status", status}, {"results", results}}).toJson();
}

// One place with nothing but its components, so the parsed address can come from them alone,
// without a formatted text.
QByteArray componentsAnswer(const QJsonArray& components)
{
    return answer(QJsonArray{QJsonObject{{"address_components", components}}});
}

// The geocoding engine with its service on a local server.
struct GeocodingFixture {
    explicit GeocodingFixture(const QVariantMap& parameters = QVariantMap())
    {
        QSettings().clear();
        started = server.start();
        // Written before the engine is constructed, so that it is in place at whatever point the
        // engine reads its host.
        QSettings().setValue(QStringLiteral("%1/%2").arg(QLatin1String(UrlFactory::hostSettingsGroup),
                                                         QLatin1String(QGeoCodingManagerEngineTav::hostSettingsKey)),
                             server.url(QString()));
        // Both start with values that mean failure, so constructed becomes true only if the
        // engine's constructor has reset them.
        QGeoServiceProvider::Error error = QGeoServiceProvider::UnknownParameterError;
        QString errorString = QStringLiteral("not cleared");
        engine = std::make_unique<QGeoCodingManagerEngineTav>(parameters, &error, &errorString);
        // The language of this locale ends up in the requests as "language=de", without the
        // country.
        engine->setLocale(QLocale(QStringLiteral("de_CH")));
        constructed = error == QGeoServiceProvider::NoError && errorString.isEmpty();
    }
    ~GeocodingFixture() { QSettings().clear(); }

    // Sends the request and waits for the reply's end.
    QGeoCodeReply* run(const GeocodeRequest& request)
    {
        // The reply may already be finished before the spy is attached, and its signal would then
        // never be seen, hence the look at isFinished(). A reply that does not end in time gives
        // null, so tests check the result before they use it.
        QGeoCodeReply* reply = request(*engine);
        QSignalSpy finished(reply, &QGeoCodeReply::finished);
        return reply->isFinished() || finished.wait(TavTestWaits::arrivalMs) ? reply : nullptr;
    }

    // Empty when no request has arrived, since last() must not be called on an empty list.
    QByteArray lastTarget() const { return server.requests().isEmpty() ? QByteArray() : server.requests().last().target; }

    // Declared before the engine and therefore destroyed after it, so the server outlasts the
    // engine that talks to it.
    TestHttpServer server;
    std::unique_ptr<QGeoCodingManagerEngineTav> engine;
    bool started = false;
    bool constructed = false;
};

} // namespace

// Geocoding requests as the service receives them and the answers parsed
// into locations.
class QGeoCodingManagerEngineTavTest : public QObject
{
    Q_OBJECT

private slots:
    void requestTarget_data();
    void requestTarget();
    void userAgent_data();
    void userAgent();
    void fullAnswer();
    void addressComponents_data();
    void addressComponents();
    void failedAnswer_data();
    void failedAnswer();
    void emptyResults();
    void networkError();
    void oversizedAnswerFails_data();
    void oversizedAnswerFails();
    void engineSignalsFollowReplies();
};

void QGeoCodingManagerEngineTavTest::requestTarget_data()
{
    QTest::addColumn<GeocodeRequest>("request");
    QTest::addColumn<QByteArray>("target");

    // The limit of 5 and the offset of 2 leave no trace in the target.
    QTest::newRow("text") << GeocodeRequest([](QGeoCodingManagerEngine& e) {
        return e.geocode(QStringLiteral("Bahnhofstrasse 1 Zurich"), 5, 2, QGeoShape());
    }) << QByteArray("?sensor=false&language=de&address=Bahnhofstrasse%201%20Zurich");
    // The bounds are the top left and then the bottom right corner, longitude before latitude.
    // Numbers have six significant digits: 47.4567891 becomes 47.4568 and 8.4567891 becomes
    // 8.45679.
    QTest::newRow("text in a rectangle") << GeocodeRequest([](QGeoCodingManagerEngine& e) {
        return e.geocode(QStringLiteral("Zurich"), -1, -1,
                         QGeoRectangle(QGeoCoordinate(47.4567891, 8.4567891), QGeoCoordinate(47.3, 8.6)));
    }) << QByteArray("?sensor=false&language=de&address=Zurich&bounds=8.45679,47.4568,8.6,47.3");
    // A circle adds no bounds; the target is the same as for the text without an area.
    QTest::newRow("text in a circle") << GeocodeRequest([](QGeoCodingManagerEngine& e) {
        return e.geocode(QStringLiteral("Zurich"), -1, -1, QGeoCircle(QGeoCoordinate(47.3, 8.5), 1000));
    }) << QByteArray("?sensor=false&language=de&address=Zurich");
    // Five parts are joined with a comma and a space, and empty ones keep their separators:
    // decoded, the text is ", , Zurich, , ".
    QTest::newRow("address with only a city") << GeocodeRequest([](QGeoCodingManagerEngine& e) {
        QGeoAddress address;
        address.setCity(QStringLiteral("Zurich"));
        return e.geocode(address, QGeoShape());
    }) << QByteArray("?sensor=false&language=de&address=,%20,%20Zurich,%20,%20");
    // Latitude comes first here, unlike in the bounds above, and the rectangle is left out. Six
    // significant digits leave three decimals to 118.7812345, which becomes 118.781.
    QTest::newRow("reverse") << GeocodeRequest([](QGeoCodingManagerEngine& e) {
        return e.reverseGeocode(QGeoCoordinate(32.0412345, 118.7812345),
                                QGeoRectangle(QGeoCoordinate(33, 118), QGeoCoordinate(32, 119)));
    }) << QByteArray("?sensor=false&language=de&latlng=32.0412,118.781");
}

void QGeoCodingManagerEngineTavTest::requestTarget()
{
    QFETCH(GeocodeRequest, request);
    QFETCH(QByteArray, target);

    GeocodingFixture fixture;
    QVERIFY(fixture.started);
    QVERIFY(fixture.constructed);
    // An empty answer with status "OK" is enough to finish the reply, as the request is what
    // counts here.
    fixture.server.setBody(servicePath, answer(QJsonArray()));
    QVERIFY(fixture.run(request));
    QCOMPARE(fixture.lastTarget(), servicePath + target);
    QCOMPARE(fixture.server.requests().last().method, QByteArray("GET"));
}

void QGeoCodingManagerEngineTavTest::userAgent_data()
{
    QTest::addColumn<QVariantMap>("parameters");
    QTest::addColumn<QByteArray>("userAgent");
    QTest::newRow("default") << QVariantMap() << QByteArray("Qt Location based application");
    // A "useragent" among the parameters replaces the default text entirely.
    QTest::newRow("parameter") << QVariantMap{{"useragent", "Orvane test"}} << QByteArray("Orvane test");
}

void QGeoCodingManagerEngineTavTest::userAgent()
{
    QFETCH(QVariantMap, parameters);
    QFETCH(QByteArray, userAgent);

    GeocodingFixture fixture(parameters);
    QVERIFY(fixture.started);
    fixture.server.setBody(servicePath, answer(QJsonArray()));
    QVERIFY(fixture.run([](QGeoCodingManagerEngine& e) { return e.geocode(QStringLiteral("x"), 1, 0, QGeoShape()); }));
    // The server's record of a request is looked up with the header name in lower case.
    QCOMPARE(fixture.server.requests().last().headers.value("user-agent"), userAgent);
}

void QGeoCodingManagerEngineTavTest::fullAnswer()
{
    GeocodingFixture fixture;
    QVERIFY(fixture.started);
    // The type of a component picks the address field it fills. The "political" that stands beside
    // several of them belongs to no field and must not disturb the match.
    const QJsonObject place{
        {"formatted_address", "Bahnhofstrasse 1, 8001 Zurich, Switzerland"},
        {"address_components",
         QJsonArray{component("Bahnhofstrasse", "Bahnhofstr.", {"route"}),
                    component("Kreis 1", "Kreis 1", {"sublocality", "political"}),
                    component("Zurich", "Zurich", {"locality", "political"}),
                    component("Bezirk Zurich", "Bezirk Zurich", {"administrative_area_level_2", "political"}),
                    component("Zurich", "ZH", {"administrative_area_level_1", "political"}),
                    component("Switzerland", "CH", {"country", "political"}),
                    component("8001", "8001", {"postal_code"})}},
        {"geometry", QJsonObject{{"location", QJsonObject{{"lat", 47.37}, {"lng", 8.54}}},
                                 {"bounds", QJsonObject{{"northeast", QJsonObject{{"lat", 47.38}, {"lng", 8.55}}},
                                                        {"southwest", QJsonObject{{"lat", 47.36}, {"lng", 8.53}}}}}}}};
    // Elements that are not objects are no places.
    fixture.server.setBody(servicePath, answer(QJsonArray{place, 42, QJsonObject{}}));

    QGeoCodeReply* reply =
        fixture.run([](QGeoCodingManagerEngine& e) { return e.geocode(QStringLiteral("x"), 1, 0, QGeoShape()); });
    QVERIFY(reply);
    QCOMPARE(reply->error(), QGeoCodeReply::NoError);
    // Of the three elements the number 42 is dropped, while the empty object still counts as a
    // place, though one without content.
    QCOMPARE(reply->locations().size(), 2);

    const QGeoLocation location = reply->locations().constFirst();
    const QGeoAddress address = location.address();
    QCOMPARE(address.text(), QStringLiteral("Bahnhofstrasse 1, 8001 Zurich, Switzerland"));
    QCOMPARE(address.street(), QStringLiteral("Bahnhofstrasse"));
    QCOMPARE(address.district(), QStringLiteral("Kreis 1"));
    QCOMPARE(address.city(), QStringLiteral("Zurich"));
    QCOMPARE(address.county(), QStringLiteral("Bezirk Zurich"));
    // The state takes the long name, so the short "ZH" does not appear. The country uses both
    // names, the short one as its code.
    QCOMPARE(address.state(), QStringLiteral("Zurich"));
    QCOMPARE(address.country(), QStringLiteral("Switzerland"));
    QCOMPARE(address.countryCode(), QStringLiteral("CH"));
    QCOMPARE(address.postalCode(), QStringLiteral("8001"));
    QCOMPARE(location.coordinate(), QGeoCoordinate(47.37, 8.54));
    // The service names the northeast and southwest corners, but QGeoRectangle takes top left and
    // bottom right. The corners are therefore mixed: 47.38 from the northeast goes with 8.53 from
    // the southwest, and 47.36 with 8.55.
    QCOMPARE(location.boundingBox(), QGeoRectangle(QGeoCoordinate(47.38, 8.53), QGeoCoordinate(47.36, 8.55)));

    const QGeoLocation empty = reply->locations().at(1);
    // Without geometry the coordinate stays invalid; it does not become 0, 0, which is a real
    // position.
    QVERIFY(!empty.coordinate().isValid());
    QVERIFY(empty.boundingBox().isEmpty());
    QVERIFY(empty.address().isEmpty());
}

void QGeoCodingManagerEngineTavTest::addressComponents_data()
{
    QTest::addColumn<QJsonArray>("components");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("street");
    QTest::addColumn<bool>("empty");

    // The matching type stands second here and first in fullAnswer, so its place in the list must
    // not matter.
    QTest::newRow("locality with political") << QJsonArray{component("Zug", "ZG", {"political", "locality"})}
                                             << QStringLiteral("Zug") << QString() << false;
    QTest::newRow("route only") << QJsonArray{component("Hauptstrasse", "Hauptstr.", {"route"})} << QString()
                                << QStringLiteral("Hauptstrasse") << false;
    // A type with no field in the address is passed over, which leaves the address empty.
    QTest::newRow("room") << QJsonArray{component("12", "12", {"room"})} << QString() << QString() << true;
    // Two malformed elements in one list: an object without types and a bare number. Neither may
    // fill a field or make the reply fail.
    QTest::newRow("no types") << QJsonArray{QJsonObject{{"long_name", "Zug"}}, 7} << QString() << QString() << true;
    QTest::newRow("later component wins") << QJsonArray{component("Zug", "Zug", {"locality"}),
                                                        component("Baar", "Baar", {"locality"})}
                                          << QStringLiteral("Baar") << QString() << false;
}

void QGeoCodingManagerEngineTavTest::addressComponents()
{
    QFETCH(QJsonArray, components);
    QFETCH(QString, city);
    QFETCH(QString, street);
    QFETCH(bool, empty);

    GeocodingFixture fixture;
    QVERIFY(fixture.started);
    fixture.server.setBody(servicePath, componentsAnswer(components));
    // Uses a reverse request, where the other answer tests use a text search, so the parsing is
    // checked for both kinds.
    QGeoCodeReply* reply = fixture.run(
        [](QGeoCodingManagerEngine& e) { return e.reverseGeocode(QGeoCoordinate(47.0, 8.0), QGeoShape()); });
    QVERIFY(reply);
    // The place is counted even in the rows where its components yield no address at all.
    QCOMPARE(reply->locations().size(), 1);
    const QGeoAddress address = reply->locations().constFirst().address();
    QCOMPARE(address.city(), city);
    QCOMPARE(address.street(), street);
    QCOMPARE(address.isEmpty(), empty);
}

void QGeoCodingManagerEngineTavTest::failedAnswer_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    // The status text of the service is handed on as the error string.
    QTest::newRow("refused") << answer(QJsonArray(), QStringLiteral("REQUEST_DENIED"))
                             << QStringLiteral("REQUEST_DENIED");
    QTest::newRow("no results") << answer(QJsonArray(), QStringLiteral("ZERO_RESULTS"))
                                << QStringLiteral("ZERO_RESULTS");
    // A body that cannot be parsed has no status to hand on, so the error string is empty and the
    // error code alone tells of the failure.
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << QString();
}

void QGeoCodingManagerEngineTavTest::failedAnswer()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    GeocodingFixture fixture;
    QVERIFY(fixture.started);
    fixture.server.setBody(servicePath, body);
    QGeoCodeReply* reply =
        fixture.run([](QGeoCodingManagerEngine& e) { return e.geocode(QStringLiteral("x"), 1, 0, QGeoShape()); });
    QVERIFY(reply);
    QCOMPARE(reply->error(), QGeoCodeReply::CommunicationError);
    QCOMPARE(reply->errorString(), error);
    QVERIFY(reply->locations().isEmpty());
}

void QGeoCodingManagerEngineTavTest::emptyResults()
{
    GeocodingFixture fixture;
    QVERIFY(fixture.started);
    // The status is "OK" here, and that is what separates this success from the "ZERO_RESULTS" row
    // of failedAnswer.
    fixture.server.setBody(servicePath, answer(QJsonArray()));
    QGeoCodeReply* reply =
        fixture.run([](QGeoCodingManagerEngine& e) { return e.geocode(QStringLiteral("x"), 1, 0, QGeoShape()); });
    QVERIFY(reply);
    QCOMPARE(reply->error(), QGeoCodeReply::NoError);
    QVERIFY(reply->locations().isEmpty());
}

void QGeoCodingManagerEngineTavTest::networkError()
{
    GeocodingFixture fixture;
    QVERIFY(fixture.started);
    // Nothing configured: the server answers 404.
    QGeoCodeReply* reply =
        fixture.run([](QGeoCodingManagerEngine& e) { return e.geocode(QStringLiteral("x"), 1, 0, QGeoShape()); });
    QVERIFY(reply);
    QCOMPARE(reply->error(), QGeoCodeReply::CommunicationError);
    // Qt words its message for an HTTP error with "server replied", so the text comes from the
    // network reply and not from a status in the body.
    QVERIFY2(reply->errorString().contains(QStringLiteral("server replied")), qPrintable(reply->errorString()));
}

void QGeoCodingManagerEngineTavTest::oversizedAnswerFails_data()
{
    QTest::addColumn<bool>("declareLength");
    // With the length announced, the excess can be known from the header; in the next row it shows
    // only once the bytes are counted as they arrive.
    QTest::newRow("announced length") << true;
    QTest::newRow("body until the connection ends") << false;
}

void QGeoCodingManagerEngineTavTest::oversizedAnswerFails()
{
    QFETCH(bool, declareLength);

    GeocodingFixture fixture;
    QVERIFY(fixture.started);
    // Well-formed, and one place long, but more than any real answer.
    const QString address(int(QGeoCodeReplyTav::defaultMaxReplyBytes), QLatin1Char('x'));
    TestHttpServer::Response response;
    // The address alone has defaultMaxReplyBytes characters, so the JSON around it is what takes
    // the body past the limit.
    response.body = answer(QJsonArray{QJsonObject{{"formatted_address", address}}});
    response.declareLength = declareLength;
    fixture.server.setResponse(servicePath, response);
    QGeoCodeReply* reply =
        fixture.run([](QGeoCodingManagerEngine& e) { return e.geocode(QStringLiteral("x"), 1, 0, QGeoShape()); });
    QVERIFY(reply);
    QCOMPARE(reply->error(), QGeoCodeReply::CommunicationError);
    QCOMPARE(reply->errorString(),
             QStringLiteral("Download too large: more than %1 bytes").arg(QGeoCodeReplyTav::defaultMaxReplyBytes));
    // The body would parse into one place, so an empty list shows that nothing was taken from an
    // answer over the limit.
    QVERIFY(reply->locations().isEmpty());
}

void QGeoCodingManagerEngineTavTest::engineSignalsFollowReplies()
{
    GeocodingFixture fixture;
    QVERIFY(fixture.started);
    fixture.server.setBody(servicePath, answer(QJsonArray(), QStringLiteral("OVER_QUERY_LIMIT")));
    // Both spies are attached before the request goes out, so the counts below cover its whole
    // course.
    QSignalSpy finished(fixture.engine.get(), &QGeoCodingManagerEngine::finished);
    QSignalSpy failed(fixture.engine.get(), &QGeoCodingManagerEngine::error);

    QGeoCodeReply* reply =
        fixture.run([](QGeoCodingManagerEngine& e) { return e.geocode(QStringLiteral("x"), 1, 0, QGeoShape()); });
    QVERIFY(reply);
    // run waits for the reply's own signal, and the engine's may follow after it, so the count is
    // polled.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, TavTestWaits::arrivalMs);
    QCOMPARE(finished.constFirst().constFirst().value<QGeoCodeReply*>(), reply);
    // A failed reply is reported through both signals, once each: finished does not mean success.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.constFirst().at(0).value<QGeoCodeReply*>(), reply);
    // The arguments of the signal are the reply, the error code and the error string, so index 2
    // is the text.
    QCOMPARE(failed.constFirst().at(2).toString(), QStringLiteral("OVER_QUERY_LIMIT"));
}

TAV_REGISTER_TEST(QGeoCodingManagerEngineTavTest)
#include "QGeoCodingManagerEngineTavTest.moc"
