#pragma once

#include <QDateTime>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class TavMapEngineManager;
class TavTile;

// One offline tile set as the user interface shows it: a named area and zoom
// range of one map type with its counts and sizes.
class TavCachedTileSet : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString mapTypeStr READ mapTypeStr CONSTANT)
    Q_PROPERTY(double topleftLon READ topleftLon CONSTANT)
    Q_PROPERTY(double topleftLat READ topleftLat CONSTANT)
    Q_PROPERTY(double bottomRightLon READ bottomRightLon CONSTANT)
    Q_PROPERTY(double bottomRightLat READ bottomRightLat CONSTANT)
    Q_PROPERTY(int minZoom READ minZoom CONSTANT)
    Q_PROPERTY(int maxZoom READ maxZoom CONSTANT)
    Q_PROPERTY(quint32 totalTileCount READ totalTileCount NOTIFY totalTileCountChanged)
    Q_PROPERTY(QString totalTileCountStr READ totalTileCountStr NOTIFY totalTileCountChanged)
    Q_PROPERTY(quint64 totalTilesSize READ totalTilesSize NOTIFY totalTilesSizeChanged)
    Q_PROPERTY(QString totalTilesSizeStr READ totalTilesSizeStr NOTIFY totalTilesSizeChanged)
    Q_PROPERTY(quint32 uniqueTileCount READ uniqueTileCount NOTIFY uniqueTileCountChanged)
    Q_PROPERTY(QString uniqueTileCountStr READ uniqueTileCountStr NOTIFY uniqueTileCountChanged)
    Q_PROPERTY(quint64 uniqueTileSize READ uniqueTileSize NOTIFY uniqueTileSizeChanged)
    Q_PROPERTY(QString uniqueTileSizeStr READ uniqueTileSizeStr NOTIFY uniqueTileSizeChanged)
    Q_PROPERTY(quint32 savedTileCount READ savedTileCount NOTIFY savedTileCountChanged)
    Q_PROPERTY(QString savedTileCountStr READ savedTileCountStr NOTIFY savedTileCountChanged)
    Q_PROPERTY(quint64 savedTileSize READ savedTileSize NOTIFY savedTileSizeChanged)
    Q_PROPERTY(QString savedTileSizeStr READ savedTileSizeStr NOTIFY savedTileSizeChanged)
    Q_PROPERTY(QString downloadStatus READ downloadStatus NOTIFY savedTileSizeChanged)
    Q_PROPERTY(QDateTime creationDate READ creationDate CONSTANT)
    Q_PROPERTY(bool complete READ complete NOTIFY completeChanged)
    Q_PROPERTY(bool defaultSet READ defaultSet CONSTANT)
    Q_PROPERTY(quint64 setID READ setID CONSTANT)
    Q_PROPERTY(bool deleting READ deleting NOTIFY deletingChanged)
    Q_PROPERTY(bool downloading READ downloading NOTIFY downloadingChanged)
    Q_PROPERTY(quint32 errorCount READ errorCount NOTIFY errorCountChanged)
    Q_PROPERTY(QString errorCountStr READ errorCountStr NOTIFY errorCountChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    explicit TavCachedTileSet(const QString& name);
    ~TavCachedTileSet() override;

    // Starts a download, or asks for the next batch while one runs.
    Q_INVOKABLE void createDownloadTask();
    // Lists the set's area again, linking what the cache holds, and
    // downloads the rest, failed and handed out entries included.
    Q_INVOKABLE void resumeDownloadTask();
    // Stops the download: nothing more is asked for, replies in flight are
    // aborted and what was handed out unstored is pending again.
    Q_INVOKABLE void cancelDownloadTask();

    static constexpr int batchSize = 256;
    static constexpr int maxRequests = 12;
    static constexpr int refillBelow = 120;

    QString name() const { return _name; }
    QString mapTypeStr() const { return _mapTypeStr; }
    double topleftLat() const { return _topleftLat; }
    double topleftLon() const { return _topleftLon; }
    double bottomRightLat() const { return _bottomRightLat; }
    double bottomRightLon() const { return _bottomRightLon; }
    int minZoom() const { return _minZoom; }
    int maxZoom() const { return _maxZoom; }
    quint32 totalTileCount() const { return _totalTileCount; }
    QString totalTileCountStr() const;
    quint64 totalTilesSize() const { return _totalTilesSize; }
    QString totalTilesSizeStr() const;
    quint32 uniqueTileCount() const { return _uniqueTileCount; }
    QString uniqueTileCountStr() const;
    quint64 uniqueTileSize() const { return _uniqueTileSize; }
    QString uniqueTileSizeStr() const;
    quint32 savedTileCount() const { return _savedTileCount; }
    QString savedTileCountStr() const;
    quint64 savedTileSize() const { return _savedTileSize; }
    QString savedTileSizeStr() const;
    QString downloadStatus() const;
    QDateTime creationDate() const { return _creationDate; }
    bool complete() const { return _defaultSet || _savedTileCount >= _totalTileCount; }
    bool defaultSet() const { return _defaultSet; }
    quint64 setID() const { return _setID; }
    bool deleting() const { return _deleting; }
    bool downloading() const { return _downloading; }
    quint32 errorCount() const { return _errorCount; }
    QString errorCountStr() const;
    bool selected() const { return _selected; }
    // The map type name used for addresses, hashes and average sizes.
    QString mapType() const { return _mapType; }

    void setName(const QString& name);
    void setMapTypeStr(const QString& mapTypeStr) { _mapTypeStr = mapTypeStr; }
    void setTopleftLat(double lat) { _topleftLat = lat; }
    void setTopleftLon(double lon) { _topleftLon = lon; }
    void setBottomRightLat(double lat) { _bottomRightLat = lat; }
    void setBottomRightLon(double lon) { _bottomRightLon = lon; }
    void setMinZoom(int zoom) { _minZoom = zoom; }
    void setMaxZoom(int zoom) { _maxZoom = zoom; }
    void setTotalTileCount(quint32 count);
    void setTotalTileSize(quint64 size);
    void setUniqueTileCount(quint32 count) { _uniqueTileCount = count; }
    void setUniqueTileSize(quint64 size) { _uniqueTileSize = size; }
    void setSavedTileCount(quint32 count);
    void setSavedTileSize(quint64 size);
    void setDefaultSet(bool defaultSet) { _defaultSet = defaultSet; }
    void setCreationDate(const QDateTime& date) { _creationDate = date; }
    void setId(quint64 id) { _setID = id; }
    void setMapType(const QString& type) { _mapType = type; }
    void setDeleting(bool deleting);
    // Signals even without a change, so a list can recount its selection.
    void setSelected(bool selected);
    // The controller whose selection count follows this set's flag.
    void setManager(TavMapEngineManager* manager);

signals:
    void deletingChanged();
    void downloadingChanged();
    void totalTileCountChanged();
    void uniqueTileCountChanged();
    void uniqueTileSizeChanged();
    void totalTilesSizeChanged();
    void savedTileCountChanged();
    void savedTileSizeChanged();
    void completeChanged();
    void errorCountChanged();
    void selectedChanged();
    void nameChanged();
    // The download stopped because the cache could not store it; the text
    // tells the user why and what is kept.
    void downloadFailed(const QString& message);

private slots:
    void _tileListFetched(QList<TavTile*> tiles);
    void _networkReplyFinished();
    void _networkReplyError(QNetworkReply::NetworkError error);

private:
    void _beginDownload();
    void _startRequests();
    // Hands a downloaded tile to the cache; it counts as saved once stored.
    void _saveTile(const QString& hash, const QString& type, const QByteArray& image, const QString& format);
    void _tileSaved(quint64 size);
    void _tileNotSaved(const QString& hash, const QString& reason);
    // Stops the download as a cancel does and tells the user why.
    void _stopForFailure(const QString& reason);
    void _stop(const QString& message);
    // Asks how many entries the list still holds once nothing is on its way.
    void _finishDownload();
    void _doneWithDownload(quint64 listed, quint64 savedTiles, quint64 savedBytes, quint64 totalTiles);
    void _tileFailed(const QString& hash);
    void _setPending(const QString& hash);
    // Aborts the replies in flight without counting them as failures.
    QStringList _abortReplies();
    void _setErrorCount(quint32 count);

    QString _name;
    QString _mapTypeStr;
    double _topleftLat = 0.0;
    double _topleftLon = 0.0;
    double _bottomRightLat = 0.0;
    double _bottomRightLon = 0.0;
    quint32 _totalTileCount = 0;
    quint64 _totalTilesSize = 0;
    quint32 _uniqueTileCount = 0;
    quint64 _uniqueTileSize = 0;
    quint32 _savedTileCount = 0;
    quint64 _savedTileSize = 0;
    int _minZoom = 3;
    int _maxZoom = 3;
    bool _defaultSet = false;
    bool _deleting = false;
    bool _downloading = false;
    QDateTime _creationDate;
    quint64 _setID = 0;
    QString _mapType = QStringLiteral("Invalid");
    QNetworkAccessManager* _network = nullptr;
    // In the order they were sent; the tile hash rides on each request.
    QList<QNetworkReply*> _pendingReplies;
    // Downloaded tiles the cache has not answered for yet.
    int _pendingSaves = 0;
    quint32 _errorCount = 0;
    QList<TavTile*> _queuedTiles;
    bool _listExhausted = false;
    bool _finishing = false;
    bool _batchPending = false;
    bool _selected = false;
    QPointer<TavMapEngineManager> _manager;
};
