import QtQuick 2.15
import QtQuick.Controls 2.15

import Tavrion.Controllers 1.0

// The calibration area of the PX4 sensors page: the buttons that start each
// calibration, the log, the progress and the orientation help, handed to
// the controller that drives them while a calibration runs.
Item {
    property alias controller: pageController

    SensorsComponentController {
        id: pageController
        statusLog: statusTextArea
        progressBar: calibrationProgress
        compassButton: compassCalibrationButton
        gyroButton: gyroCalibrationButton
        accelButton: accelCalibrationButton
        airspeedButton: airspeedCalibrationButton
        levelButton: levelCalibrationButton
        cancelButton: cancelCalibrationButton
        setOrientationsButton: orientationsButton
        orientationCalAreaHelpText: helpText

        onResetStatusTextArea: statusTextArea.clear()
    }

    Column {
        Row {
            Button {
                id: compassCalibrationButton
                objectName: "compassButton"
                text: qsTr("Compass")
                onClicked: pageController.calibrateCompass()
            }
            Button {
                id: gyroCalibrationButton
                objectName: "gyroButton"
                text: qsTr("Gyroscope")
                onClicked: pageController.calibrateGyro()
            }
            Button {
                id: accelCalibrationButton
                objectName: "accelButton"
                text: qsTr("Accelerometer")
                onClicked: pageController.calibrateAccel()
            }
            Button {
                id: levelCalibrationButton
                objectName: "levelButton"
                text: qsTr("Level Horizon")
                onClicked: pageController.calibrateLevel()
            }
            Button {
                id: airspeedCalibrationButton
                objectName: "airspeedButton"
                text: qsTr("Airspeed")
                onClicked: pageController.calibrateAirspeed()
            }
            Button {
                id: orientationsButton
                objectName: "setOrientationsButton"
                text: qsTr("Orientations")
            }
            Button {
                id: cancelCalibrationButton
                objectName: "cancelButton"
                text: qsTr("Cancel")
                enabled: false
                onClicked: pageController.cancelCalibration()
            }
        }
        ProgressBar {
            id: calibrationProgress
            objectName: "progressBar"
        }
        Text {
            id: helpText
            objectName: "orientationCalAreaHelpText"
            visible: pageController.showOrientationCalArea
        }
        TextArea {
            id: statusTextArea
            objectName: "statusLog"
            readOnly: true
            // The vehicle's texts are shown as they came, never as markup.
            textFormat: TextEdit.PlainText
        }
    }
}
