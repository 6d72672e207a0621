/*
 * Both getters index a two-entry table by the one flag, so text and outline always switch
 * together, and a single paletteChanged makes QML read both again.
 */
#include "TavMapPalette.h"

namespace {

// Out of 255, so about three quarters opaque.
constexpr int outlineAlpha = 192;

// Indexed 0 for light colours, 1 for dark ones.
const QColor textColors[] = {QColor(255, 255, 255), QColor(0, 0, 0)};
const QColor outlineColors[] = {QColor(0, 0, 0, outlineAlpha), QColor(255, 255, 255, outlineAlpha)};

} // namespace

TavMapPalette::TavMapPalette(QObject* parent)
    : QObject(parent)
{
}

void TavMapPalette::setLightColors(bool lightColors)
{
    if (lightColors == _lightColors) {
        return;
    }
    _lightColors = lightColors;
    emit paletteChanged();
}

QColor TavMapPalette::text() const
{
    return textColors[_colorIndex()];
}

QColor TavMapPalette::textOutline() const
{
    return outlineColors[_colorIndex()];
}
