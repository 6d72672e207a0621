#pragma once

#include <QJSValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

// The questions of the main window's dialog, one on screen at a time. A
// question on screen keeps its title, text and action until it is
// answered: "确定" does what the pilot read. A question asked meanwhile
// waits, in the order asked; a later one of the same title takes the place
// of the one waiting, so the queue holds at most one of each and a peer
// that raises the same question again and again cannot grow it. A question
// may be about an object (the vehicle it acts on): if that object is gone
// before the question's turn comes, the question is dropped and that is
// told. GUI thread.
class QuestionQueue : public QObject
{
    Q_OBJECT
    // A question is on screen, waiting for its answer.
    Q_PROPERTY(bool asking READ asking NOTIFY questionChanged)
    Q_PROPERTY(QString title READ title NOTIFY questionChanged)
    Q_PROPERTY(QString text READ text NOTIFY questionChanged)

public:
    explicit QuestionQueue(QObject* parent = nullptr);

    bool asking() const { return _asking; }
    QString title() const { return _shown.title; }
    QString text() const { return _shown.text; }

    // True when the question went on screen at once, false when it waits.
    Q_INVOKABLE bool ask(const QString& title, const QString& text, const QJSValue& action, QObject* about);
    // Ends the question on screen; its action when it was accepted, else
    // undefined. The next question waits for showNext().
    Q_INVOKABLE QJSValue answer(bool accepted);
    // Puts the next waiting question on screen; false when none waits or
    // one is on screen already.
    Q_INVOKABLE bool showNext();

signals:
    void questionChanged();
    // The title of a waiting question whose object went before its turn.
    void dropped(const QString& question);

private:
    struct Question {
        QString title;
        QString text;
        QJSValue action;
        QPointer<QObject> about;
        bool aboutSomething = false;
    };

    void _show(const Question& question);

    Question _shown;
    bool _asking = false;
    QList<Question> _waiting;
};
