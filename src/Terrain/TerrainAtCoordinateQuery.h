#pragma once

#include <QGeoCoordinate>
#include <QList>
#include <QLoggingCategory>
#include <QObject>

#include <functional>

Q_DECLARE_LOGGING_CATEGORY(TerrainQueryLog)
Q_DECLARE_LOGGING_CATEGORY(TerrainQueryVerboseLog)

// One question for the terrain heights at a list of coordinates, answered
// once through terrainDataReceived. Heights come from the process-wide
// height source; while none is installed every question fails. GUI thread.
class TerrainAtCoordinateQuery : public QObject
{
    Q_OBJECT

public:
    using Answer = std::function<void(bool success, const QList<double>& heights)>;
    // Answers each question exactly once, now or later, on the GUI thread.
    using HeightSource = std::function<void(const QList<QGeoCoordinate>& coordinates, const Answer& answer)>;

    static void setHeightSource(HeightSource heightSource);

    // With autoDelete the query deletes itself after answering, also when
    // nobody listens any more.
    explicit TerrainAtCoordinateQuery(bool autoDelete);

    void requestData(const QList<QGeoCoordinate>& coordinates);

signals:
    // One height in metres per coordinate.
    void terrainDataReceived(bool success, QList<double> heights);

private:
    void _answer(bool success, const QList<double>& heights);

    bool _autoDelete = false;
};
