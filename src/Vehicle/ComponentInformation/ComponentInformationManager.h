#pragma once

#include <QObject>

class Vehicle;

// Downloads the component metadata of one vehicle, parented to it.
class ComponentInformationManager : public QObject
{
    Q_OBJECT

public:
    explicit ComponentInformationManager(Vehicle* vehicle);
};
