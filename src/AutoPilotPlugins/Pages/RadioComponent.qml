import QtQuick 2.15
import QtQuick.Controls 2.15

import Tavrion.Controllers 1.0

// The radio calibration page, for PX4 and ArduPilot vehicles alike. Its
// layout is the least that lets the controller run: the instructions, the
// help image, the three buttons and the transmitter's stick mode.
Item {
    property alias controller: pageController

    // Without RC_STICK_MODE the choice only picks the help images; with it
    // the firmware remaps the sticks, which it must not do armed or mid-calibration.
    readonly property bool stickModeEnabled: !pageController.directStickModeAvailable
                                             || pageController.stickModeSwitchAllowed

    RadioComponentController {
        id: pageController
        statusText: instructionsText
        cancelButton: cancelCalibrationButton
        nextButton: nextCalibrationButton
        skipButton: skipCalibrationButton
    }

    Component.onCompleted: pageController.start()

    Column {
        Row {
            Button {
                objectName: "stickMode1Button"
                text: "模式1 日本手"
                highlighted: pageController.transmitterMode === 1
                enabled: stickModeEnabled
                onClicked: pageController.transmitterMode = 1
            }
            Button {
                objectName: "stickMode2Button"
                text: "模式2 美国手"
                highlighted: pageController.transmitterMode === 2
                enabled: stickModeEnabled
                onClicked: pageController.transmitterMode = 2
            }
        }
        Text {
            objectName: "stickModeExplanation"
            text: pageController.directStickModeAvailable
                  ? "直接切换飞控通道：日本手 CH2俯仰 / CH3油门；美国手 CH3俯仰 / CH2油门。CH1副翼、CH4方向固定。切换后将油门放低并确认通道响应。"
                  : "当前固件不支持直接手型切换，按钮仅选择校准图示。"
        }
        Text {
            id: instructionsText
            objectName: "statusText"
        }
        Image {
            objectName: "helpImage"
            source: pageController.imageHelp === "" ? "" : "qrc:/qmlimages/" + pageController.imageHelp
        }
        Row {
            Button {
                id: skipCalibrationButton
                objectName: "skipButton"
                text: qsTr("Skip")
                enabled: false
                onClicked: pageController.skipButtonClicked()
            }
            Button {
                id: cancelCalibrationButton
                objectName: "cancelButton"
                text: qsTr("Cancel")
                enabled: false
                onClicked: pageController.cancelButtonClicked()
            }
            Button {
                id: nextCalibrationButton
                objectName: "nextButton"
                text: qsTr("Calibrate")
                onClicked: pageController.nextButtonClicked()
            }
        }
    }
}
