/*
 * Loads metadata named BrandImage, while the values live under the "Branding" section.
 */
#include "BrandImageSettings.h"

BrandImageSettings::BrandImageSettings(QObject* parent)
    : SettingsGroup(QStringLiteral("BrandImage"), QStringLiteral("Branding"), parent)
{
    _registerQmlType<BrandImageSettings>("BrandImageSettings");
}
