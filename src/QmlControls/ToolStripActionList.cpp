#include "ToolStripActionList.h"

ToolStripActionList::ToolStripActionList(QObject* parent)
    : QObject(parent)
{
}

QQmlListProperty<QObject> ToolStripActionList::model()
{
    // Removing the last entry and replacing one fall back to clear and
    // append, which the engine does with these four.
    return QQmlListProperty<QObject>(this, &_objects, &ToolStripActionList::_append, &ToolStripActionList::_count,
                                     &ToolStripActionList::_at, &ToolStripActionList::_clear);
}

void ToolStripActionList::_append(QQmlListProperty<QObject>* list, QObject* object)
{
    static_cast<QList<QObject*>*>(list->data)->append(object);
}

int ToolStripActionList::_count(QQmlListProperty<QObject>* list)
{
    return static_cast<QList<QObject*>*>(list->data)->count();
}

QObject* ToolStripActionList::_at(QQmlListProperty<QObject>* list, int index)
{
    return static_cast<QList<QObject*>*>(list->data)->value(index);
}

void ToolStripActionList::_clear(QQmlListProperty<QObject>* list)
{
    static_cast<QList<QObject*>*>(list->data)->clear();
}
