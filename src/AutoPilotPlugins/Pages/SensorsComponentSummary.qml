import QtQuick 2.15

// The summary's content comes with the setup screens.
Item {
}
