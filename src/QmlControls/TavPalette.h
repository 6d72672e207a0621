#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// The colors of the user interface. Every palette follows one theme shared
// by the whole application; the application settings choose it. All
// palettes read one color table, built by the first palette made.
class TavPalette : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor mapMissionTrajectory READ mapMissionTrajectory NOTIFY paletteChanged)
    Q_PROPERTY(QColor surveyPolygonInterior READ surveyPolygonInterior NOTIFY paletteChanged)

public:
    enum Theme {
        Light = 0,
        Dark = 1,
    };
    Q_ENUM(Theme)

    explicit TavPalette(QObject* parent = nullptr);
    ~TavPalette() override;

    QColor mapMissionTrajectory() const { return _color(QStringLiteral("mapMissionTrajectory")); }
    QColor surveyPolygonInterior() const { return _color(QStringLiteral("surveyPolygonInterior")); }

    static Theme globalTheme() { return _globalTheme; }
    // Stores the theme only; _broadcastPaletteChanged tells the palettes.
    static void setGlobalTheme(Theme theme) { _globalTheme = theme; }
    static void _broadcastPaletteChanged();

signals:
    void paletteChanged();

private:
    enum ColorGroup {
        Disabled = 0,
        Enabled = 1,
    };
    using ColorTable = QMap<Theme, QMap<ColorGroup, QMap<QString, QColor>>>;

    QColor _color(const QString& name) const;
    static void _buildColorTable();

    static Theme _globalTheme;
    static QList<TavPalette*> _livePalettes;
    static ColorTable _colorTable;
};
