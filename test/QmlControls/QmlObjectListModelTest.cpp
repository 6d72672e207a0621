/*
 * Checks the object list model through its public calls and through the signals that a view or a
 * QML binding would receive. Each test builds its own model, fills it with plain objects,
 * DirtyItem entries or a null, and compares the model's answers with what the signal spies
 * recorded. A spy records from the moment it is created, so where it stands among the setup lines
 * decides which signals count. The dirty state is followed both ways: from a child up to the
 * model, and from the model down to its children.
 */
#include "QmlObjectListModel.h"
#include "TavTestRegistry.h"
#include "TavTestWaits.h"

#include <QPointer>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

namespace {

// A list entry that reports its own dirty state, like plan items do.
class DirtyItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool dirty READ dirty WRITE setDirty NOTIFY dirtyChanged)

public:
    bool dirty() const { return _dirty; }
    void setDirty(bool dirty)
    {
        // Setting the value already held emits nothing, so each signal seen in the tests stands
        // for a real change.
        if (dirty == _dirty) {
            return;
        }
        // Stored before the signal goes out, so a slot that reads dirty() back already sees the
        // new value.
        _dirty = dirty;
        emit dirtyChanged(dirty);
    }

signals:
    void dirtyChanged(bool dirty);

private:
    bool _dirty = false;
};

} // namespace

class QmlObjectListModelTest : public QObject
{
    Q_OBJECT

private slots:
    void insertAnnouncesRowCountAndFirstDirty();
    void insertKeepsObjectsNativeOwned();
    void nullEntryHasNullObjectRole();
    void childDirtySignalIsPassedOnEveryTime();
    void clearingDirtyClearsChildren();
    void removeAtKeepsObjectAndDisconnects();
    void clearEmitsCountOnlyOutsideResetBracket();
    void resetBracketWarnsOnMisuse();
    void getAnswersNullOutOfRange_data();
    void getAnswersNullOutOfRange();
    void insertListKeepsOrder();
    void deleteAllAndClearDeletesLater();
    void setDataReplacesOnlyObjectRole();
};

void QmlObjectListModelTest::insertAnnouncesRowCountAndFirstDirty()
{
    QmlObjectListModel model;
    QObject first;
    QObject second;
    QSignalSpy countSpy(&model, &QmlObjectListModel::countChanged);
    QSignalSpy dirtySpy(&model, &QmlObjectListModel::dirtyChanged);
    QSignalSpy rowsSpy(&model, &QAbstractItemModel::rowsInserted);

    model.insert(0, &first);
    QCOMPARE(model.count(), 1);
    QCOMPARE(rowsSpy.count(), 1);
    // Argument 0 of rowsInserted is the parent index, argument 1 the first new row and argument 2
    // the last.
    QCOMPARE(rowsSpy.at(0).at(1).toInt(), 0);
    // takeFirst() also removes the record, so the same call after the append below reads the new
    // signal and not this one.
    QCOMPARE(countSpy.takeFirst().at(0).toInt(), 1);
    QCOMPARE(dirtySpy.count(), 1);
    QCOMPARE(dirtySpy.takeFirst().at(0).toBool(), true);

    model.append(&second);
    QCOMPARE(countSpy.takeFirst().at(0).toInt(), 2);
    // The spy was emptied above, so zero means that an insert into a model already dirty is not
    // reported again.
    QCOMPARE(dirtySpy.count(), 0);
    QCOMPARE(model.get(1), &second);
}

void QmlObjectListModelTest::insertKeepsObjectsNativeOwned()
{
    QmlObjectListModel model;
    QObject object;
    model.append(&object);
    // A parentless object that an invokable method hands to QML can otherwise pass to the
    // JavaScript engine, which may delete it during garbage collection.
    QCOMPARE(QQmlEngine::objectOwnership(&object), QQmlEngine::CppOwnership);
}

void QmlObjectListModelTest::nullEntryHasNullObjectRole()
{
    QmlObjectListModel model;
    model.append(static_cast<QObject*>(nullptr));
    // A null entry is a row like others: it counts, its object role is null and its text role is
    // empty.
    QCOMPARE(model.count(), 1);
    QCOMPARE(model.data(model.index(0), QmlObjectListModel::ObjectRole).value<QObject*>(), nullptr);
    QCOMPARE(model.data(model.index(0), QmlObjectListModel::TextRole).toString(), QString());
    QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
}

void QmlObjectListModelTest::childDirtySignalIsPassedOnEveryTime()
{
    QmlObjectListModel model;
    DirtyItem first;
    DirtyItem second;
    model.append(&first);
    model.append(&second);
    // Appending left the model dirty, so it is cleaned here to make the first child's change
    // visible as a change of the model.
    model.setDirty(false);

    QSignalSpy dirtySpy(&model, &QmlObjectListModel::dirtyChanged);
    first.setDirty(true);
    QVERIFY(model.dirty());
    QCOMPARE(dirtySpy.count(), 1);
    QCOMPARE(dirtySpy.at(0).at(0).toBool(), true);

    // Nothing changes for the model, but it still passes the signal on.
    second.setDirty(true);
    QCOMPARE(dirtySpy.count(), 2);
    QCOMPARE(dirtySpy.at(1).at(0).toBool(), true);
}

void QmlObjectListModelTest::clearingDirtyClearsChildren()
{
    QmlObjectListModel model;
    DirtyItem first;
    DirtyItem second;
    // Has no dirty property and sits between the two items, so the clearing must get past it to
    // reach the second one.
    QObject plain;
    model.append(&first);
    model.append(&plain);
    model.append(&second);
    first.setDirty(true);
    second.setDirty(true);

    // Created after the children turned dirty, so their reports of true are not in the count.
    QSignalSpy dirtySpy(&model, &QmlObjectListModel::dirtyChanged);
    model.setDirty(false);
    QVERIFY(!first.dirty());
    QVERIFY(!second.dirty());
    // One report per child that changed, then the model's own.
    QCOMPARE(dirtySpy.count(), 3);
    // qAsConst keeps the loop from detaching the spy's list. No report may carry true, not even
    // while one child is clean and the other still dirty.
    for (const QList<QVariant>& arguments : qAsConst(dirtySpy)) {
        QCOMPARE(arguments.at(0).toBool(), false);
    }
}

void QmlObjectListModelTest::removeAtKeepsObjectAndDisconnects()
{
    QmlObjectListModel model;
    // Lives on the heap so that the guard, which turns null on deletion, can tell whether
    // removeAt() deleted it.
    auto* item = new DirtyItem;
    QPointer<DirtyItem> guard(item);
    model.append(item);
    model.setDirty(false);

    QSignalSpy countSpy(&model, &QmlObjectListModel::countChanged);
    QCOMPARE(model.removeAt(0), item);
    QCOMPARE(countSpy.takeFirst().at(0).toInt(), 0);
    // Taking an entry out is a change of the list itself, so it makes the model dirty although the
    // item stayed clean.
    QVERIFY(model.dirty());
    QVERIFY(guard);

    // Cleaned again so that a connection left over from the removed item would show up in the new
    // spy.
    model.setDirty(false);
    QSignalSpy dirtySpy(&model, &QmlObjectListModel::dirtyChanged);
    item->setDirty(true);
    QCOMPARE(dirtySpy.count(), 0);
    // After removeAt() the item belongs to the caller.
    delete item;
}

void QmlObjectListModelTest::clearEmitsCountOnlyOutsideResetBracket()
{
    QmlObjectListModel model;
    QObject object;
    model.append(&object);

    QSignalSpy countSpy(&model, &QmlObjectListModel::countChanged);
    QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
    // Inside the bracket, clear() neither reports the count nor resets on its own: the views get
    // the single reset of the bracket, and endReset() adds no count report either.
    model.beginReset();
    model.clear();
    model.endReset();
    QCOMPARE(countSpy.count(), 0);
    QCOMPARE(resetSpy.count(), 1);

    model.append(&object);
    // Drops the report of the append, so the one counted below comes from clear().
    countSpy.clear();
    model.clear();
    QCOMPARE(countSpy.count(), 1);
    QCOMPARE(countSpy.at(0).at(0).toInt(), 0);
    QCOMPARE(model.count(), 0);
}

void QmlObjectListModelTest::resetBracketWarnsOnMisuse()
{
    // Every reset that begins also ends, so views never see one left open.
    QmlObjectListModel model;
    QSignalSpy aboutSpy(&model, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);

    // Has to come before the call that warns. The test also fails if this exact message never
    // arrives, so the warning itself is checked too.
    QTest::ignoreMessage(QtWarningMsg, "QmlObjectListModel::beginReset already set");
    model.beginReset();
    model.beginReset();
    // The second begin opens no nested reset, so a single end is enough to close the bracket.
    QCOMPARE(aboutSpy.count(), 1);
    model.endReset();
    QCOMPARE(resetSpy.count(), 1);

    QTest::ignoreMessage(QtWarningMsg, "QmlObjectListModel::endReset begin not set");
    model.endReset();
    QCOMPARE(aboutSpy.count(), 1);
    QCOMPARE(resetSpy.count(), 1);

    // The bracket still works after the misuse.
    model.beginReset();
    model.endReset();
    QCOMPARE(aboutSpy.count(), 2);
    QCOMPARE(resetSpy.count(), 2);
}

void QmlObjectListModelTest::getAnswersNullOutOfRange_data()
{
    QTest::addColumn<int>("index");
    // With one object in the model only index 0 is valid; -1 and 1 are its nearest neighbours on
    // either side.
    QTest::newRow("minus one") << -1;
    QTest::newRow("count") << 1;
}

void QmlObjectListModelTest::getAnswersNullOutOfRange()
{
    QFETCH(int, index);
    QmlObjectListModel model;
    QObject object;
    model.append(&object);
    QCOMPARE(model.get(index), nullptr);
}

void QmlObjectListModelTest::insertListKeepsOrder()
{
    QmlObjectListModel model;
    QObject a, b, c, d;
    model.append(&a);
    model.append(&d);
    QSignalSpy rowsSpy(&model, &QAbstractItemModel::rowsInserted);
    // The list goes in between a and d as one block: one signal for rows 1 to 2, the last row
    // being 1 + 2 - 1, and d moves from row 1 to row 3.
    model.insert(1, QList<QObject*>{&b, &c});
    QCOMPARE(rowsSpy.count(), 1);
    QCOMPARE(rowsSpy.at(0).at(1).toInt(), 1);
    QCOMPARE(rowsSpy.at(0).at(2).toInt(), 2);
    QCOMPARE(model.get(0), &a);
    QCOMPARE(model.get(1), &b);
    QCOMPARE(model.get(2), &c);
    QCOMPARE(model.get(3), &d);
}

void QmlObjectListModelTest::deleteAllAndClearDeletesLater()
{
    QmlObjectListModel model;
    QPointer<QObject> first(new QObject);
    QPointer<QObject> second(new QObject);
    model.append(first.data());
    model.append(second.data());

    model.deleteAllAndClear();
    QCOMPARE(model.count(), 0);
    // Both objects outlive the call, because deleteLater() only takes effect once control is back
    // in the event loop.
    QVERIFY(first && second);
    // The macro runs the event loop while it waits, which lets the deferred deletions happen.
    QTRY_VERIFY_WITH_TIMEOUT(!first && !second, TavTestWaits::arrivalMs);
}

void QmlObjectListModelTest::setDataReplacesOnlyObjectRole()
{
    QmlObjectListModel model;
    QObject original;
    QObject replacement;
    model.append(&original);

    // Same index and value as the next call, so the role alone decides that this one is refused.
    QVERIFY(!model.setData(model.index(0), QVariant::fromValue<QObject*>(&replacement), QmlObjectListModel::TextRole));
    QVERIFY(model.setData(model.index(0), QVariant::fromValue<QObject*>(&replacement), QmlObjectListModel::ObjectRole));
    QCOMPARE(model.get(0), &replacement);
}

TAV_REGISTER_TEST(QmlObjectListModelTest)
#include "QmlObjectListModelTest.moc"
