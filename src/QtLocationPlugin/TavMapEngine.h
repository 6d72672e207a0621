#pragma once

#include <QObject>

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

private:
    TavMapEngine() = default;

    bool _cacheWasReset = false;
};
