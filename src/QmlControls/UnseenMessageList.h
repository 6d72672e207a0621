#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

// The messages of the main window's dialog that the user has not dismissed
// yet, oldest first: a message coming while others are unseen joins them
// rather than taking their place, so that a failure followed by the failures
// it led to is still there to read. A peer can raise messages faster than
// anyone dismisses them, so the list is bounded: it keeps the oldest ones,
// which tell how a chain of failures began, and always the newest, which
// tells where it stands; the ones that fall between are only counted. A
// message equal to the newest adds nothing. GUI thread.
class UnseenMessageList : public QObject
{
    Q_OBJECT
    // Each entry a map with "title" and "text"; the newest last.
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    // Messages that came between the listed ones and the newest.
    Q_PROPERTY(int omittedCount READ omittedCount NOTIFY omittedCountChanged)

public:
    explicit UnseenMessageList(QObject* parent = nullptr);

    QVariantList messages() const;
    int omittedCount() const { return _omittedCount; }

    Q_INVOKABLE void append(const QString& title, const QString& text);
    // The user dismissed them.
    Q_INVOKABLE void clear();

    // Enough for the messages one failed operation and its consequences
    // raise; more would not fit the dialog.
    static constexpr int maxListed = 10;

signals:
    void messagesChanged();
    void omittedCountChanged(int omittedCount);

private:
    struct Message {
        QString title;
        QString text;
    };

    void _setOmittedCount(int omittedCount);

    QList<Message> _messages;
    int _omittedCount = 0;
};
