import QtQuick 2.15
import QtQuick.Controls 2.15

import Tavrion.Controllers 1.0

// The page's layout comes with the setup screens; it holds the items the
// controller drives while a calibration runs.
Item {
    property alias controller: pageController

    APMSensorsComponentController {
        id: pageController
        statusLog: statusTextArea
        progressBar: calibrationProgress
        nextButton: nextCalibrationButton
        cancelButton: cancelCalibrationButton
        orientationCalAreaHelpText: helpText
    }

    Column {
        TextArea {
            id: statusTextArea
            objectName: "statusLog"
            readOnly: true
        }
        ProgressBar {
            id: calibrationProgress
            objectName: "progressBar"
        }
        Button {
            id: nextCalibrationButton
            objectName: "nextButton"
            text: qsTr("Next")
            enabled: false
            onClicked: pageController.nextClicked()
        }
        Button {
            id: cancelCalibrationButton
            objectName: "cancelButton"
            text: qsTr("Cancel")
            enabled: false
            onClicked: pageController.cancelCalibration()
        }
        Text {
            id: helpText
            objectName: "orientationCalAreaHelpText"
        }
    }
}
