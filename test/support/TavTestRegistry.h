#pragma once

#include <QList>
#include <QObject>

#include <functional>

// Every QtTest class of a test executable registers itself here; the
// executable's main runs the one whose name is its first argument, so CTest
// sees one test per class while each area builds only one executable.
namespace TavTestRegistry {

using Factory = std::function<QObject*()>;

bool registerTestClass(const char* className, Factory factory);
QStringList registeredClassNames();
QObject* create(const QString& className);

} // namespace TavTestRegistry

#define TAV_REGISTER_TEST(Class)                                                                            \
    namespace {                                                                                             \
    const bool Class##Registered = TavTestRegistry::registerTestClass(#Class, [] { return new Class; });    \
    }
