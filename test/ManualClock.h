#pragma once

#include <QObject>

// A clock for the window's automatic connector that moves only when the
// test moves it.
class ManualClock : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE qint64 now() const { return ms; }

    qint64 ms = 1000000;
};
