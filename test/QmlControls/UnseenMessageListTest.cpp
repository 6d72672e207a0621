/*
 * Checks the list behind the message dialog: what it keeps of the messages raised, how many it
 * leaves out and what dismissing them does. Table rows pair a sequence of raised messages with the
 * expected list and omitted count. Most rows are built with the helpers below, whose maps have the
 * same shape as the entries the list returns, so whole lists can be compared.
 */
#include "UnseenMessageList.h"

#include "TavTestRegistry.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The two keys must match those in the entries of UnseenMessageList::messages(), because the maps
// are compared as a whole.
QVariantMap message(const QString& title, const QString& text)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("text"), text}};
}

// Messages "first" to "first + count - 1", all under one title.
QVariantList numbered(int first, int count)
{
    QVariantList messages;
    for (int number = first; number < first + count; ++number) {
        messages.append(message(QStringLiteral("Orvane"), QStringLiteral("message %1").arg(number)));
    }
    return messages;
}

} // namespace

// What the message dialog lists of the messages raised while the user has
// not dismissed it.
class UnseenMessageListTest : public QObject
{
    Q_OBJECT

private slots:
    void listsMessagesInOrder_data();
    void listsMessagesInOrder();
    void dismissedMessagesAreNotListedAgain();
};

void UnseenMessageListTest::listsMessagesInOrder_data()
{
    // The rows are written in terms of the limit, so they hold when it changes.
    constexpr int max = UnseenMessageList::maxListed;
    const QVariantMap a = message(QStringLiteral("Orvane"), QStringLiteral("Mission transfer failed."));
    const QVariantMap b = message(QStringLiteral("Orvane"), QStringLiteral("GeoFence transfer failed."));
    const QVariantMap aOtherTitle = message(QStringLiteral("飞控消息"), QStringLiteral("Mission transfer failed."));

    QTest::addColumn<QVariantList>("raised");
    QTest::addColumn<QVariantList>("listed");
    QTest::addColumn<int>("omitted");

    QTest::newRow("one") << QVariantList{a} << QVariantList{a} << 0;
    QTest::newRow("each in the order raised") << QVariantList{b, a} << QVariantList{b, a} << 0;
    // Only a repeat that directly follows its equal is dropped, and it does not count as omitted.
    QTest::newRow("repeat of the newest adds nothing") << QVariantList{a, b, b} << QVariantList{a, b} << 0;
    QTest::newRow("repeat of an older one is listed again") << QVariantList{a, b, a} << QVariantList{a, b, a} << 0;
    // Title and text both take part in the comparison, so an equal text alone does not make a
    // repeat.
    QTest::newRow("same text under another title") << QVariantList{a, aOtherTitle} << QVariantList{a, aOtherTitle}
                                                   << 0;
    QTest::newRow("as many as are listed") << numbered(1, max) << numbered(1, max) << 0;
    // A peer's flood: how it began and where it stands are kept.
    QTest::newRow("more: oldest and newest kept") << numbered(1, max + 3)
                                                  << numbered(1, max - 1) + numbered(max + 3, 1) << 3;
    // A repeat is recognised in a full list too: number max + 1 comes twice, yet only number max
    // counts as omitted.
    QTest::newRow("more, then a repeat of the newest") << numbered(1, max + 1) + numbered(max + 1, 1)
                                                       << numbered(1, max - 1) + numbered(max + 1, 1) << 1;
}

void UnseenMessageListTest::listsMessagesInOrder()
{
    QFETCH(QVariantList, raised);
    QFETCH(QVariantList, listed);
    QFETCH(int, omitted);
    UnseenMessageList list;
    // The messages are raised one at a time, as the result depends on what was the newest at each
    // step.
    for (const QVariant& entry : raised) {
        const QVariantMap raisedMessage = entry.toMap();
        list.append(raisedMessage.value(QStringLiteral("title")).toString(),
                    raisedMessage.value(QStringLiteral("text")).toString());
    }
    QCOMPARE(list.messages(), listed);
    QCOMPARE(list.omittedCount(), omitted);
}

// Dismissed, the messages leave the dialog, and the next one starts a new
// list: equal to the last dismissed one or not, it is shown.
void UnseenMessageListTest::dismissedMessagesAreNotListedAgain()
{
    UnseenMessageList list;
    // One more than the list holds, so the omitted count is 1 before the clearing and has a change
    // to signal.
    const QVariantList raised = numbered(1, UnseenMessageList::maxListed + 1);
    for (const QVariant& entry : raised) {
        list.append(QStringLiteral("Orvane"), entry.toMap().value(QStringLiteral("text")).toString());
    }
    // The spies start after the filling, so they count only the signals from clear(), one for each
    // property.
    QSignalSpy messagesChanged(&list, &UnseenMessageList::messagesChanged);
    QSignalSpy omittedChanged(&list, &UnseenMessageList::omittedCountChanged);

    list.clear();
    QCOMPARE(list.messages(), QVariantList());
    QCOMPARE(list.omittedCount(), 0);
    QCOMPARE(messagesChanged.count(), 1);
    QCOMPARE(omittedChanged.count(), 1);

    // The same message that was newest before the clearing. It would be dropped as a repeat if the
    // list still remembered it.
    list.append(QStringLiteral("Orvane"), raised.last().toMap().value(QStringLiteral("text")).toString());
    QCOMPARE(list.messages(), QVariantList{raised.last()});
    QCOMPARE(list.omittedCount(), 0);
}

TAV_REGISTER_TEST(UnseenMessageListTest)
#include "UnseenMessageListTest.moc"
