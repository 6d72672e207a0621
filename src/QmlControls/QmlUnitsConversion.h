#pragma once

#include <QObject>

// Converts values between the units the user chose and the system's own.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class QmlUnitsConversion : public QObject
{
    Q_OBJECT

public:
    explicit QmlUnitsConversion(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};
