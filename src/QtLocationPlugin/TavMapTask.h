#pragma once

#include <QObject>
#include <QString>

// One unit of work for the tile-cache worker. Created without parent in the
// caller's thread; once queued the worker owns it and deletes it after it ran.
class TavMapTask : public QObject
{
    Q_OBJECT

public:
    // The numbers travel in error signals: keep them.
    enum TaskType {
        TaskInit,
        TaskTestInternet,
        TaskSaveTile,
        TaskFetchTile,
        TaskFetchTileSets,
        TaskCreateTileSet,
        TaskGetTileDownloadList,
        TaskUpdateTileDownloadState,
        TaskDeleteTileSet,
        TaskRenameTileSet,
        TaskPruneCache,
        TaskReset,
        TaskExport,
        TaskImport,
        TaskCountTileDownloadList,
        TaskResumeTileSet,
    };
    Q_ENUM(TaskType)

    explicit TavMapTask(TaskType type)
        : _type(type)
    {
    }

    virtual TaskType type() const { return _type; }

    void setError(const QString& errorString) { emit error(_type, errorString); }

signals:
    void error(TavMapTask::TaskType type, const QString& errorString);

private:
    const TaskType _type;
};
