#pragma once

#include <QObject>

// The options of the core plugin that shape the application's behaviour.
class TavOptions : public QObject
{
    Q_OBJECT

public:
    explicit TavOptions(QObject* parent);

    // Whether more than one vehicle may be connected at a time.
    bool multiVehicleEnabled() const { return true; }
};
