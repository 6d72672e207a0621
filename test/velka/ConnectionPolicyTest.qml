import QtQuick 2.15
import QtTest 1.15

import "qrc:/velka/ConnectionPolicy.js" as Policy

// Which ports are probed and when a saved link is tried again.
TestCase {
    name: "ConnectionPolicyTest"

    function test_usbCandidate_data() {
        return [
            { tag: "CP2102 description", label: "CP2102 USB to UART Bridge Controller", expected: true },
            { tag: "CH340 in lower case", label: "usb-ch340 serial", expected: true },
            { tag: "CH9102", label: "CH9102 Serial", expected: true },
            { tag: "FTDI manufacturer", label: "FT231X Basic UART FTDI", expected: true },
            { tag: "FT232R", label: "FT232R USB UART", expected: true },
            { tag: "USB-SERIAL with dash", label: "USB-SERIAL CH341A", expected: true },
            { tag: "USB Serial with space", label: "Prolific USB Serial", expected: true },
            { tag: "USB UART", label: "Generic usb uart", expected: true },
            { tag: "USBSerial run together", label: "USBSerial", expected: false },
            { tag: "port name only", label: "/dev/ttyUSB0", expected: false },
            { tag: "Windows port name", label: "COM3", expected: false },
            { tag: "flight controller", label: "PX4 FMU v5.x 3D Robotics", expected: false },
            { tag: "empty", label: "", expected: false },
            { tag: "absent", label: undefined, expected: false }
        ]
    }

    function test_usbCandidate(data) {
        compare(Policy.usbCandidate(data.label), data.expected)
    }

    function test_retryDue_data() {
        return [
            { tag: "never tried, even at the clock's start", last: undefined, now: 0, open: false, expected: true },
            { tag: "just tried", last: 1000, now: 8999, open: false, expected: false },
            { tag: "8000 ms later", last: 1000, now: 9000, open: false, expected: true },
            { tag: "open link, long ago", last: 0, now: 1e9, open: true, expected: false },
            { tag: "open link, never tried", last: undefined, now: 50000, open: true, expected: false }
        ]
    }

    function test_retryDue(data) {
        compare(Policy.retryDue(data.last, data.now, data.open), data.expected)
    }

    function test_retryIntervalIsTheProductionValue() {
        compare(Policy.retryIntervalMs, 8000)
    }
}
