#include "GstVideoReceiverWorker.h"

#include <QMutexLocker>

void GstVideoReceiverWorker::enqueue(Task task)
{
    QMutexLocker locker(&_queueLock);
    _tasks.push_back(std::move(task));
    _taskAvailable.wakeOne();
}

void GstVideoReceiverWorker::quit()
{
    if (isCurrentThread()) {
        // A task cannot wait for the thread it runs on: the loop ends once
        // this task returns.
        _quit = true;
        return;
    }
    enqueue([this] { _quit = true; });
    wait();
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
