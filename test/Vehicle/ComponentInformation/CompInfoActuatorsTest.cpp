/*
 * Checks that CompInfoActuators::setJson passes a file name on through the loadActuatorsMetaData
 * callback of its VehicleAccess, before setJson returns, and makes no call for an empty name.
 */
#include "CompInfoActuators.h"

#include "TavTestRegistry.h"

#include <QTest>

namespace {

constexpr uint8_t autopilotCompId = 1;
constexpr int actuatorsType = 5;

} // namespace

// The holder hands each metadata file that arrived to the vehicle's actuator
// model, which reads and judges it within the call.
class CompInfoActuatorsTest : public QObject
{
    Q_OBJECT

private slots:
    void modelGetsTheFile_data();
    void modelGetsTheFile();

private:
    QStringList _received;
};

void CompInfoActuatorsTest::modelGetsTheFile_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("received");

    QTest::newRow("file") << QStringLiteral("/tmp/actuators.json") << QStringList{"/tmp/actuators.json"};
    // The list must stay empty: a callback run with an empty name would leave one entry and fail.
    QTest::newRow("no file arrived") << QString() << QStringList();
}

void CompInfoActuatorsTest::modelGetsTheFile()
{
    QFETCH(QString, fileName);
    QFETCH(QStringList, received);
    // Rows share this test object, so what an earlier row received would otherwise count here.
    _received.clear();
    CompInfo::VehicleAccess access;
    access.loadActuatorsMetaData = [this](const QString& file) { _received.append(file); };
    CompInfoActuators holder(actuatorsType, autopilotCompId, nullptr, access, nullptr);

    holder.setJson(fileName);

    QCOMPARE(_received, received);
}

TAV_REGISTER_TEST(CompInfoActuatorsTest)
#include "CompInfoActuatorsTest.moc"
