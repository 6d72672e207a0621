/*
 * Drives MessageIntervalConfigurator without a vehicle: the function handed to it records the
 * commands as "id:interval" strings in _sent, and _ack() plays the vehicle's acknowledgement by
 * calling the step that fits the current state. The tests request rates or a restore, acknowledge,
 * and compare what _takeSent() hands over with the exact order expected. One command is out at a
 * time, so the next new one has to be released by _ack(). init() builds a fresh configurator, so
 * no changed rates carry over between tests or data rows.
 */
#include "MessageIntervalConfigurator.h"

#include "TavTestRegistry.h"

#include <QStringList>
#include <QTest>

#include <memory>
#include <utility>

using State = MessageIntervalConfigurator::State;
using Rate = MessageIntervalConfigurator::Rate;

// QTest finds the type of a data column through the metatype system, so addColumn and QFETCH need
// this for State.
Q_DECLARE_METATYPE(State)

namespace {

// Message id and interval in microseconds: 10000 is 100 messages a second. Lists are sent from the
// back, so 83 goes out before 31. The two lists share no id, so a command shows which request it
// came from.
const QList<Rate> attitudeRates{{31, 10000}, {83, 10000}};
const QList<Rate> positionRates{{32, 10000}, {85, 10000}};

} // namespace

class MessageIntervalConfiguratorTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void requestsAndAcknowledgements_data();
    void requestsAndAcknowledgements();
    void restoreRequestAfterConfiguringPutsRatesBack();
    void acknowledgementWhileIdleChangesNothing();
    void missingAcknowledgementHoldsEverythingBack();
    void unacknowledgedCommandIsRepeatedBeforeMovingOn();

private:
    // What the vehicle does with an acknowledgement of command 511.
    void _ack();
    // Requests as the vehicle's PID-tuning modes make them.
    void _requestRates(const QList<Rate>& rates);
    void _requestRestore();
    // Empties the record as it returns it, so a comparison sees just the commands sent since the
    // last call.
    QStringList _takeSent() { return std::exchange(_sent, {}); }

    QStringList _sent;
    // Its callback writes to _sent; declared after it, the configurator is destroyed first.
    std::unique_ptr<MessageIntervalConfigurator> _configurator;
};

void MessageIntervalConfiguratorTest::init()
{
    _sent.clear();
    _configurator = std::make_unique<MessageIntervalConfigurator>([this](int messageId, int intervalUs) {
        _sent.append(QStringLiteral("%1:%2").arg(messageId).arg(intervalUs));
    });
}

void MessageIntervalConfiguratorTest::_ack()
{
    switch (_configurator->state()) {
    case State::RestoringDefaults:
        _configurator->_restoreNextDefault();
        break;
    case State::Configuring:
        _configurator->_nextDesiredRate();
        break;
    // Nothing is outstanding in Idle, so a stray acknowledgement ends here without a call to the
    // configurator.
    case State::Idle:
        break;
    }
}

void MessageIntervalConfiguratorTest::_requestRates(const QList<Rate>& rates)
{
    _configurator->requestRates(rates);
    _configurator->start();
}

void MessageIntervalConfiguratorTest::_requestRestore()
{
    _configurator->requestRestore();
    _configurator->start();
}

void MessageIntervalConfiguratorTest::requestsAndAcknowledgements_data()
{
    // Steps: "attitude" and "position" request those rates, "restore"
    // requests a restore, "ack" acknowledges the last command. Each step
    // lists the commands it sent, as "id:interval".
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<QStringList>>("sent");
    QTest::addColumn<State>("finalState");

    QTest::newRow("rates on an idle configurator need no restore")
        << QStringList{"attitude", "ack", "ack"}
        << QList<QStringList>{{"83:10000"}, {"31:10000"}, {}} << State::Idle;
    QTest::newRow("restore with nothing changed sends nothing") << QStringList{"restore"} << QList<QStringList>{{}}
                                                                << State::Idle;
    // 31 was changed last, so it is restored first. The "position" step itself sends 31:0, and the
    // new rates start when 83:0 is acknowledged.
    QTest::newRow("new rates restore the earlier ones first, newest first")
        << QStringList{"attitude", "ack", "ack", "position", "ack", "ack", "ack", "ack"}
        << QList<QStringList>{{"83:10000"}, {"31:10000"}, {}, {"31:0"}, {"83:0"}, {"85:10000"}, {"32:10000"}, {}}
        << State::Idle;
    // Just 83 had been sent when the new request came, so 83 alone is restored and 31:10000 is not
    // sent at all.
    QTest::newRow("new rates while configuring drop the rest of the current rates")
        << QStringList{"attitude", "position", "ack", "ack", "ack", "ack"}
        << QList<QStringList>{{"83:10000"}, {}, {"83:0"}, {"85:10000"}, {"32:10000"}, {}} << State::Idle;
    // 31:10000 is still unacknowledged when the restore is requested, yet it counts as changed and
    // is undone too.
    QTest::newRow("restore while configuring ends idle with everything restored")
        << QStringList{"attitude", "ack", "restore", "ack", "ack", "ack"}
        << QList<QStringList>{{"83:10000"}, {"31:10000"}, {}, {"31:0"}, {"83:0"}, {}} << State::Idle;
    QTest::newRow("requests while busy: only the last one counts")
        << QStringList{"attitude", "position", "restore", "ack", "ack"}
        << QList<QStringList>{{"83:10000"}, {}, {}, {"83:0"}, {}} << State::Idle;
    // The last acknowledgement releases 32:10000, which nobody acknowledges, so the row ends in
    // Configuring.
    QTest::newRow("newest rates request replaces a pending one")
        << QStringList{"attitude", "restore", "position", "ack", "ack", "ack"}
        << QList<QStringList>{{"83:10000"}, {}, {}, {"83:0"}, {"85:10000"}, {"32:10000"}} << State::Configuring;
}

void MessageIntervalConfiguratorTest::requestsAndAcknowledgements()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<QStringList>, sent);
    QFETCH(State, finalState);
    // The loop indexes both lists with the same i, so their lengths must agree.
    QCOMPARE(steps.count(), sent.count());

    for (int i = 0; i < steps.count(); ++i) {
        const QString& step = steps.at(i);
        if (step == QLatin1String("attitude")) {
            _requestRates(attitudeRates);
        } else if (step == QLatin1String("position")) {
            _requestRates(positionRates);
        } else if (step == QLatin1String("restore")) {
            _requestRestore();
        } else {
            _ack();
        }
        QVERIFY2(_takeSent() == sent.at(i), qPrintable(QStringLiteral("step %1 (%2)").arg(i).arg(step)));
    }
    QCOMPARE(_configurator->state(), finalState);
}

void MessageIntervalConfiguratorTest::restoreRequestAfterConfiguringPutsRatesBack()
{
    // An id listed twice is changed, and restored, twice.
    _requestRates({{31, 10000}, {83, 5000}, {31, 20000}});
    // The request itself sent 31:20000. Two acknowledgements release 83:5000 and 31:10000; the
    // third finds the list used up and ends in Idle.
    _ack();
    _ack();
    _ack();
    QCOMPARE(_takeSent(), (QStringList{"31:20000", "83:5000", "31:10000"}));
    QCOMPARE(_configurator->state(), State::Idle);

    _requestRestore();
    QCOMPARE(_configurator->state(), State::RestoringDefaults);
    _ack();
    _ack();
    _ack();
    QCOMPARE(_takeSent(), (QStringList{"31:0", "83:0", "31:0"}));
    QCOMPARE(_configurator->state(), State::Idle);

    // Nothing is left to restore.
    _requestRestore();
    QVERIFY(_takeSent().isEmpty());
}

void MessageIntervalConfiguratorTest::acknowledgementWhileIdleChangesNothing()
{
    _requestRates(attitudeRates);
    _ack();
    _ack();
    // Drops the two rate commands, so that the check below sees what the stray acknowledgement
    // sends.
    _takeSent();
    QCOMPARE(_configurator->state(), State::Idle);

    _ack();
    QVERIFY(_takeSent().isEmpty());
    QCOMPARE(_configurator->state(), State::Idle);

    // The changed ids survived the stray acknowledgement.
    _requestRestore();
    _ack();
    QCOMPARE(_takeSent(), (QStringList{"31:0", "83:0"}));
}

void MessageIntervalConfiguratorTest::missingAcknowledgementHoldsEverythingBack()
{
    _requestRates(attitudeRates);
    QCOMPARE(_takeSent(), QStringList{"83:10000"});

    // Without an acknowledgement the configurator stays busy: new requests
    // wait, nothing else is sent.
    _requestRates(positionRates);
    _requestRestore();
    _requestRates(attitudeRates);
    QVERIFY(_takeSent().isEmpty());
    QCOMPARE(_configurator->state(), State::Configuring);

    // Of the three waiting requests the last one, attitude, counts. Its restore undoes 83, the one
    // id sent so far, before 83 and 31 are set again.
    _ack();
    QCOMPARE(_takeSent(), QStringList{"83:0"});
    _ack();
    _ack();
    QCOMPARE(_takeSent(), (QStringList{"83:10000", "31:10000"}));
}

void MessageIntervalConfiguratorTest::unacknowledgedCommandIsRepeatedBeforeMovingOn()
{
    // With no command outstanding there is nothing to repeat, and false comes back.
    QVERIFY(!_configurator->repeatUnacknowledged());
    QVERIFY(_takeSent().isEmpty());

    _requestRates(attitudeRates);
    QCOMPARE(_takeSent(), QStringList{"83:10000"});
    // The same rate again, five times at most, then the owner moves on.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(_configurator->repeatUnacknowledged());
    }
    QVERIFY(!_configurator->repeatUnacknowledged());
    QCOMPARE(_takeSent(), (QStringList{"83:10000", "83:10000", "83:10000", "83:10000", "83:10000"}));

    // Using up the repeats does not end the wait: a late acknowledgement still leads on to the
    // next rate.
    _ack();
    QCOMPARE(_takeSent(), QStringList{"31:10000"});
    // Each command has repeats of its own.
    QVERIFY(_configurator->repeatUnacknowledged());
    QCOMPARE(_takeSent(), QStringList{"31:10000"});
    _ack();
    QCOMPARE(_configurator->state(), State::Idle);
    QVERIFY(!_configurator->repeatUnacknowledged());

    // A restore repeats its own command, not an earlier rate.
    _requestRestore();
    // 31 was the last id changed, so the restore begins with it.
    QCOMPARE(_takeSent(), QStringList{"31:0"});
    QVERIFY(_configurator->repeatUnacknowledged());
    QCOMPARE(_takeSent(), QStringList{"31:0"});
}

TAV_REGISTER_TEST(MessageIntervalConfiguratorTest)
#include "MessageIntervalConfiguratorTest.moc"
