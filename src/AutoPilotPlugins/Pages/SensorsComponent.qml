import QtQuick 2.15

// The sensors setup page of a PX4 vehicle.
SensorsSetup {
}
