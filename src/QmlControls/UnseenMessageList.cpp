/*
 * Keeps the unseen messages within maxListed by giving up the last listed one for each newcomer
 * once the list is full. append and clear change the list and the count together and announce each
 * through its own signal.
 */
#include "UnseenMessageList.h"

#include "TavLoggingCategory.h"

#include <QVariantMap>

TAV_LOGGING_CATEGORY(UnseenMessageListLog, "UnseenMessageListLog")

UnseenMessageList::UnseenMessageList(QObject* parent)
    : QObject(parent)
{
}

QVariantList UnseenMessageList::messages() const
{
    QVariantList messages;
    for (const Message& message : _messages) {
        messages.append(QVariantMap{{QStringLiteral("title"), message.title}, {QStringLiteral("text"), message.text}});
    }
    return messages;
}

void UnseenMessageList::append(const QString& title, const QString& text)
{
    // Only the newest is compared: A, A lists one entry, but A, B, A lists three.
    if (!_messages.isEmpty() && _messages.last().title == title && _messages.last().text == text) {
        return;
    }
    // With ten listed, an eleventh takes the tenth's place and the count becomes 1; the first nine
    // stay until clear.
    if (_messages.count() == maxListed) {
        // The newest so far falls between the oldest and the new newest.
        const Message omitted = _messages.takeLast();
        // Warns once per overflow; the next warning needs a clear first, which sets the count back
        // to 0.
        if (_omittedCount == 0) {
            qCWarning(UnseenMessageListLog) << "More than" << maxListed
                                            << "unseen messages, the dialog lists no more; first not listed:"
                                            << omitted.title << omitted.text;
        }
        _setOmittedCount(_omittedCount + 1);
    }
    _messages.append({title, text});
    emit messagesChanged();
}

void UnseenMessageList::clear()
{
    _setOmittedCount(0);
    if (_messages.isEmpty()) {
        return;
    }
    _messages.clear();
    emit messagesChanged();
}

void UnseenMessageList::_setOmittedCount(int omittedCount)
{
    if (omittedCount == _omittedCount) {
        return;
    }
    _omittedCount = omittedCount;
    emit omittedCountChanged(omittedCount);
}
