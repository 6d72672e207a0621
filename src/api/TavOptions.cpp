/*
 * Makes the fly view options on demand and owns them.
 */
#include "TavOptions.h"

#include "TavFlyViewOptions.h"

#include <QQmlEngine>

TavOptions::TavOptions(QObject* parent)
    : QObject(parent)
{
}

TavOptions::~TavOptions() = default;

TavFlyViewOptions* TavOptions::flyView()
{
    if (!_flyViewOptions) {
        _flyViewOptions = std::make_unique<TavFlyViewOptions>(this);
        // Having no parent, the object could otherwise be claimed and deleted by QML.
        QQmlEngine::setObjectOwnership(_flyViewOptions.get(), QQmlEngine::CppOwnership);
    }
    return _flyViewOptions.get();
}
