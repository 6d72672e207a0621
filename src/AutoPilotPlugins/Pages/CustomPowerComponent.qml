import QtQuick 2.15
import QtQuick.Controls 2.15

import Tavrion.Controllers 1.0

// The power page of firmware with the two-level voltage alarm: the live
// pack voltage, its divider calibration and the alarm levels. Every write
// waits for the vehicle to report the values back.
Item {
    property alias controller: pageController

    readonly property var _vehicle: pageController.vehicle
    readonly property bool _editable: _vehicle !== null && !_vehicle.armed
                                      && !_vehicle.vehicleLinkManager.communicationLost
                                      && !pageController.powerWritePending
    readonly property var _alarmEnabledFact: pageController.parameterExists(-1, "COM_VBAT_EN")
                                             ? pageController.getParameterFact(-1, "COM_VBAT_EN") : null
    readonly property var _actions: ["悬停（保持当前位置）", "下降（自动降落）", "返航"]

    PowerComponentController {
        id: pageController
        onPowerSettingsResult: resultText.text = message
    }

    // A batch with nothing to write has already reported its outcome.
    function _show(returned, waitingText) {
        if (returned !== "") {
            resultText.text = returned
        } else if (pageController.powerWritePending) {
            resultText.text = waitingText
        }
    }

    Column {
        GroupBox {
            title: "电池电压"
            Column {
                Text {
                    objectName: "liveVoltageText"
                    text: pageController.voltageFresh
                          ? "实时电压：" + pageController.liveVoltage.toFixed(2) + " V"
                          : "实时电压：等待有效电压数据"
                }
                Row {
                    TextField {
                        id: measuredField
                        objectName: "measuredVoltageField"
                        placeholderText: "实际测量电压（V）"
                    }
                    Button {
                        objectName: "calibrateVoltageButton"
                        text: "电压校准"
                        enabled: _editable && pageController.voltageFresh
                        onClicked: _show(pageController.calibrateVoltage(Number(measuredField.text)),
                                         "正在等待飞控确认电压校准…")
                    }
                }
            }
        }
        GroupBox {
            title: "两级电压报警"
            Column {
                CheckBox {
                    id: alarmEnabledBox
                    objectName: "alarmEnabledBox"
                    text: "启用两级电压报警"
                    checked: _alarmEnabledFact !== null && _alarmEnabledFact.rawValue === 1
                }
                TextField {
                    id: firstLevelField
                    objectName: "firstLevelField"
                    placeholderText: "一级报警电压（V）"
                }
                ComboBox {
                    id: firstActionBox
                    objectName: "firstActionBox"
                    model: _actions
                }
                TextField {
                    id: secondLevelField
                    objectName: "secondLevelField"
                    placeholderText: "二级报警电压（V）"
                }
                ComboBox {
                    id: secondActionBox
                    objectName: "secondActionBox"
                    model: _actions
                }
                Button {
                    objectName: "saveAlarmsButton"
                    text: "保存报警设置"
                    enabled: _editable
                    onClicked: _show(pageController.saveVoltageAlarms(Number(firstLevelField.text),
                                                                      Number(secondLevelField.text),
                                                                      firstActionBox.currentIndex,
                                                                      secondActionBox.currentIndex,
                                                                      alarmEnabledBox.checked),
                                     "正在等待飞控确认报警设置…")
                }
            }
        }
        Text {
            id: resultText
            objectName: "resultText"
            text: "阈值尚未填写时，定制报警默认关闭。"
        }
    }
}
