import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15

// The main window. The route planner fills it; until then it offers the
// entry points the application calls by name.
ApplicationWindow {
    id: mainWindow
    width: 1280
    height: 800
    visible: true
    title: Qt.application.name

    property bool _forceClose: false

    function _showMessageDialog(dialogTitle, dialogText) {
        messageDialog.title = dialogTitle
        messageDialog.text = dialogText
        messageDialog.open()
    }

    function showCriticalVehicleMessage(message) {
        _showMessageDialog(Qt.application.name, message)
    }

    function showSetupTool() {
    }

    function attemptWindowClose() {
        _forceClose = true
        mainWindow.close()
    }

    onClosing: {
        if (!_forceClose) {
            close.accepted = false
            attemptWindowClose()
        }
    }

    Dialog {
        id: messageDialog
        objectName: "messageDialog"
        property alias text: messageLabel.text
        anchors.centerIn: parent
        width: Math.min(mainWindow.width * 0.8, 600)
        modal: true
        standardButtons: Dialog.Ok

        Label {
            id: messageLabel
            width: parent.width
            wrapMode: Text.WordWrap
        }
    }
}
