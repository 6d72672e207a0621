#pragma once

#include <QList>
#include <QObject>
#include <QQmlListProperty>

// The actions of one tool strip, in the order QML declares them as its
// children. The QML engine owns the actions. GUI thread.
class ToolStripActionList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<QObject> model READ model NOTIFY modelChanged)
    Q_CLASSINFO("DefaultProperty", "model")

public:
    explicit ToolStripActionList(QObject* parent = nullptr);

    QQmlListProperty<QObject> model();

signals:
    void modelChanged();

private:
    static void _append(QQmlListProperty<QObject>* list, QObject* object);
    static int _count(QQmlListProperty<QObject>* list);
    static QObject* _at(QQmlListProperty<QObject>* list, int index);
    static void _clear(QQmlListProperty<QObject>* list);

    QList<QObject*> _objects;
};
