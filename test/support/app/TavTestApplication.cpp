#include "TavTestApplication.h"

#include "LinkManager.h"
#include "TavApplication.h"
#include "TavMapEngine.h"
#include "TavToolbox.h"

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
    TavApplication::shutDown(static_cast<TavApplication*>(coreApp));
}

} // namespace TavTestApplication
