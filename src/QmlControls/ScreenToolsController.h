#pragma once

#include <QQuickItem>
#include <QString>

// Answers layout code's questions about the platform it runs on: operating
// system, touch, fonts and the mouse position. GUI thread.
class ScreenToolsController : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool isAndroid READ isAndroid CONSTANT)
    Q_PROPERTY(bool isiOS READ isiOS CONSTANT)
    Q_PROPERTY(bool isMobile READ isMobile CONSTANT)
    Q_PROPERTY(bool isDebug READ isDebug CONSTANT)
    Q_PROPERTY(bool isMacOS READ isMacOS CONSTANT)
    Q_PROPERTY(bool isLinux READ isLinux CONSTANT)
    Q_PROPERTY(bool isWindows READ isWindows CONSTANT)
    Q_PROPERTY(bool isSerialAvailable READ isSerialAvailable CONSTANT)
    Q_PROPERTY(bool hasTouch READ hasTouch CONSTANT)
    Q_PROPERTY(QString iOSDevice READ iOSDevice CONSTANT)
    Q_PROPERTY(QString fixedFontFamily READ fixedFontFamily CONSTANT)
    Q_PROPERTY(QString normalFontFamily READ normalFontFamily CONSTANT)
    Q_PROPERTY(QString boldFontFamily READ boldFontFamily CONSTANT)

public:
    explicit ScreenToolsController(QQuickItem* parent = nullptr);

    Q_INVOKABLE static int mouseX();
    Q_INVOKABLE static int mouseY();
    // The descent of the normal font family at the point size.
    Q_INVOKABLE static double defaultFontDescent(int pointSize);

    static bool isAndroid();
    static bool isiOS();
    static bool isMobile();
    static bool isDebug();
    static bool isMacOS();
    static bool isLinux();
    static bool isWindows();
    static bool isSerialAvailable();
    static bool hasTouch();
    static QString iOSDevice() { return QString(); }
    static QString fixedFontFamily();
    static QString normalFontFamily();
    static QString boldFontFamily();

private:
    // Korean text needs a font of its own; the language setting's "System"
    // never selects it.
    static bool _koreanFonts();
};
