#pragma once

#include <QHash>
#include <QMetaObject>
#include <QObject>

// Something that several features switch off, each for its own time: it
// stays off until the last owner has resumed it, or was destroyed. Repeated
// suspensions by one owner count once, and an owner resumes only its own.
// Lives on the thread of the object that holds it.
class TavSuspension : public QObject
{
    Q_OBJECT

public:
    explicit TavSuspension(QObject* parent = nullptr);

    bool isSuspended() const { return !_owners.isEmpty(); }
    void suspend(const QObject* owner);
    void resume(const QObject* owner);

signals:
    // Only when the first owner comes or the last one goes.
    void suspendedChanged(bool suspended);

private:
    // The owners' destruction watches.
    QHash<const QObject*, QMetaObject::Connection> _owners;
};
