#include "TavPalette.h"

TavPalette::Theme TavPalette::_globalTheme = TavPalette::Dark;
QList<TavPalette*> TavPalette::_livePalettes;
TavPalette::ColorTable TavPalette::_colorTable;

namespace {

struct ColorRow {
    const char* name;
    const char* lightDisabled;
    const char* lightEnabled;
    const char* darkDisabled;
    const char* darkEnabled;
};

const ColorRow colorRows[] = {
    {"mapMissionTrajectory", "#be781c", "#be781c", "#be781c", "#be781c"},
    {"surveyPolygonInterior", "green", "green", "green", "green"},
};

} // namespace

TavPalette::TavPalette(QObject* parent)
    : QObject(parent)
{
    if (_colorTable.isEmpty()) {
        _buildColorTable();
    }
    _livePalettes.append(this);
}

TavPalette::~TavPalette()
{
    _livePalettes.removeOne(this);
}

void TavPalette::_buildColorTable()
{
    for (const ColorRow& row : colorRows) {
        const QString name = QLatin1String(row.name);
        _colorTable[Light][Disabled][name] = QColor(QLatin1String(row.lightDisabled));
        _colorTable[Light][Enabled][name] = QColor(QLatin1String(row.lightEnabled));
        _colorTable[Dark][Disabled][name] = QColor(QLatin1String(row.darkDisabled));
        _colorTable[Dark][Enabled][name] = QColor(QLatin1String(row.darkEnabled));
    }
}

QColor TavPalette::_color(const QString& name) const
{
    return _colorTable.value(_globalTheme).value(Enabled).value(name);
}

void TavPalette::_broadcastPaletteChanged()
{
    for (TavPalette* palette : qAsConst(_livePalettes)) {
        emit palette->paletteChanged();
    }
}
