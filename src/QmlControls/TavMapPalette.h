#pragma once

#include <QColor>
#include <QObject>

// The colours of text drawn over map imagery: light text with a dark
// outline, or the reverse.
class TavMapPalette : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool lightColors READ lightColors WRITE setLightColors NOTIFY paletteChanged)
    Q_PROPERTY(QColor text READ text NOTIFY paletteChanged)
    Q_PROPERTY(QColor textOutline READ textOutline NOTIFY paletteChanged)

public:
    explicit TavMapPalette(QObject* parent = nullptr);

    bool lightColors() const { return _lightColors; }
    void setLightColors(bool lightColors);

    QColor text() const;
    QColor textOutline() const;

signals:
    void paletteChanged();
    void lightColorsChanged(bool lightColors);

private:
    int _colorIndex() const { return _lightColors ? 0 : 1; }

    bool _lightColors = false;
};
