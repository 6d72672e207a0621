/*
 * Maps class names to the factories and application hooks with which the main builds a test. The
 * map is filled during static initialisation, before main starts, and only looked up afterwards.
 */
#include "TavTestRegistry.h"

#include <QMap>
#include <QStringList>

namespace {

struct Registration {
    TavTestRegistry::Factory factory;
    TavTestRegistry::ApplicationHooks applicationHooks;
};

QMap<QString, Registration>& registrations()
{
    // Created on first use, because the order in which source files initialise their statics is
    // not fixed.
    static QMap<QString, Registration> registry;
    return registry;
}

} // namespace

namespace TavTestRegistry {

bool registerTestClass(const char* className, Factory factory, ApplicationHooks applicationHooks)
{
    // Registering a name again replaces its earlier entry.
    registrations().insert(QString::fromLatin1(className), {std::move(factory), std::move(applicationHooks)});
    // The value only gives the registering macro a constant to initialise.
    return true;
}

QStringList registeredClassNames()
{
    return registrations().keys();
}

QObject* create(const QString& className)
{
    const auto it = registrations().constFind(className);
    // Null for an unknown name; otherwise a new object that the caller owns.
    return it == registrations().constEnd() ? nullptr : it->factory();
}

ApplicationHooks applicationHooks(const QString& className)
{
    return registrations().value(className).applicationHooks;
}

} // namespace TavTestRegistry
