#pragma once

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <deque>
#include <functional>

// The task thread of one receiver: runs queued tasks one at a time, in order.
class GstVideoReceiverWorker : public QThread
{
public:
    using Task = std::function<void()>;

    void enqueue(Task task);
    bool isCurrentThread() const { return QThread::currentThread() == this; }
    // Runs the tasks queued so far, then ends the thread and waits for it;
    // tasks queued later are discarded unrun.
    void quit();

protected:
    void run() override;

private:
    QWaitCondition _taskAvailable;
    QMutex _queueLock;
    std::deque<Task> _tasks;
    bool _quit = false;
};
