/*
 * Passes tasks from the queueing threads to one loop under a lock that is dropped before each task
 * runs, so a task may enqueue another.
 */
#include "GstVideoReceiverWorker.h"

#include <QMutexLocker>

void GstVideoReceiverWorker::enqueue(Task task)
{
    QMutexLocker locker(&_queueLock);
    _tasks.push_back(std::move(task));
    _taskAvailable.wakeOne();
}

void GstVideoReceiverWorker::release()
{
    if (isCurrentThread()) {
        _quit = true;
        connect(this, &QThread::finished, this, &QObject::deleteLater);
        return;
    }
    // Queued as a task, the flag is touched by the worker's thread alone.
    enqueue([this] { _quit = true; });
    wait();
    delete this;
}

void GstVideoReceiverWorker::run()
{
    while (!_quit) {
        Task task;
        {
            QMutexLocker locker(&_queueLock);
            while (_tasks.empty()) {
                _taskAvailable.wait(&_queueLock);
            }
            task = std::move(_tasks.front());
            _tasks.pop_front();
        }
        task();
    }
}
