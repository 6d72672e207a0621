import QtQuick 2.15

// The page's content comes with the setup screens.
Item {
}
