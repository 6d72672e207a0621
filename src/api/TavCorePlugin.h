#pragma once

#include "TavTool.h"

#include <QString>

class QQmlApplicationEngine;

// Customisation point of the application: the QML engine, the root window
// and the per-build addresses.
class TavCorePlugin : public TavTool
{
    Q_OBJECT

public:
    TavCorePlugin(TavApplication* app, TavToolbox* toolbox);

    QQmlApplicationEngine* makeQmlEngine(QObject* parent);
    void loadRootWindow(QQmlApplicationEngine* engine);

    // Empty for this application, so no version check runs.
    QString versionCheckFileUrl() const;
};
