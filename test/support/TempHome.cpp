/*
 * Creates the folders, then, depending on the scope, redirects this process's environment or
 * leaves that to childEnvironment(). _variables() is the one list behind the constructor, the
 * saved values and the child environment, so a variable added there reaches all three.
 */
#include "TempHome.h"

#include <QDir>
#include <QFile>

TempHome::TempHome(Scope scope)
    : _scope(scope)
{
    for (const Variable& variable : _variables()) {
        QDir().mkpath(variable.value);
        if (_scope == Scope::Object) {
            // The old value has to be saved before qputenv below overwrites it.
            _saved.append({variable.name, qgetenv(variable.name), qEnvironmentVariableIsSet(variable.name)});
        }
        if (_scope != Scope::Children) {
            qputenv(variable.name, QFile::encodeName(variable.value));
        }
    }
    // The XDG rules want the runtime folder open to its owner alone (mode 0700).
    QFile::setPermissions(path() + "/.runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TempHome::~TempHome()
{
    if (_scope != Scope::Object) {
        return;
    }
    for (const SavedVariable& variable : qAsConst(_saved)) {
        // An empty variable differs from an unset one, so wasSet decides.
        if (variable.wasSet) {
            qputenv(variable.name.constData(), variable.value);
        } else {
            qunsetenv(variable.name.constData());
        }
    }
}

QProcessEnvironment TempHome::childEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const Variable& variable : _variables()) {
        environment.insert(QString::fromLatin1(variable.name), variable.value);
    }
    return environment;
}

QList<TempHome::Variable> TempHome::_variables() const
{
    const QString home = path();
    return {{"HOME", home},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"XDG_RUNTIME_DIR", home + "/.runtime"}};
}
