#pragma once

#include <QObject>

class QQmlEngine;

// Hands the Qt Quick test cases the suite's bound for waits on something
// that will come, so that their tryVerify and tryCompare outlast a loaded
// machine as the C++ tests do (Qt Quick Test's own default is 5 s).
class VelkaQuickTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine* engine);
};
