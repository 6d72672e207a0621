/*
 * Shows one question at a time and queues the rest. answer() hands the accepted action back
 * without calling it and leaves the screen empty until showNext() takes the first waiting question
 * whose object still exists.
 */
#include "QuestionQueue.h"

#include "TavLoggingCategory.h"

TAV_LOGGING_CATEGORY(QuestionQueueLog, "QuestionQueueLog")

QuestionQueue::QuestionQueue(QObject* parent)
    : QObject(parent)
{
}

bool QuestionQueue::ask(const QString& title, const QString& text, const QJSValue& action, QObject* about)
{
    // The flag remembers that there was an object: once it is destroyed, the QPointer is null,
    // just as if none had been given.
    const Question question{title, text, action, about, about != nullptr};
    // Between answer() and showNext() nothing is on screen, yet a new question must not overtake
    // those waiting.
    if (!_asking && _waiting.isEmpty()) {
        _show(question);
        return true;
    }
    for (int i = 0; i < _waiting.count(); ++i) {
        // The later question joins the end: A asked again turns A, B into B, A.
        if (_waiting[i].title == title) {
            qCDebug(QuestionQueueLog) << "Waiting question replaced by a later one:" << title;
            _waiting.removeAt(i);
            break;
        }
    }
    qCDebug(QuestionQueueLog) << "Question waits for the one on screen:" << title << "behind" << _shown.title;
    _waiting.append(question);
    return false;
}

QJSValue QuestionQueue::answer(bool accepted)
{
    if (!_asking) {
        return QJSValue();
    }
    const QJSValue action = accepted ? _shown.action : QJSValue();
    _shown = Question();
    _asking = false;
    emit questionChanged();
    return action;
}

bool QuestionQueue::showNext()
{
    while (!_asking && !_waiting.isEmpty()) {
        const Question next = _waiting.takeFirst();
        if (next.aboutSomething && !next.about) {
            qCDebug(QuestionQueueLog) << "Waiting question dropped, its object is gone:" << next.title;
            emit dropped(next.title);
            continue;
        }
        _show(next);
        return true;
    }
    return false;
}

void QuestionQueue::_show(const Question& question)
{
    _shown = question;
    _asking = true;
    emit questionChanged();
}
