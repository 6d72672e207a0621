#include "TavPalette.h"

TavPalette::Theme TavPalette::_globalTheme = TavPalette::Dark;
QList<TavPalette*> TavPalette::_livePalettes;

TavPalette::TavPalette(QObject* parent)
    : QObject(parent)
{
    _livePalettes.append(this);
}

TavPalette::~TavPalette()
{
    _livePalettes.removeOne(this);
}

void TavPalette::_broadcastPaletteChanged()
{
    for (TavPalette* palette : qAsConst(_livePalettes)) {
        emit palette->paletteChanged();
    }
}
