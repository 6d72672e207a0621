/*
 * Serves named colours to QML from one static table indexed by theme, colour group and name. The
 * first palette made fills the table from the rows below, letting the core plugin adjust each
 * colour on the way. Reads combine the shared theme with the palette's own group. Changes to the
 * theme or a colour go through _broadcastPaletteChanged, which signals every palette in the list
 * of live ones, while a change of group signals only the palette concerned.
 */
#include "TavPalette.h"

#include "TavApplication.h"
#include "TavCorePlugin.h"
#include "TavToolbox.h"

#include <QDebug>

// Dark holds until something else is set, so a first setGlobalTheme(Dark) signals nothing.
TavPalette::Theme TavPalette::_globalTheme = TavPalette::Dark;
TavPalette::ColorTable TavPalette::_colorTable;
// Empty until the first palette is made, since the names are gathered while the table is built.
QStringList TavPalette::_colorNames;
QList<TavPalette*> TavPalette::_livePalettes;

namespace {

// The name must equal the property name given to the header's macro, letter for letter, because
// the macro turns that into the lookup key. The colour texts go through QColor's parser, which
// takes hex values as well as names such as "green".
struct ColorRow {
    const char* name;
    const char* lightDisabled;
    const char* lightEnabled;
    const char* darkDisabled;
    const char* darkEnabled;
};

// In the order of the colour-name list.
const ColorRow colorRows[] = {
    {"window", "#ffffff", "#ffffff", "#222222", "#222222"},
    {"windowShadeLight", "#909090", "#828282", "#707070", "#626262"},
    {"windowShade", "#d9d9d9", "#d9d9d9", "#333333", "#333333"},
    {"windowShadeDark", "#bdbdbd", "#bdbdbd", "#282828", "#282828"},
    {"text", "#9d9d9d", "#000000", "#707070", "#ffffff"},
    {"warningText", "#cc0808", "#cc0808", "#f85761", "#f85761"},
    {"button", "#ffffff", "#ffffff", "#707070", "#626270"},
    {"buttonText", "#9d9d9d", "#000000", "#A6A6A6", "#ffffff"},
    {"buttonHighlight", "#e4e4e4", "#946120", "#3a3a3a", "#fff291"},
    {"buttonHighlightText", "#2c2c2c", "#ffffff", "#2c2c2c", "#000000"},
    {"primaryButton", "#585858", "#8cb3be", "#585858", "#8cb3be"},
    {"primaryButtonText", "#2c2c2c", "#000000", "#2c2c2c", "#000000"},
    {"textField", "#ffffff", "#ffffff", "#707070", "#ffffff"},
    {"textFieldText", "#808080", "#000000", "#000000", "#000000"},
    {"mapButton", "#585858", "#000000", "#585858", "#000000"},
    {"mapButtonHighlight", "#585858", "#be781c", "#585858", "#be781c"},
    {"mapIndicator", "#585858", "#be781c", "#585858", "#be781c"},
    {"mapIndicatorChild", "#585858", "#766043", "#585858", "#766043"},
    {"colorGreen", "#009431", "#009431", "#00e04b", "#00e04b"},
    {"colorOrange", "#b95604", "#b95604", "#de8500", "#de8500"},
    {"colorRed", "#ed3939", "#ed3939", "#f32836", "#f32836"},
    {"colorGrey", "#808080", "#808080", "#bfbfbf", "#bfbfbf"},
    {"colorBlue", "#1a72ff", "#1a72ff", "#536dff", "#536dff"},
    {"alertBackground", "#eecc44", "#eecc44", "#eecc44", "#eecc44"},
    {"alertBorder", "#808080", "#808080", "#808080", "#808080"},
    {"alertText", "#000000", "#000000", "#000000", "#000000"},
    {"missionItemEditor", "#585858", "#dbfef8", "#585858", "#585d83"},
    {"toolStripHoverColor", "#585858", "#9D9D9D", "#585858", "#585d83"},
    {"statusFailedText", "#9d9d9d", "#000000", "#707070", "#ffffff"},
    {"statusPassedText", "#9d9d9d", "#000000", "#707070", "#ffffff"},
    {"statusPendingText", "#9d9d9d", "#000000", "#707070", "#ffffff"},
    {"toolbarBackground", "#ffffff", "#ffffff", "#222222", "#222222"},
    {"brandingPurple", "#4A2C6D", "#4A2C6D", "#4A2C6D", "#4A2C6D"},
    {"brandingBlue", "#48D6FF", "#6045c5", "#48D6FF", "#6045c5"},
    {"toolStripFGColor", "#707070", "#ffffff", "#707070", "#ffffff"},
    {"mapWidgetBorderLight", "#ffffff", "#ffffff", "#ffffff", "#ffffff"},
    {"mapWidgetBorderDark", "#000000", "#000000", "#000000", "#000000"},
    {"mapMissionTrajectory", "#be781c", "#be781c", "#be781c", "#be781c"},
    {"surveyPolygonInterior", "green", "green", "green", "green"},
    {"surveyPolygonTerrainCollision", "red", "red", "red", "red"},
};

// The core plugin may adjust each colour as the table is built; a palette
// made without the application (a test of its own) keeps the table's values.
TavCorePlugin* corePlugin()
{
    TavApplication* app = tavApp();
    return app && app->toolbox() ? app->toolbox()->corePlugin() : nullptr;
}

} // namespace

TavPalette::TavPalette(QObject* parent)
    : QObject(parent)
{
    // The table is built once per run, so the plugin's adjustments count only if the plugin can be
    // reached when the first palette is made.
    if (_colorTable.isEmpty()) {
        _buildColorTable();
    }
    _livePalettes.append(this);
}

TavPalette::~TavPalette()
{
    // The list holds plain pointers: a palette that stayed in it would be signalled after its
    // deletion.
    if (!_livePalettes.removeOne(this)) {
        qWarning() << "Internal error";
    }
}

void TavPalette::_buildColorTable()
{
    TavCorePlugin* plugin = corePlugin();
    for (const ColorRow& row : colorRows) {
        const QString name = QLatin1String(row.name);
        PaletteColorInfo info;
        info[Light][Disabled] = QColor(QLatin1String(row.lightDisabled));
        info[Light][Enabled] = QColor(QLatin1String(row.lightEnabled));
        info[Dark][Disabled] = QColor(QLatin1String(row.darkDisabled));
        info[Dark][Enabled] = QColor(QLatin1String(row.darkEnabled));
        // Has to come before the copy below, because info is local and later changes to it would
        // not reach the table.
        if (plugin) {
            plugin->adjustPaletteColor(name, info);
        }
        for (int theme = 0; theme < cMaxTheme; ++theme) {
            for (int group = 0; group < cMaxColorGroup; ++group) {
                _colorTable[theme][group][name] = info[theme][group];
            }
        }
        _colorNames.append(name);
    }
}

void TavPalette::setGlobalTheme(Theme theme)
{
    if (theme == _globalTheme) {
        return;
    }
    _globalTheme = theme;
    _broadcastPaletteChanged();
}

void TavPalette::setColorGroupEnabled(bool enabled)
{
    // Every write tells this palette, also an unchanged one.
    _colorGroupEnabled = enabled;
    emit paletteChanged();
}

QColor TavPalette::_color(const QString& name) const
{
    // value() adds no entry for an unknown name, as operator[] would, but returns an invalid
    // colour.
    return _colorTable.value(_globalTheme).value(_colorGroup()).value(name);
}

QStringList TavPalette::_colorTexts(const QString& name) const
{
    QStringList texts;
    // Enabled comes first here, although its index is 1. The "text" row, if not adjusted, gives
    // #000000, #9d9d9d, #ffffff, #707070. HexRgb leaves out any alpha.
    for (const int theme : {Light, Dark}) {
        for (const int group : {Enabled, Disabled}) {
            texts.append(_colorTable.value(theme).value(group).value(name).name(QColor::HexRgb));
        }
    }
    return texts;
}

// Replaces one of the colour's four values. Under the dark theme an enabled palette writes
// [Dark][Enabled] only, so disabled palettes and the light theme keep theirs. The change lives in
// memory and is not stored.
void TavPalette::_setColor(const QString& name, const QColor& color)
{
    // The table is shared, so every palette sees the change.
    _colorTable[_globalTheme][_colorGroup()][name] = color;
    _broadcastPaletteChanged();
}

// Each palette emits its own signal, because a QML binding listens to the palette object it reads
// from and not to the shared table.
void TavPalette::_broadcastPaletteChanged()
{
    // A receiver may make or delete palettes.
    const QList<TavPalette*> palettes = _livePalettes;
    for (TavPalette* palette : palettes) {
        emit palette->paletteChanged();
    }
}
