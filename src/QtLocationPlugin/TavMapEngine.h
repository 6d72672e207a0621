#pragma once

#include <QObject>
#include <QString>

// The process's map engine: tile cache and map-engine state shared by the
// map plugin and the tools.
class TavMapEngine : public QObject
{
    Q_OBJECT

public:
    static TavMapEngine* instance();
    // Deletes the engine; the next instance() makes a new one.
    static void destroyInstance();

    void init();

    // Whether init removed the cache of an older cache version.
    bool wasCacheReset() const { return _cacheWasReset; }

    // What the map services' version request introduces itself as.
    QString userAgent() const { return _userAgent; }
    void setUserAgent(const QString& userAgent) { _userAgent = userAgent; }

private:
    TavMapEngine() = default;

    bool _cacheWasReset = false;
    QString _userAgent = QStringLiteral("Mozilla/5.0 (Windows NT 6.1; WOW64; rv:31.0) Gecko/20130401 Firefox/31.0");
};
