/*
 * Declares the row object that a view shows for one problem. The texts are fixed at construction,
 * hence the const fields and CONSTANT properties; a changed text needs a new object. Only the
 * expanded flag can change.
 */
#pragma once

#include <QObject>
#include <QString>

// One health or arming problem of the vehicle's current flight mode.
class HealthAndArmingCheckProblem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString message READ message CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString severity READ severity CONSTANT)
    // Lets a view remember an opened row.
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)

public:
    HealthAndArmingCheckProblem(const QString& message, const QString& description, const QString& severity,
                                QObject* parent = nullptr);

    const QString& message() const { return _message; }
    const QString& description() const { return _description; }
    // HealthAndArmingCheckReport passes "error", "warning" or, for less severe checks, an empty
    // text.
    const QString& severity() const { return _severity; }
    bool expanded() const { return _expanded; }
    void setExpanded(bool expanded);

signals:
    void expandedChanged();

private:
    const QString _message;
    const QString _description;
    const QString _severity;
    bool _expanded = false;
};
