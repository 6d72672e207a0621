/*
 * Supplies ready-made tile layers that differ only in the path segment and file extension passed
 * to a shared base. That base keeps both texts and builds every address from them, so a further
 * layer needs no more than another small subclass with its own pair.
 */
#pragma once

#include "MapProvider.h"

// The map types of the Japanese geospatial authority: one tile layer each.
class JapanGSIMapProvider : public MapProvider
{
    Q_OBJECT

public:
    // layer: the layer's path segment; extension: of its tile files.
    JapanGSIMapProvider(const QString& layer, const QString& extension, const QString& serverAddress,
                        QObject* parent);

protected:
    // Ignores the network manager: the address needs no request and no setting, only the
    // coordinates and what the constructor stored.
    QString _tileUrl(int x, int y, int zoom, QNetworkAccessManager* networkManager) override;

private:
    const QString _layer;
    // The base also receives this text as its image format, which detectImageFormat returns for
    // bytes without a known signature.
    const QString _extension;
};

class JapanStdMapProvider : public JapanGSIMapProvider
{
    Q_OBJECT

public:
    JapanStdMapProvider(const QString& serverAddress, QObject* parent)
        : JapanGSIMapProvider(QStringLiteral("std"), QStringLiteral("png"), serverAddress, parent)
    {
    }
};

class JapanSeamlessMapProvider : public JapanGSIMapProvider
{
    Q_OBJECT

public:
    // The extension must match the files of the layer, since it becomes the ending of the
    // requested address: here jpg, where the sibling layers use png.
    JapanSeamlessMapProvider(const QString& serverAddress, QObject* parent)
        : JapanGSIMapProvider(QStringLiteral("seamlessphoto"), QStringLiteral("jpg"), serverAddress, parent)
    {
    }
};

class JapanAnaglyphMapProvider : public JapanGSIMapProvider
{
    Q_OBJECT

public:
    JapanAnaglyphMapProvider(const QString& serverAddress, QObject* parent)
        : JapanGSIMapProvider(QStringLiteral("anaglyphmap_color"), QStringLiteral("png"), serverAddress, parent)
    {
    }
};

class JapanSlopeMapProvider : public JapanGSIMapProvider
{
    Q_OBJECT

public:
    JapanSlopeMapProvider(const QString& serverAddress, QObject* parent)
        : JapanGSIMapProvider(QStringLiteral("slopemap"), QStringLiteral("png"), serverAddress, parent)
    {
    }
};

class JapanReliefMapProvider : public JapanGSIMapProvider
{
    Q_OBJECT

public:
    JapanReliefMapProvider(const QString& serverAddress, QObject* parent)
        : JapanGSIMapProvider(QStringLiteral("relief"), QStringLiteral("png"), serverAddress, parent)
    {
    }
};
