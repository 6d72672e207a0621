#pragma once

#include "TavTestRegistry.h"

class QCoreApplication;

// For tests that need the whole system: the application object with its
// toolbox, built and torn down the way the program does it.
namespace TavTestApplication {

QCoreApplication* create(int& argc, char** argv);
void destroy(QCoreApplication* app);

} // namespace TavTestApplication

#define TAV_REGISTER_APP_TEST(Class)                                                                         \
    namespace {                                                                                              \
    const bool Class##Registered = TavTestRegistry::registerTestClass(                                       \
        #Class, [] { return new Class; }, {TavTestApplication::create, TavTestApplication::destroy});        \
    }
