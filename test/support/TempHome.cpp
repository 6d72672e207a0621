#include "TempHome.h"

#include <QDir>
#include <QFile>

namespace {

const char* const homeVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

} // namespace

TempHome::TempHome(OnDestruction onDestruction)
    : _onDestruction(onDestruction)
{
    const QString home = _dir.path();
    const QString subFolders[] = {"/.config", "/.local/share", "/.cache", "/.runtime"};
    int index = 0;
    for (const char* name : homeVariables) {
        _saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        const QString value = index == 0 ? home : home + subFolders[index - 1];
        QDir().mkpath(value);
        qputenv(name, QFile::encodeName(value));
        ++index;
    }
    QFile::setPermissions(home + "/.runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TempHome::~TempHome()
{
    if (_onDestruction == OnDestruction::Keep) {
        return;
    }
    for (const SavedVariable& variable : qAsConst(_saved)) {
        if (variable.wasSet) {
            qputenv(variable.name.constData(), variable.value);
        } else {
            qunsetenv(variable.name.constData());
        }
    }
}
