#pragma once

#include <QList>
#include <QObject>

#include <functional>

class QCoreApplication;

// Every QtTest class of a test executable registers itself here; the
// executable's main runs the one whose name is its first argument, so CTest
// sees one test per class while each area builds only one executable.
namespace TavTestRegistry {

using Factory = std::function<QObject*()>;

// How a test class gets its application object: by default a plain
// QApplication; classes that need the whole system bring their own.
struct ApplicationHooks {
    std::function<QCoreApplication*(int& argc, char** argv)> create;
    std::function<void(QCoreApplication*)> destroy;
};

bool registerTestClass(const char* className, Factory factory, ApplicationHooks applicationHooks = {});
QStringList registeredClassNames();
QObject* create(const QString& className);
ApplicationHooks applicationHooks(const QString& className);

} // namespace TavTestRegistry

#define TAV_REGISTER_TEST(Class)                                                                            \
    namespace {                                                                                             \
    const bool Class##Registered = TavTestRegistry::registerTestClass(#Class, [] { return new Class; });    \
    }
