/*
 * Answers each question by a static function that keeps no state. The operating system and debug
 * answers are fixed when the program is built, while touch, fonts and mouse position are asked of
 * Qt at each call. The application's fakeMobile switch and the language setting can change some
 * answers on the same build.
 */
#include "ScreenToolsController.h"

#include "AppSettings.h"
#include "Fact.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavToolbox.h"

#include <QCursor>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLocale>
#include <QTouchDevice>

namespace {

const char* const koreanFontFamily = "NanumGothic";
const char* const normalFontFamilyName = "Open Sans";
const char* const boldFontFamilyName = "Open Sans Semibold";

} // namespace

ScreenToolsController::ScreenToolsController(QQuickItem* parent)
    : QQuickItem(parent)
{
}

bool ScreenToolsController::isAndroid()
{
#ifdef Q_OS_ANDROID
    return true;
#else
    return false;
#endif
}

bool ScreenToolsController::isiOS()
{
#ifdef Q_OS_IOS
    return true;
#else
    return false;
#endif
}

bool ScreenToolsController::isMobile()
{
    // fakeMobile makes a desktop build take the mobile layout, while isAndroid and isiOS keep
    // telling the real platform.
    return isAndroid() || isiOS() || tavApp()->fakeMobile();
}

bool ScreenToolsController::isDebug()
{
#ifdef QT_DEBUG
    return true;
#else
    return false;
#endif
}

bool ScreenToolsController::isMacOS()
{
#ifdef Q_OS_MACOS
    return true;
#else
    return false;
#endif
}

bool ScreenToolsController::isLinux()
{
#if defined(Q_OS_LINUX) && !defined(Q_OS_ANDROID)
    return true;
#else
    return false;
#endif
}

bool ScreenToolsController::isWindows()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

bool ScreenToolsController::isSerialAvailable()
{
    // Follows the real platform only: fakeMobile does not take serial ports away.
    return !isiOS();
}

bool ScreenToolsController::hasTouch()
{
    return !QTouchDevice::devices().isEmpty() || tavApp()->fakeMobile();
}

QString ScreenToolsController::fixedFontFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

bool ScreenToolsController::_koreanFonts()
{
    Fact* language = tavApp()->toolbox()->settingsManager()->appSettings()->qLocaleLanguage();
    // The setting holds a QLocale::Language number, hence the comparison as an integer.
    return language->rawValue().toInt() == QLocale::Korean;
}

QString ScreenToolsController::normalFontFamily()
{
    return QLatin1String(_koreanFonts() ? koreanFontFamily : normalFontFamilyName);
}

QString ScreenToolsController::boldFontFamily()
{
    return QLatin1String(_koreanFonts() ? koreanFontFamily : boldFontFamilyName);
}

int ScreenToolsController::mouseX()
{
    // Global screen coordinates, not relative to a window or item.
    return QCursor::pos().x();
}

int ScreenToolsController::mouseY()
{
    return QCursor::pos().y();
}

double ScreenToolsController::defaultFontDescent(int pointSize)
{
    // Goes through normalFontFamily, so the result follows the language setting too.
    return QFontMetricsF(QFont(normalFontFamily(), pointSize)).descent();
}
