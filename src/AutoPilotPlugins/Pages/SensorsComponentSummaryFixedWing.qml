import QtQuick 2.15

// The summary of a vehicle with an airspeed sensor; its content comes with
// the setup screens.
Item {
}
