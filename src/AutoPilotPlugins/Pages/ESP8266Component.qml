import QtQuick 2.15
import QtQuick.Controls 2.15

import Tavrion.Controllers 1.0

// The page's layout comes with the setup screens; its passwords are never
// shown in clear.
Item {
    property alias controller: pageController

    ESP8266ComponentController {
        id: pageController
    }

    Column {
        TextField {
            objectName: "wifiPasswordField"
            echoMode: TextInput.Password
            text: pageController.wifiPassword
            onEditingFinished: pageController.wifiPassword = text
        }
        TextField {
            objectName: "wifiPasswordStaField"
            echoMode: TextInput.Password
            text: pageController.wifiPasswordSta
            onEditingFinished: pageController.wifiPasswordSta = text
        }
    }
}
