/*
 * Registers the fact classes with QML under one module name and version when the toolbox is set.
 * That has to happen before QML importing the module is loaded.
 */
#include "FactSystem.h"

#include "Fact.h"
#include "FactGroup.h"
#include "FactMetaData.h"
#include "FactPanelController.h"

#include <QQmlEngine>

namespace {

const char* const qmlModule = "Tavrion.FactSystem";
constexpr int qmlMajorVersion = 1;
constexpr int qmlMinorVersion = 0;

} // namespace

FactSystem::FactSystem(TavApplication* app, TavToolbox* toolbox)
    : TavTool(app, toolbox)
{
}

void FactSystem::setToolbox(TavToolbox* toolbox)
{
    TavTool::setToolbox(toolbox);
    // These three can be created in QML, so each needs a default constructor; FactGroup can only
    // be referenced there.
    qmlRegisterType<Fact>(qmlModule, qmlMajorVersion, qmlMinorVersion, "Fact");
    qmlRegisterType<FactMetaData>(qmlModule, qmlMajorVersion, qmlMinorVersion, "FactMetaData");
    qmlRegisterType<FactPanelController>(qmlModule, qmlMajorVersion, qmlMinorVersion, "FactPanelController");
    // Written without a space, unlike the other modules' reason.
    qmlRegisterUncreatableType<FactGroup>(qmlModule, qmlMajorVersion, qmlMinorVersion, "FactGroup",
                                          QStringLiteral("ReferenceOnly"));
}
