import QtQuick 2.15
import QtQuick.Controls 2.15

import Tavrion.Controllers 1.0

// The PX4 airframe page: the airframes by type, the vehicle's own marked.
// Its layout is the least that lets the controller run.
Item {
    property alias controller: pageController

    AirframeComponentController {
        id: pageController
    }

    Column {
        Text {
            objectName: "customConfigText"
            visible: pageController.showCustomConfigPanel
            text: qsTr("Your vehicle is using a custom airframe configuration.")
        }
        Repeater {
            model: pageController.airframeTypes
            Column {
                Image { source: modelData.imageResource }
                Text { text: modelData.name }
                Repeater {
                    model: modelData.airframes
                    Button {
                        text: modelData.text
                        highlighted: modelData.autostartId === pageController.autostartId
                        onClicked: pageController.autostartId = modelData.autostartId
                    }
                }
            }
        }
        Button {
            objectName: "applyButton"
            text: qsTr("Apply and Restart")
            onClicked: pageController.changeAutostart()
        }
    }
}
