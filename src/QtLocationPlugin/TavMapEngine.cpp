#include "TavMapEngine.h"

namespace {

TavMapEngine* theMapEngine = nullptr;

} // namespace

TavMapEngine* TavMapEngine::instance()
{
    if (!theMapEngine) {
        theMapEngine = new TavMapEngine();
    }
    return theMapEngine;
}

void TavMapEngine::destroyInstance()
{
    delete theMapEngine;
    theMapEngine = nullptr;
}

void TavMapEngine::init()
{
}
