/*
 * Checks the list model of logs and its entries: the state a new entry starts in, which rows and
 * roles lead to an entry, and how the model announces and deletes what it holds. Entries are
 * handed over with append(), and clear() disposes of them.
 */
#include "TavLogModel.h"

#include "TavLogEntry.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

class TavLogModelTest : public QObject
{
    Q_OBJECT

private slots:
    void newEntryIsPending();
    void reachesEntriesOnlyInRange_data();
    void reachesEntriesOnlyInRange();
    void clearDeletesEntries();
};

void TavLogModelTest::newEntryIsPending()
{
    TavLogEntry entry(4);
    QCOMPARE(entry.id(), 4u);
    QVERIFY(!entry.time().isValid());
    QCOMPARE(entry.size(), 0u);
    QVERIFY(!entry.received());
    QVERIFY(!entry.selected());
    QCOMPARE(entry.status(), QStringLiteral("Pending"));

    // Every write is announced, so a list that re-selects an entry redraws.
    QSignalSpy selected(&entry, &TavLogEntry::selectedChanged);
    // The entry is already unselected, so this write changes nothing and must still emit the
    // signal.
    entry.setSelected(false);
    QCOMPARE(selected.count(), 1);
}

void TavLogModelTest::reachesEntriesOnlyInRange_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("found");

    QTest::newRow("first") << 0 << TavLogModel::logEntryRole << true;
    QTest::newRow("last") << 1 << TavLogModel::logEntryRole << true;
    QTest::newRow("past the end") << 2 << TavLogModel::logEntryRole << false;
    QTest::newRow("negative") << -1 << TavLogModel::logEntryRole << false;
    QTest::newRow("other role") << 0 << int(Qt::DisplayRole) << false;
}

void TavLogModelTest::reachesEntriesOnlyInRange()
{
    QFETCH(int, row);
    QFETCH(int, role);
    QFETCH(bool, found);

    TavLogModel model;
    QSignalSpy count(&model, &TavLogModel::countChanged);
    // The model takes over the entries, so the test does not delete them. Each append announces a
    // new count.
    model.append(new TavLogEntry(0));
    model.append(new TavLogEntry(1));
    QCOMPARE(count.count(), 2);
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.roleNames().value(TavLogModel::logEntryRole), QByteArray("logEntry"));

    const QVariant value = model.data(model.index(row, 0), role);
    QCOMPARE(value.isValid(), found);
    // get() knows no roles: in the row for another role it would find entry 0 although data() must
    // not.
    if (role == TavLogModel::logEntryRole) {
        QCOMPARE(model.get(row) != nullptr, found);
        if (found) QCOMPARE(value.value<TavLogEntry*>(), model.get(row));
    }
}

void TavLogModelTest::clearDeletesEntries()
{
    TavLogModel model;
    QSignalSpy count(&model, &TavLogModel::countChanged);
    // Clearing an empty model changes no count, so it must stay silent.
    model.clear();
    QCOMPARE(count.count(), 0);

    // The QPointer turns null when the entry is deleted, without keeping it alive.
    QPointer<TavLogEntry> entry = new TavLogEntry(0);
    model.append(entry);
    model.clear();
    QCOMPARE(count.count(), 2);
    QCOMPARE(model.count(), 0);
    QVERIFY(!model.get(0));
    // Waiting runs the event loop, so a deletion that is put off until then passes too.
    QTRY_VERIFY_WITH_TIMEOUT(entry.isNull(), TavTestWaits::arrivalMs);
}

TAV_REGISTER_TEST(TavLogModelTest)
#include "TavLogModelTest.moc"
