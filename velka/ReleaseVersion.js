.pragma library

var version = "2026.11.13.2"
var channel = "测试版"
