/*
 * Builds the list of custom actions from a JSON file whose path is held in a setting. The
 * constructor loads it once and then follows the setting; each load empties the list, checks the
 * document and adds its elements one by one. A bad document leaves the list empty, while a bad
 * element costs only itself. The toolbox and its settings must exist before an object of this
 * class is created.
 */
#include "CustomActionManager.h"

#include "CustomAction.h"
#include "Fact.h"
#include "FlyViewSettings.h"
#include "JsonHelper.h"
#include "QmlObjectListModel.h"
#include "SettingsManager.h"
#include "TavApplication.h"
#include "TavLoggingCategory.h"
#include "TavToolbox.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>

namespace {

const QString fileType = QStringLiteral("CustomActions");
const QString actionsKey = QStringLiteral("actions");
const QString labelKey = QStringLiteral("label");
const QString mavCmdKey = QStringLiteral("mavCmd");
const QString compIdKey = QStringLiteral("compId");
const QString paramKeyFormat = QStringLiteral("param%1");

} // namespace

CustomActionManager::CustomActionManager(QObject* parent)
    : QObject(parent)
    , _actions(new QmlObjectListModel(this))
{
    Fact* definitions = tavApp()->toolbox()->settingsManager()->flyViewSettings()->customActionDefinitions();
    connect(definitions, &Fact::valueChanged, this, &CustomActionManager::_loadFromJson);
    // An empty setting names no file, so there is nothing to load or warn about at start.
    if (!definitions->rawValue().toString().isEmpty()) {
        _loadFromJson(definitions->rawValue());
    }
}

bool CustomActionManager::hasActions() const
{
    return _actions->count() > 0;
}

void CustomActionManager::_loadFromJson(const QVariant& path)
{
    // Cleared before the file is read, so a failed load cannot leave actions of the previous file
    // on offer.
    _actions->deleteAllAndClear();

    int version = 0;
    QString errorString;
    const QJsonObject root = JsonHelper::openInternalJsonFile(path.toString(), fileType, version, errorString);
    if (!errorString.isEmpty()) {
        qCWarning(GuidedActionsControllerLog).noquote() << "Custom Actions Internal Error: " + errorString;
        emit actionsChanged();
        return;
    }
    if (!JsonHelper::validateKeys(root, {{actionsKey, QJsonValue::Array, true}}, errorString)) {
        qCWarning(GuidedActionsControllerLog) << "Custom Actions JSON document incorrect format:" << errorString;
        emit actionsChanged();
        return;
    }
    const QJsonArray actions = root.value(actionsKey).toArray();
    for (const QJsonValue& action : actions) {
        _appendAction(action);
    }
    // Signalled once, after the last element, so that hasActions() is read from the finished list.
    emit actionsChanged();
}

void CustomActionManager::_appendAction(const QJsonValue& value)
{
    if (!value.isObject()) {
        qCWarning(GuidedActionsControllerLog) << "Custom Actions JsonValue not an object: " << value;
        return;
    }
    const QJsonObject object = value.toObject();
    CustomAction::Parameters parameters{};
    QList<JsonHelper::KeyValidateInfo> keys = {
        {labelKey, QJsonValue::String, true},
        {mavCmdKey, QJsonValue::Double, true},
        {compIdKey, QJsonValue::Double, false},
    };
    // The keys count from one: index 0 is "param1" and index 6 is "param7".
    for (size_t i = 0; i < parameters.size(); ++i) {
        keys.append({paramKeyFormat.arg(i + 1), QJsonValue::Double, false});
    }
    QString errorString;
    if (!JsonHelper::validateKeys(object, keys, errorString)) {
        qCWarning(GuidedActionsControllerLog) << "Custom Actions JSON document incorrect format:" << errorString;
        return;
    }

    for (size_t i = 0; i < parameters.size(); ++i) {
        // A parameter left out of the file is sent as 0.
        parameters[i] = static_cast<float>(object.value(paramKeyFormat.arg(i + 1)).toDouble(0.0));
    }
    // toInt() falls back to its default for a fractional number as well as for a missing key, so a
    // compId of 1.5 also selects the autopilot.
    auto* action = new CustomAction(object.value(labelKey).toString(), object.value(mavCmdKey).toInt(),
                                    object.value(compIdKey).toInt(MAV_COMP_ID_AUTOPILOT1), parameters, _actions);
    // The list owns its actions; the QML engine must never delete one.
    QQmlEngine::setObjectOwnership(action, QQmlEngine::CppOwnership);
    _actions->append(action);
}
