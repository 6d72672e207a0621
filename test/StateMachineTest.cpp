/*
 * Drives a three-state machine by hand and checks which states it enters, in what order, and how
 * often it reports its end. The base class reaches each state through a table of static functions,
 * and every one of them writes down the index current at that moment. The middle state advances
 * from within its own entry, so a single call from a test can pass through two states.
 */
#include "StateMachine.h"

#include "TavTestRegistry.h"

#include <QList>
#include <QTest>

namespace {

// Three states that record their entry; the second finishes at once, as a
// state without a request does, so that it advances from within advance.
class RecordingMachine : public StateMachine
{
public:
    int stateCount() const override { return _stateCount; }
    const StateFn* stateTable() const override { return _states; }
    void allStatesDone() override { ++allStatesDoneCalls; }

    QList<int> entered;
    int allStatesDoneCalls = 0;

private:
    static constexpr int _stateCount = 3;

    static void _enter(StateMachine* machine)
    {
        // The table holds plain function pointers with no this, so the machine comes in as an
        // argument; the cast holds because only RecordingMachine hands out this table.
        auto* self = static_cast<RecordingMachine*>(machine);
        self->entered.append(self->stateIndex());
    }
    static void _enterAndFinish(StateMachine* machine)
    {
        // Recording comes first because advance enters state 2 before it returns; the other way
        // round the list would read 0, 2, 2.
        _enter(machine);
        machine->advance();
    }

    static const StateFn _states[_stateCount];
};

const StateMachine::StateFn RecordingMachine::_states[RecordingMachine::_stateCount] = {
    _enter, _enterAndFinish, _enter};

} // namespace

class StateMachineTest : public QObject
{
    Q_OBJECT

private slots:
    void startEntersTheFirstState();
    void advanceRunsEachStateInTurn();
    void leavingTheLastStateEndsTheMachineOnce();
    void advanceWhileInactiveChangesNothing();
    void startAgainGoesOnFromTheCurrentState();
    void startAfterTheEndEntersNoState();
};

void StateMachineTest::startEntersTheFirstState()
{
    RecordingMachine machine;
    QVERIFY(!machine.active());
    QCOMPARE(machine.stateIndex(), -1);

    machine.start();

    QVERIFY(machine.active());
    QCOMPARE(machine.stateIndex(), 0);
    QCOMPARE(machine.entered, QList<int>{0});
}

void StateMachineTest::advanceRunsEachStateInTurn()
{
    RecordingMachine machine;
    machine.start();

    // State 1 advances by itself into state 2.
    machine.advance();

    QCOMPARE(machine.entered, (QList<int>{0, 1, 2}));
    QCOMPARE(machine.stateIndex(), 2);
    QVERIFY(machine.active());
    QCOMPARE(machine.allStatesDoneCalls, 0);
}

void StateMachineTest::leavingTheLastStateEndsTheMachineOnce()
{
    RecordingMachine machine;
    machine.start();
    machine.advance();

    machine.advance();

    QVERIFY(!machine.active());
    // Leaving state 2 puts the index at 3, one past the last table entry.
    QCOMPARE(machine.stateIndex(), machine.stateCount());
    QCOMPARE(machine.allStatesDoneCalls, 1);

    machine.advance();
    QCOMPARE(machine.allStatesDoneCalls, 1);
    QCOMPARE(machine.stateIndex(), machine.stateCount());
}

void StateMachineTest::advanceWhileInactiveChangesNothing()
{
    RecordingMachine machine;

    machine.advance();

    QCOMPARE(machine.stateIndex(), -1);
    QVERIFY(machine.entered.isEmpty());
    QCOMPARE(machine.allStatesDoneCalls, 0);
}

void StateMachineTest::startAgainGoesOnFromTheCurrentState()
{
    RecordingMachine machine;
    machine.start();

    // A second start acts like advance: it leaves state 0 for state 1, which moves itself on to
    // state 2.
    machine.start();

    QCOMPARE(machine.entered, (QList<int>{0, 1, 2}));
    QCOMPARE(machine.stateIndex(), 2);
}

void StateMachineTest::startAfterTheEndEntersNoState()
{
    RecordingMachine machine;
    machine.start();
    machine.advance();
    machine.advance();

    machine.start();

    QCOMPARE(machine.entered, (QList<int>{0, 1, 2}));
    QVERIFY(!machine.active());
}

#include "StateMachineTest.moc"

TAV_REGISTER_TEST(StateMachineTest)
