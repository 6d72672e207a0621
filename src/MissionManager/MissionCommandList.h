#pragma once

#include "MAVLinkLib.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class MissionCommandUIInfo;

// The command descriptions of one MavCmdInfo file, loaded at construction.
// A bad element ends the load with a warning; what was read before it stays.
class MissionCommandList : public QObject
{
    Q_OBJECT

public:
    // baseCommandList: the file holds full objects (the generic base file).
    MissionCommandList(const QString& jsonFilename, bool baseCommandList, QObject* parent);

    MissionCommandUIInfo* getUIInfo(MAV_CMD command) const;
    // Ascending; empty when the load ended early.
    const QList<MAV_CMD>& commandIds() const { return _ids; }

private:
    void _loadMavCmdInfoJson(const QString& jsonFilename, bool baseCommandList);

    QMap<MAV_CMD, MissionCommandUIInfo*> _infoMap;
    QList<MAV_CMD> _ids;
};
