#include "TavTestApplication.h"

#include "GPSRTKFactGroup.h"
#include "LinkManager.h"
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
    TavMapEngine::instance()->init();
    return app;
}

void destroy(QCoreApplication* coreApp)
{
    auto* app = static_cast<TavApplication*>(coreApp);
    delete app->qmlAppEngine();
    delete app->toolbox();
    delete app->gpsRtkFactGroup();
    delete app;
    TavMapEngine::destroyInstance();
}

} // namespace TavTestApplication
