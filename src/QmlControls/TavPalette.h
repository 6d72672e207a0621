#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// One named colour: the colour itself, read and written under the global
// theme and this palette's colour group, and its four values as text.
#define TAV_PALETTE_COLOR(name, setName)                                                                   \
    Q_PROPERTY(QColor name READ name WRITE setName NOTIFY paletteChanged)                                  \
    Q_PROPERTY(QStringList name##Colors READ name##Colors NOTIFY paletteChanged)                           \
                                                                                                           \
public:                                                                                                    \
    QColor name() const { return _color(QStringLiteral(#name)); }                                         \
    QStringList name##Colors() const { return _colorTexts(QStringLiteral(#name)); }                       \
    void setName(const QColor& color) { _setColor(QStringLiteral(#name), color); }                        \
                                                                                                           \
private:

// The named colours of the user interface. Every colour has a value per
// theme (light, dark) and per colour group (disabled, enabled). All palettes
// share one colour table, built by the first palette made, and one global
// theme that the application settings choose; each palette picks only its
// own colour group. A change of the theme or of any colour tells every live
// palette. GUI thread only.
class TavPalette : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Theme globalTheme READ globalTheme WRITE setGlobalTheme NOTIFY paletteChanged)
    Q_PROPERTY(bool colorGroupEnabled READ colorGroupEnabled WRITE setColorGroupEnabled NOTIFY paletteChanged)
    Q_PROPERTY(QStringList colors READ colors CONSTANT)

    TAV_PALETTE_COLOR(window, setWindow)
    TAV_PALETTE_COLOR(windowShadeLight, setWindowShadeLight)
    TAV_PALETTE_COLOR(windowShade, setWindowShade)
    TAV_PALETTE_COLOR(windowShadeDark, setWindowShadeDark)
    TAV_PALETTE_COLOR(text, setText)
    TAV_PALETTE_COLOR(warningText, setWarningText)
    TAV_PALETTE_COLOR(button, setButton)
    TAV_PALETTE_COLOR(buttonText, setButtonText)
    TAV_PALETTE_COLOR(buttonHighlight, setButtonHighlight)
    TAV_PALETTE_COLOR(buttonHighlightText, setButtonHighlightText)
    TAV_PALETTE_COLOR(primaryButton, setPrimaryButton)
    TAV_PALETTE_COLOR(primaryButtonText, setPrimaryButtonText)
    TAV_PALETTE_COLOR(textField, setTextField)
    TAV_PALETTE_COLOR(textFieldText, setTextFieldText)
    TAV_PALETTE_COLOR(mapButton, setMapButton)
    TAV_PALETTE_COLOR(mapButtonHighlight, setMapButtonHighlight)
    TAV_PALETTE_COLOR(mapIndicator, setMapIndicator)
    TAV_PALETTE_COLOR(mapIndicatorChild, setMapIndicatorChild)
    TAV_PALETTE_COLOR(mapWidgetBorderLight, setMapWidgetBorderLight)
    TAV_PALETTE_COLOR(mapWidgetBorderDark, setMapWidgetBorderDark)
    TAV_PALETTE_COLOR(mapMissionTrajectory, setMapMissionTrajectory)
    TAV_PALETTE_COLOR(brandingPurple, setBrandingPurple)
    TAV_PALETTE_COLOR(brandingBlue, setBrandingBlue)
    TAV_PALETTE_COLOR(colorGreen, setColorGreen)
    TAV_PALETTE_COLOR(colorOrange, setColorOrange)
    TAV_PALETTE_COLOR(colorRed, setColorRed)
    TAV_PALETTE_COLOR(colorGrey, setColorGrey)
    TAV_PALETTE_COLOR(colorBlue, setColorBlue)
    TAV_PALETTE_COLOR(alertBackground, setAlertBackground)
    TAV_PALETTE_COLOR(alertBorder, setAlertBorder)
    TAV_PALETTE_COLOR(alertText, setAlertText)
    TAV_PALETTE_COLOR(missionItemEditor, setMissionItemEditor)
    TAV_PALETTE_COLOR(statusFailedText, setStatusFailedText)
    TAV_PALETTE_COLOR(statusPassedText, setStatusPassedText)
    TAV_PALETTE_COLOR(statusPendingText, setStatusPendingText)
    TAV_PALETTE_COLOR(surveyPolygonInterior, setSurveyPolygonInterior)
    TAV_PALETTE_COLOR(surveyPolygonTerrainCollision, setSurveyPolygonTerrainCollision)
    TAV_PALETTE_COLOR(toolbarBackground, setToolbarBackground)
    TAV_PALETTE_COLOR(toolStripFGColor, setToolStripFGColor)
    TAV_PALETTE_COLOR(toolStripHoverColor, setToolStripHoverColor)

public:
    enum Theme {
        Light = 0,
        Dark = 1,
        cMaxTheme = 2,
    };
    Q_ENUM(Theme)

    static constexpr int cMaxColorGroup = 2;
    // One colour's four values, [theme][colour group], the group being 0 for
    // disabled and 1 for enabled.
    using PaletteColorInfo = QColor[cMaxTheme][cMaxColorGroup];

    explicit TavPalette(QObject* parent = nullptr);
    ~TavPalette() override;

    static Theme globalTheme() { return _globalTheme; }
    // Tells every palette only when the theme changes.
    static void setGlobalTheme(Theme theme);

    bool colorGroupEnabled() const { return _colorGroupEnabled; }
    void setColorGroupEnabled(bool enabled);

    static QStringList colors() { return _colorNames; }

signals:
    void paletteChanged();

private:
    enum ColorGroup {
        Disabled = 0,
        Enabled = 1,
    };
    using ColorTable = QMap<int, QMap<int, QMap<QString, QColor>>>;

    QColor _color(const QString& name) const;
    QStringList _colorTexts(const QString& name) const;
    void _setColor(const QString& name, const QColor& color);
    int _colorGroup() const { return _colorGroupEnabled ? Enabled : Disabled; }

    static void _buildColorTable();
    static void _broadcastPaletteChanged();

    bool _colorGroupEnabled = true;

    static Theme _globalTheme;
    static ColorTable _colorTable;
    static QStringList _colorNames;
    static QList<TavPalette*> _livePalettes;
};

#undef TAV_PALETTE_COLOR
