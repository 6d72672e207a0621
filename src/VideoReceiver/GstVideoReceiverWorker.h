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
    // Ends the thread after the tasks queued so far and frees the worker;
    // tasks queued later are discarded unrun. From another thread it waits
    // for the end. From a task on the worker itself, which cannot wait for
    // its own thread, the thread ends when that task returns and the
    // worker is freed on its owner's thread once it has.
    void release();

protected:
    void run() override;

private:
    QWaitCondition _taskAvailable;
    QMutex _queueLock;
    std::deque<Task> _tasks;
    bool _quit = false;
};
