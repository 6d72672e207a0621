#pragma once

#include <QList>
#include <QObject>

// The colors of the user interface. Every palette follows one theme shared
// by the whole application; the application settings choose it.
class TavPalette : public QObject
{
    Q_OBJECT

public:
    enum Theme {
        Light = 0,
        Dark = 1,
    };
    Q_ENUM(Theme)

    explicit TavPalette(QObject* parent = nullptr);
    ~TavPalette() override;

    static Theme globalTheme() { return _globalTheme; }
    // Stores the theme only; _broadcastPaletteChanged tells the palettes.
    static void setGlobalTheme(Theme theme) { _globalTheme = theme; }
    static void _broadcastPaletteChanged();

signals:
    void paletteChanged();

private:
    static Theme _globalTheme;
    static QList<TavPalette*> _livePalettes;
};
