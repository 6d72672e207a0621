#pragma once

#include "TerrainQueryInterface.h"

#include <QGeoCoordinate>
#include <QList>
#include <QObject>

// One question for the terrain heights at a list of coordinates, gathered
// with the questions of other queries into batches and answered once
// through terrainDataReceived. GUI thread.
class TerrainAtCoordinateQuery : public QObject
{
    Q_OBJECT

public:
    // With autoDelete the query deletes itself, from the event loop, after
    // its answer.
    explicit TerrainAtCoordinateQuery(bool autoDelete);

    // An empty list is never answered; a second question before the answer
    // to the first is refused.
    void requestData(const QList<QGeoCoordinate>& coordinates);

signals:
    // One height in metres per coordinate; an empty list on failure.
    void terrainDataReceived(bool success, QList<double> heights);

private:
    friend class TerrainAtCoordinateBatchManager;

    void _signalTerrainData(bool success, const QList<double>& heights);

    const bool _autoDelete;
    bool _waitingForAnswer = false;
};
