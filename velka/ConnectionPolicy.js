.pragma library

// The two rules of automatic connection, shared by the connector and its
// tests: which serial ports look like USB adapters worth probing, and when a
// saved link may be tried again.

// Least time between two attempts on one saved configuration.
var retryIntervalMs = 8000

// Chip and adapter words of USB serial adapters, as their descriptions and
// manufacturers name them.
var _usbWords = /CH34|CH91|CP210|FTDI|FT232|USB[ -]SERIAL|USB[ -]UART/i

function usbCandidate(label) {
    return _usbWords.test(String(label))
}

// Times are milliseconds of a monotonic clock, which starts near 0: a
// configuration never tried (no last attempt) is due at once.
function retryDue(lastAttempt, now, linkOpen) {
    if (linkOpen) {
        return false
    }
    return lastAttempt === undefined || lastAttempt === null || now - lastAttempt >= retryIntervalMs
}
