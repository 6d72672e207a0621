/*
 * Serves one terrain request at a time, using the request's own mask as the list of work still to
 * do. A request is stored and its first block handled at once; from then on the timer calls
 * _sendNextTerrainData(), which takes the lowest bit still set, looks up that block's 16 heights
 * and sends them. A bit is cleared once its block is sent or given up, and stays set while tiles
 * are missing. Terrain reports take a separate path into the terrain facts and leave the request
 * untouched.
 */
#include "TerrainProtocolHandler.h"

#include "Fact.h"
#include "MAVLinkProtocol.h"
#include "Tav.h"
#include "TavLoggingCategory.h"
#include "TerrainFactGroup.h"
#include "TerrainTileManager.h"
#include "Vehicle.h"

#include <QList>

#include <cmath>

TAV_LOGGING_CATEGORY(TerrainProtocolHandlerLog, "TerrainProtocolHandlerLog")

namespace {

constexpr double azimuthNorth = 0.0;
constexpr double azimuthEast = 90.0;
// The limits are 90 and 180 degrees, in the message's unit of 1e-7 degree.
constexpr int32_t maxLatitudeE7 = 900000000;
constexpr int32_t maxLongitudeE7 = 1800000000;

QGeoCoordinate cornerOf(int32_t latitudeE7, int32_t longitudeE7)
{
    return QGeoCoordinate(latitudeE7 / Tav::degreesE7, longitudeE7 / Tav::degreesE7);
}

// East first, then north, as the vehicle lays out its grid.
QGeoCoordinate offsetEastNorth(const QGeoCoordinate& from, double eastMetres, double northMetres)
{
    // The order of the two steps matters: meridians draw together towards the poles, so going
    // north first would end at a slightly different point.
    return from.atDistanceAndAzimuth(eastMetres, azimuthEast).atDistanceAndAzimuth(northMetres, azimuthNorth);
}

} // namespace

TerrainProtocolHandler::TerrainProtocolHandler(Vehicle* vehicle, TerrainFactGroup* terrainFactGroup,
                                               MAVLinkProtocol* mavlinkProtocol, QObject* parent)
    : QObject(parent)
    , _vehicle(vehicle)
    , _terrainFactGroup(terrainFactGroup)
    , _mavlinkProtocol(mavlinkProtocol)
{
    _sendTimer.setSingleShot(false);
    _sendTimer.setInterval(sendIntervalMs);
    connect(&_sendTimer, &QTimer::timeout, this, &TerrainProtocolHandler::_sendNextTerrainData);
}

bool TerrainProtocolHandler::mavlinkMessageReceived(const mavlink_message_t& message)
{
    switch (message.msgid) {
    case MAVLINK_MSG_ID_TERRAIN_REQUEST:
        _handleTerrainRequest(message);
        return false;
    case MAVLINK_MSG_ID_TERRAIN_REPORT:
        _handleTerrainReport(message);
        return false;
    default:
        return true;
    }
}

void TerrainProtocolHandler::_handleTerrainRequest(const mavlink_message_t& message)
{
    // A short payload decodes with its missing trailing bytes as zero.
    mavlink_terrain_request_t request;
    mavlink_msg_terrain_request_decode(&message, &request);
    // Widened before abs(): the lowest int32_t has no positive counterpart in 32 bits, so taking
    // its absolute value there would overflow.
    if (std::abs(qint64(request.lat)) > maxLatitudeE7 || std::abs(qint64(request.lon)) > maxLongitudeE7) {
        qCWarning(TerrainProtocolHandlerLog) << "TERRAIN_REQUEST outside the world ignored: lat" << request.lat
                                             << "lon" << request.lon;
        return;
    }
    // A new request replaces the one in progress together with its mask; blocks of the old one not
    // yet sent are forgotten unless the new mask names them too.
    _currentTerrainRequest = request;
    _terrainRequestActive = true;
    _sendNextTerrainData();
}

void TerrainProtocolHandler::_sendNextTerrainData()
{
    // The timer repeats, so ticks also arrive when no request is open.
    if (!_terrainRequestActive) {
        return;
    }
    const QGeoCoordinate corner = cornerOf(_currentTerrainRequest.lat, _currentTerrainRequest.lon);
    const double blockMetres = double(blockPoints) * _currentTerrainRequest.grid_spacing;
    for (int row = 0; row < gridRows; ++row) {
        for (int column = 0; column < gridColumns; ++column) {
            // Bits count eastwards along a row, then northwards row by row. Bit 10 is row 1,
            // column 2: with a spacing of 100 m a block is 400 m wide, so its corner lies 800 m
            // east and 400 m north of the request's corner.
            const int bit = row * gridColumns + column;
            if ((_currentTerrainRequest.mask & (quint64(1) << bit)) == 0) {
                continue;
            }
            _sendTerrainData(offsetEastNorth(corner, blockMetres * column, blockMetres * row), uint8_t(bit));
            // Starting a running timer restarts its interval, so a block sent straight from a new
            // request is still followed by a full interval before the next one.
            _sendTimer.start();
            return;
        }
    }
    // Reached only when none of the 56 bits is set: the request is done.
    _terrainRequestActive = false;
}

void TerrainProtocolHandler::_clearBit(uint8_t bit)
{
    // The one must be 64 bits wide, as bits run up to 55 and a 32-bit shift could not reach them.
    _currentTerrainRequest.mask &= ~(quint64(1) << bit);
}

void TerrainProtocolHandler::_sendTerrainData(const QGeoCoordinate& blockCorner, uint8_t bit)
{
    const double spacing = _currentTerrainRequest.grid_spacing;
    QList<QGeoCoordinate> points;
    for (int row = 0; row < blockPoints; ++row) {
        for (int column = 0; column < blockPoints; ++column) {
            // The append order is the index order of the message's data array. Point 6 is row 1,
            // column 2: two spacings east and one north of the block's corner.
            points.append(offsetEastNorth(blockCorner, spacing * column, spacing * row));
        }
    }

    QList<double> heights;
    bool error = false;
    if (!TerrainTileManager::instance()->getAltitudesForCoordinates(points, heights, error)) {
        // The tiles are on their way; the block is asked for again next tick.
        qCWarning(TerrainProtocolHandlerLog)
            << "_sendTerrainData TerrainAtCoordinateQuery::getAltitudesForCoordinates failed";
        // The bit is left set here, so the next tick finds this same block first again and the
        // later blocks wait behind it.
        return;
    }

    mavlink_terrain_data_t terrainData{};
    // Heights go out as whole metres cut towards zero: 12.9 becomes 12 and -3.7 becomes -3. A
    // height without an int16_t value ends the loop, and the whole block is then dropped, not sent
    // with a zero in it.
    for (int i = 0; i < heights.count() && !error; ++i) {
        const std::optional<int16_t> height = Tav::checkedIntegral<int16_t>(std::trunc(heights[i]));
        error = !height.has_value();
        terrainData.data[i] = height.value_or(0);
    }
    // A height the cached tile lacks will not come by waiting: the block is
    // dropped so that the blocks after it go out, and the vehicle asks
    // again for what it still misses.
    _clearBit(bit);
    if (error) {
        qCWarning(TerrainProtocolHandlerLog) << "Terrain block" << bit << "has no height in the tile cache: skipped";
        return;
    }
    // Position and spacing repeat the request's, not the block's own corner; gridbit alone tells
    // the vehicle which block this is.
    terrainData.lat = _currentTerrainRequest.lat;
    terrainData.lon = _currentTerrainRequest.lon;
    terrainData.grid_spacing = _currentTerrainRequest.grid_spacing;
    terrainData.gridbit = bit;
    const uint8_t gcsSystemId = static_cast<uint8_t>(_mavlinkProtocol->gcsSystemId());
    _vehicle->sendMessageOnPrimaryLinkThreadSafe(
        [&](uint8_t channel, mavlink_message_t& message) {
            mavlink_msg_terrain_data_encode_chan(gcsSystemId, MAVLinkProtocol::gcsComponentId, channel, &message,
                                                 &terrainData);
        },
        "_sendTerrainData");
}

void TerrainProtocolHandler::_handleTerrainReport(const mavlink_message_t& message)
{
    mavlink_terrain_report_t report;
    mavlink_msg_terrain_report_decode(&message, &report);
    _terrainFactGroup->blocksPending()->setRawValue(report.pending);
    _terrainFactGroup->blocksLoaded()->setRawValue(report.loaded);

    // What follows only compares the vehicle's height with the local one for the log, so the tile
    // lookup is spared when nobody would see it.
    if (!TerrainProtocolHandlerLog().isDebugEnabled()) {
        return;
    }
    const QGeoCoordinate coordinate = cornerOf(report.lat, report.lon);
    QList<double> heights;
    bool error = false;
    const bool available = TerrainTileManager::instance()->getAltitudesForCoordinates({coordinate}, heights, error);
    // A spacing of zero marks a report without terrain data at that position, so its height is not
    // printed as if it were real.
    const QString vehicleText = report.spacing != 0 ? QStringLiteral("%1").arg(report.terrain_height)
                                                    : QStringLiteral("n/a");
    QString localText = QStringLiteral("n/a");
    if (error) {
        localText = QStringLiteral("error");
    } else if (available && !heights.isEmpty()) {
        localText = QStringLiteral("%1").arg(heights.first());
    }
    qCDebug(TerrainProtocolHandlerLog) << "TERRAIN_REPORT" << coordinate
                                       << QStringLiteral("Vehicle(%1) Tav(%2)").arg(vehicleText, localText);
}
