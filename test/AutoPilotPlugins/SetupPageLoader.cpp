/*
 * Compiles a page and creates its root object in one step; a page still loading, as from a network
 * URL, counts as failed.
 */
#include "SetupPageLoader.h"

#include <QDebug>
#include <QQmlComponent>
#include <QUrl>

std::unique_ptr<QObject> SetupPageLoader::load(const QUrl& page)
{
    QQmlComponent component(&_engine, page);
    if (component.status() != QQmlComponent::Ready) {
        qWarning() << page << component.errors();
        return nullptr;
    }
    std::unique_ptr<QObject> item(component.create());
    if (!item) {
        qWarning() << page << component.errors();
    }
    return item;
}
