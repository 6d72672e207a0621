/*
 * Checks that the import helper picks the KML or the shapefile reader from the end of the path,
 * and that both readers give back the vertices that were written. init() gives every test function
 * a fresh temporary directory; the tests that need real files write them there through
 * ShapeTestFiles, call the helper and compare its result and error text. One message constant is
 * shared by the tests that expect a refused file type. The last test reaches the helper through a
 * QML engine instead of C++.
 */
#include "ShapeFileHelper.h"
#include "ShapeTestFiles.h"
#include "TavTestApplication.h"

#include <QGeoCoordinate>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class ShapeFileHelperTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and again before each data row, so no row sees
    // files left by another.
    void init();
    void fileKindByExtension_data();
    void fileKindByExtension();
    void determineShapeTypePicksTheReader_data();
    void determineShapeTypePicksTheReader();
    void loadPolygonPicksTheReader();
    void fileDialogFilters();
    void qmlSingleton();

private:
    // Held by pointer so that init() can replace it; destroying the old QTemporaryDir removes its
    // files.
    std::unique_ptr<QTemporaryDir> _dir;
    // A 100 m square, clockwise.
    const QList<QGeoCoordinate> _square{QGeoCoordinate(47.0, 8.0), QGeoCoordinate(47.0009, 8.0),
                                        QGeoCoordinate(47.0009, 8.0013), QGeoCoordinate(47.0, 8.0013)};
};

namespace {

// Compared with the helper's text as a whole, so rewording the message there means changing it
// here too.
const QString unsupported =
    QStringLiteral("Shape file load failed. Unsupported file type. Only .kml and .shp are supported.");

} // namespace

void ShapeFileHelperTest::init()
{
    _dir = std::make_unique<QTemporaryDir>();
    // A failed check in init() makes Qt Test skip the test function, so the tests can rely on the
    // directory.
    QVERIFY(_dir->isValid());
}

void ShapeFileHelperTest::fileKindByExtension_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("isKML");
    QTest::addColumn<QString>("error");

    // An empty error column means the type is accepted.
    QTest::newRow("kml") << QStringLiteral("/data/area.kml") << true << QString();
    QTest::newRow("shp") << QStringLiteral("/data/area.shp") << false << QString();
    // Only the trailing letters count: no dot is needed for a match.
    QTest::newRow("no dot before kml") << QStringLiteral("/data/mykml") << true << QString();
    // The match is case-sensitive. On refusal the returned flag is still true, so a caller must
    // look at the error string before it uses the flag.
    QTest::newRow("upper-case KML") << QStringLiteral("/data/area.KML") << true << unsupported;
    QTest::newRow("kmz") << QStringLiteral("/data/area.kmz") << true << unsupported;
    QTest::newRow("empty") << QString() << true << unsupported;
}

void ShapeFileHelperTest::fileKindByExtension()
{
    QFETCH(QString, file);
    QFETCH(bool, isKML);
    QFETCH(QString, error);

    // The old text shows that the helper clears the string on success: the accepted rows expect it
    // to be empty afterwards.
    QString errorString = QStringLiteral("stale");
    QCOMPARE(ShapeFileHelper::_fileIsKML(file, errorString), isKML);
    QCOMPARE(errorString, error);
}

void ShapeFileHelperTest::determineShapeTypePicksTheReader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<ShapeFileHelper::ShapeType>("type");
    QTest::addColumn<QString>("error");

    QTest::newRow("KML line string") << QStringLiteral("line.kml") << ShapeFileHelper::Polyline << QString();
    QTest::newRow("shapefile polygon") << QStringLiteral("area.shp") << ShapeFileHelper::Polygon << QString();
    // This shapefile is never written, and the expected message names the missing ".prj" rather
    // than the ".shp". The %1 stays open because this data function runs before the init() call
    // that creates the row's directory.
    QTest::newRow("missing shapefile projection")
        << QStringLiteral("other.shp") << ShapeFileHelper::Error
        << QStringLiteral("SHP file load failed. File not found: %1/other.prj");
    QTest::newRow("unsupported") << QStringLiteral("area.gpx") << ShapeFileHelper::Error << unsupported;
}

void ShapeFileHelperTest::determineShapeTypePicksTheReader()
{
    QFETCH(QString, name);
    QFETCH(ShapeFileHelper::ShapeType, type);
    QFETCH(QString, error);

    // Both files exist for every row, so the name under test alone decides which reader runs.
    QVERIFY(ShapeTestFiles::writeKml(_dir->filePath(QStringLiteral("line.kml")),
                                     ShapeTestFiles::kmlLineString(ShapeTestFiles::kmlTuples(_square))));
    QVERIFY(ShapeTestFiles::writeGeographicPolygon(_dir->filePath(QStringLiteral("area.shp")), _square));

    ShapeFileHelper helper;
    const QVariantList result = helper.determineShapeType(_dir->filePath(name));
    // The result is a pair: the shape type, then the error text.
    QCOMPARE(result.size(), 2);
    QCOMPARE(result.at(0).value<ShapeFileHelper::ShapeType>(), type);
    // arg() is called only when there is a placeholder, since QString warns about a missing one.
    QCOMPARE(result.at(1).toString(), error.contains(QLatin1String("%1")) ? error.arg(_dir->path()) : error);
}

void ShapeFileHelperTest::loadPolygonPicksTheReader()
{
    const QString kml = _dir->filePath(QStringLiteral("area.kml"));
    const QString shp = _dir->filePath(QStringLiteral("area.shp"));
    // A KML ring repeats its first vertex at the end, so five tuples are written and four vertices
    // are expected back.
    QVERIFY(ShapeTestFiles::writeKml(kml,
        ShapeTestFiles::kmlPolygon(ShapeTestFiles::kmlTuples(_square + QList<QGeoCoordinate> { _square.first() }))));
    QVERIFY(ShapeTestFiles::writeGeographicPolygon(shp, _square));

    for (const QString& file : {kml, shp}) {
        QList<QGeoCoordinate> vertices;
        QString errorString;
        QVERIFY2(ShapeFileHelper::loadPolygonFromFile(file, vertices, errorString), qPrintable(errorString));
        QCOMPARE(vertices.count(), _square.count());
        for (int i = 0; i < _square.count(); ++i) {
            // distanceTo() gives metres, so this allows 1 cm. The KML text keeps 8 decimals of a
            // degree, about 1 mm. Comparing by index also pins the vertex order and the starting
            // vertex.
            QVERIFY(vertices.at(i).distanceTo(_square.at(i)) < 0.01);
        }
    }

    // Filled beforehand to show that a refused file leaves the list empty, not with its old
    // content.
    QList<QGeoCoordinate> vertices{_square};
    QString errorString;
    QVERIFY(!ShapeFileHelper::loadPolygonFromFile(_dir->filePath(QStringLiteral("area.txt")), vertices, errorString));
    QCOMPARE(errorString, unsupported);
    QVERIFY(vertices.isEmpty());
}

void ShapeFileHelperTest::fileDialogFilters()
{
    const ShapeFileHelper helper;
    QCOMPARE(helper.fileDialogKMLFilters(), QStringList{"KML Files (*.kml)"});
    QCOMPARE(helper.fileDialogKMLOrSHPFilters(), QStringList{"KML/SHP Files (*.kml *.shp)"});
}

// The application registers the helper for the import dialogs.
void ShapeFileHelperTest::qmlSingleton()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQml 2.15\n"
                      "import Tavrion.ShapeFileHelper 1.0\n"
                      "QtObject {\n"
                      "    property var filters: ShapeFileHelper.fileDialogKMLOrSHPFilters\n"
                      "    property var result: ShapeFileHelper.determineShapeType(\"area.txt\")\n"
                      "    property int errorKind: ShapeFileHelper.Error\n"
                      "}\n",
                      QUrl());
    // Null when the QML does not compile, for example when the import is not registered; the
    // component's error string then tells why.
    const std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("filters").toStringList(), QStringList{"KML/SHP Files (*.kml *.shp)"});
    QCOMPARE(object->property("errorKind").toInt(), int(ShapeFileHelper::Error));
    const QVariantList result = object->property("result").toList();
    QCOMPARE(result.size(), 2);
    QCOMPARE(result.at(0).toInt(), int(ShapeFileHelper::Error));
    QCOMPARE(result.at(1).toString(), unsupported);
}

TAV_REGISTER_APP_TEST(ShapeFileHelperTest)
#include "ShapeFileHelperTest.moc"
