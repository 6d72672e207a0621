#pragma once

#include <QQmlEngine>

#include <memory>

class QObject;
class QUrl;

// Creates the pages setup components name in one QML engine of its own, as
// the setup view does when the user opens them.
class SetupPageLoader
{
public:
    // The page's root object; null, after a warning with QML's errors, when
    // the page does not load.
    std::unique_ptr<QObject> load(const QUrl& page);

private:
    QQmlEngine _engine;
};
