#include "CompInfoActuators.h"

#include "TavTestRegistry.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr uint8_t autopilotCompId = 1;
constexpr int actuatorsType = 5;

} // namespace

class CompInfoActuatorsTest : public QObject
{
    Q_OBJECT

private slots:
    void modelGetsTheParsedFile_data();
    void modelGetsTheParsedFile();
    void unreadableFileGivesNullDocument_data();
    void unreadableFileGivesNullDocument();
    void emptyFileNameLeavesTheModelAlone();

private:
    // The holder with an actuator model that records what it is given.
    CompInfoActuators* _holder(QObject* parent);

    QTemporaryDir _dir;
    QList<QJsonDocument> _received;
};

CompInfoActuators* CompInfoActuatorsTest::_holder(QObject* parent)
{
    _received.clear();
    CompInfo::VehicleAccess access;
    access.setActuatorsMetaData = [this](const QJsonDocument& document) { _received.append(document); };
    return new CompInfoActuators(actuatorsType, autopilotCompId, nullptr, access, parent);
}

void CompInfoActuatorsTest::modelGetsTheParsedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("valid");

    QTest::newRow("object") << QByteArray(R"({"version": 1, "outputs_v1": [{"label": "MAIN"}]})") << true;
    QTest::newRow("array") << QByteArray("[1, 2, 3]") << true;
    QTest::newRow("cut off") << QByteArray(R"({"version": 1, "outputs_v1": [)") << false;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("binary") << QByteArray("\x00\x01\xfe\xff", 4) << false;
}

void CompInfoActuatorsTest::modelGetsTheParsedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, valid);
    QObject owner;
    const QString path = _dir.filePath(QStringLiteral("actuators.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    _holder(&owner)->setJson(path);

    QCOMPARE(_received.count(), 1);
    QCOMPARE(_received.first().isNull(), !valid);
    if (valid) {
        QCOMPARE(_received.first(), QJsonDocument::fromJson(content));
    }
}

void CompInfoActuatorsTest::unreadableFileGivesNullDocument_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("exists");

    QTest::newRow("missing") << QByteArray() << false;
    QTest::newRow("larger than allowed")
        << "{\"a\": 1}" + QByteArray(static_cast<int>(CompInfo::maxMetaDataFileBytes), ' ') << true;
}

void CompInfoActuatorsTest::unreadableFileGivesNullDocument()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, exists);
    QObject owner;
    const QString path = _dir.filePath(QStringLiteral("unreadable.json"));
    QFile::remove(path);
    if (exists) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Actuators metadata not read: ")));
    _holder(&owner)->setJson(path);

    QCOMPARE(_received.count(), 1);
    QVERIFY(_received.first().isNull());
}

void CompInfoActuatorsTest::emptyFileNameLeavesTheModelAlone()
{
    QObject owner;
    _holder(&owner)->setJson(QString());
    QVERIFY(_received.isEmpty());
}

TAV_REGISTER_TEST(CompInfoActuatorsTest)
#include "CompInfoActuatorsTest.moc"
