#include "TavTestApplication.h"

#include "LinkManager.h"
#include "TavCorePlugin.h"
#include "TavOptions.h"
#include "TavApplication.h"
#include "TavMapEngine.h"
#include "TavToolbox.h"

#include <QQmlApplicationEngine>

namespace TavTestApplication {

QCoreApplication* create(int& argc, char** argv)
{
    auto* app = new TavApplication(argc, argv);
    app->_initCommon();
    app->toolbox()->linkManager()->setAutoConnectInterval(autoConnectPassOffMs);
    // Tests never reach the internet: vehicles skip the latest-release check.
    app->toolbox()->corePlugin()->options()->setCheckFirmwareVersion(false);
    // Nor does the map cache's reachability check: nothing listens on port 1.
    TavMapEngine::instance()->worker().setInternetHost(QStringLiteral("127.0.0.1"), 1);
    TavMapEngine::instance()->init();
    return app;
}

void destroy(QCoreApplication* coreApp)
{
    TavApplication::shutDown(static_cast<TavApplication*>(coreApp));
}

QString shownMessage()
{
    QObject* root = tavApp()->qmlAppEngine()->rootObjects().first();
    return root->findChild<QObject*>(QStringLiteral("messageDialog"))->property("text").toString();
}

} // namespace TavTestApplication
