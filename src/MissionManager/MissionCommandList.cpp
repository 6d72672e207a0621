/*
 * Reads one command description file into a map from command to description. The constructor runs
 * the whole load, so a list is complete, partial or empty from then on and has no way to reload.
 * Lookups go to the map, while the list of ids is filled in the last step.
 */
#include "MissionCommandList.h"

#include "JsonHelper.h"
#include "MissionCommandUIInfo.h"
#include "TavLoggingCategory.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

namespace {

const char* const fileType = "MavCmdInfo";
const char* const mavCmdInfoJsonKey = "mavCmdInfo";

} // namespace

MissionCommandList::MissionCommandList(const QString& jsonFilename, bool baseCommandList, QObject* parent)
    : QObject(parent)
{
    _loadMavCmdInfoJson(jsonFilename, baseCommandList);
}

// Null for a command the file does not describe. After a load that ended early it still finds the
// commands read before the bad element, although commandIds() is empty then.
MissionCommandUIInfo* MissionCommandList::getUIInfo(MAV_CMD command) const
{
    return _infoMap.value(command, nullptr);
}

void MissionCommandList::_loadMavCmdInfoJson(const QString& jsonFilename, bool baseCommandList)
{
    // An empty name gives an empty list without a warning.
    if (jsonFilename.isEmpty()) {
        return;
    }
    qCDebug(MissionCommandsLog) << "Loading" << jsonFilename;

    QString errorString;
    int version = 0;
    const QJsonObject jsonObject = JsonHelper::openInternalJsonFile(jsonFilename, fileType, version, errorString);
    if (!errorString.isEmpty()) {
        qCWarning(MissionCommandsLog).noquote() << QStringLiteral("Internal Error: ") + errorString;
        return;
    }

    const QJsonValue infoArrayValue = jsonObject.value(mavCmdInfoJsonKey);
    if (!infoArrayValue.isArray()) {
        qCWarning(MissionCommandsLog).noquote() << jsonFilename << "mavCmdInfo not array";
        return;
    }

    const QJsonArray infoArray = infoArrayValue.toArray();
    for (const QJsonValue& infoValue : infoArray) {
        if (!infoValue.isObject()) {
            qCWarning(MissionCommandsLog).noquote() << jsonFilename << "mavCmdArray should contain objects";
            return;
        }
        // The list is the parent, so a description lives as long as the list unless a duplicate
        // replaces it. If the third of five objects is bad, the first two stay in the map, the
        // third is discarded and the last two are not looked at.
        auto* uiInfo = new MissionCommandUIInfo(this);
        if (!uiInfo->loadJsonInfo(infoValue.toObject(), baseCommandList, errorString)) {
            uiInfo->deleteLater();
            qCWarning(MissionCommandsLog).noquote() << jsonFilename << errorString;
            return;
        }
        // A later object of the same command replaces the earlier one.
        const auto command = static_cast<MAV_CMD>(uiInfo->intCommand());
        if (MissionCommandUIInfo* replaced = _infoMap.value(command, nullptr)) {
            replaced->deleteLater();
        }
        _infoMap[command] = uiInfo;
    }

    // Only a complete file lists its commands.
    _ids = _infoMap.keys();
}
