/*
 * Compares timing defaults and retry limits of the command queue, the FTP manager and the
 * parameter manager with fixed numbers, one row for each. It builds the timing structures by
 * default and reads static constants, so it needs neither a vehicle nor a link. A deliberate
 * change of a default has to be made in the table as well.
 */
#include "FTPManager.h"
#include "ParameterManager.h"
#include "TavTestRegistry.h"
#include "Vehicle.h"

#include <QTest>

// The time-outs and retry counts the vehicle engine ships with. Tests that
// wait shorten them; this table keeps what flies from drifting with them.
class ProductionTimingsTest : public QObject
{
    Q_OBJECT

private slots:
    void defaultsAreTheProtocolValues_data();
    void defaultsAreTheProtocolValues();
};

void ProductionTimingsTest::defaultsAreTheProtocolValues_data()
{
    // Both columns are int, and QtTest refuses a value of another type, so a field that changes
    // its type needs a change here too.
    QTest::addColumn<int>("actual");
    QTest::addColumn<int>("expected");

    // A fresh object carries the initial values of its fields, untouched by a test that shortened
    // the timings of its own vehicle.
    const Vehicle::CommandTiming command;
    QTest::newRow("command acknowledgement time-out") << command.ackTimeoutMsecs << 3000;
    QTest::newRow("command time-out on a high-latency link") << command.highLatencyAckTimeoutMsecs << 120000;
    QTest::newRow("command queue check interval") << command.checkIntervalMsecs << 500;
    // The limits are static members and belong to no timing object, so they are read from the
    // class.
    QTest::newRow("sends of a retryable command") << Vehicle::retryableCommandTryLimit << 3;
    QTest::newRow("message request wait after acceptance") << command.messageWaitMsecs << 1000;
    QTest::newRow("message interval repeat pause") << command.messageIntervalRepeatMsecs << 1000;

    QTest::newRow("FTP reply time-out") << FTPManager::Timing().replyTimeoutMsecs << 1000;
    QTest::newRow("FTP retries") << FTPManager::maxRetry << 3;

    const ParameterManager::Timing parameters;
    QTest::newRow("parameter initial list time-out") << parameters.initialListTimeoutMsecs << 5000;
    QTest::newRow("parameter wait time-out") << parameters.waitingParamTimeoutMsecs << 3000;
    QTest::newRow("parameter read silence time-out") << parameters.readSilenceTimeoutMsecs << 30000;
    QTest::newRow("parameter initial list repeats") << ParameterManager::maxInitialRequestListRetry << 4;
    QTest::newRow("parameter re-sends") << ParameterManager::maxRetries << 5;
}

void ProductionTimingsTest::defaultsAreTheProtocolValues()
{
    QFETCH(int, actual);
    QFETCH(int, expected);
    QCOMPARE(actual, expected);
}

TAV_REGISTER_TEST(ProductionTimingsTest)
#include "ProductionTimingsTest.moc"
