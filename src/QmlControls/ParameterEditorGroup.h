#pragma once

#include "QmlObjectListModel.h"

#include <QObject>
#include <QString>

// One group of a parameter category: the parameter facts whose metadata
// names the group.
class ParameterEditorGroup : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QmlObjectListModel* facts READ facts CONSTANT)

public:
    ParameterEditorGroup(const QString& groupName, QObject* parent)
        : QObject(parent)
        , _name(groupName)
        , _facts(new QmlObjectListModel(this))
    {
    }

    QString name() const { return _name; }
    QmlObjectListModel* facts() const { return _facts; }


private:
    const QString _name;
    QmlObjectListModel* const _facts;
};
