#pragma once

#include <QObject>

// One cell of the instrument value grid: a fact with its text, icon and range colours.
// Only its place among the QML types exists so far; the work that uses it
// fills it in.
class InstrumentValueData : public QObject
{
    Q_OBJECT

public:
    explicit InstrumentValueData(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};

// Declared ahead of the QML registration, which then reuses the id.
Q_DECLARE_METATYPE(InstrumentValueData*)
