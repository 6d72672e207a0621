/*
 * Groups airframes by type name in one shared map and settles each type's picture when the type
 * first appears.
 */
#include "AirframeCatalogue.h"

#include <QFile>

namespace {

// No leading slash, so that both ":/" for QFile and "qrc:/" for QML can go before it.
const QString imagePrefix = QStringLiteral("qmlimages/Airframe/");
const QString unknownImage = QStringLiteral("qrc:/qmlimages/Airframe/AirframeUnknown");

QString imageResource(const QString& imageName)
{
    if (imageName.isEmpty() || !QFile::exists(QStringLiteral(":/") + imagePrefix + imageName)) {
        return unknownImage;
    }
    return QStringLiteral("qrc:/") + imagePrefix + imageName;
}

} // namespace

AirframeCatalogue& AirframeCatalogue::instance()
{
    static AirframeCatalogue catalogue;
    return catalogue;
}

void AirframeCatalogue::addAirframe(const QString& typeName, const QString& imageName, const QString& airframeName,
                                    int autostartId)
{
    auto type = _types.find(typeName);
    // Only a type's first airframe settles its picture; imageName is ignored afterwards.
    if (type == _types.end()) {
        type = _types.insert(typeName, Type{typeName, imageResource(imageName), {}});
    }
    type->airframes.append(Airframe{airframeName, autostartId});
}
