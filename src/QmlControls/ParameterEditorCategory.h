#pragma once

#include "ParameterEditorGroup.h"
#include "QmlObjectListModel.h"

#include <QMap>
#include <QObject>
#include <QString>

// One parameter category of the parameter metadata with its groups.
class ParameterEditorCategory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QmlObjectListModel* groups READ groups CONSTANT)

public:
    ParameterEditorCategory(const QString& categoryName, QObject* parent)
        : QObject(parent)
        , _name(categoryName)
        , _groups(new QmlObjectListModel(this))
    {
    }

    QString name() const { return _name; }
    QmlObjectListModel* groups() const { return _groups; }
    ParameterEditorGroup* group(const QString& groupName) const { return _groupMap.value(groupName, nullptr); }
    // A new group of this category, placed at the index of groups.
    void insertGroup(int index, ParameterEditorGroup* group)
    {
        _groupMap.insert(group->name(), group);
        _groups->insert(index, group);
    }

private:
    const QString _name;
    QmlObjectListModel* const _groups;
    QMap<QString, ParameterEditorGroup*> _groupMap;
};
