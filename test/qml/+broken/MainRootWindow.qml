import QtQuick 2.15
import QtQuick.Window 2.15

// A root window that cannot be created: its only item names no type.
Window {
    visible: true

    NoSuchRootItem {
    }
}
