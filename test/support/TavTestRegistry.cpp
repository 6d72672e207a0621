#include "TavTestRegistry.h"

#include <QMap>
#include <QStringList>

namespace {

QMap<QString, TavTestRegistry::Factory>& factories()
{
    static QMap<QString, TavTestRegistry::Factory> registry;
    return registry;
}

} // namespace

namespace TavTestRegistry {

bool registerTestClass(const char* className, Factory factory)
{
    factories().insert(QString::fromLatin1(className), std::move(factory));
    return true;
}

QStringList registeredClassNames()
{
    return factories().keys();
}

QObject* create(const QString& className)
{
    const auto it = factories().constFind(className);
    return it == factories().constEnd() ? nullptr : (*it)();
}

} // namespace TavTestRegistry
