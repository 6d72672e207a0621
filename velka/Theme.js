.pragma library

// The route planner's visual tokens: one dark theme sized for Chinese text
// on desktops at 100 % and 125 % scaling. Colours are "#RRGGBB" or
// "#AARRGGBB", sizes pixels, motion milliseconds.

var canvas = "#0F172A"
var panel = "#101827"
var surface = "#151E2E"
var raised = "#202B3C"
var inset = "#0C1527"
var edge = "#2B3647"
var edgeStrong = "#526176"
var divider = "#263142"
var text = "#E6EDF6"
var muted = "#B2BDCD"
var subdued = "#96A5B9"
var disabled = "#7E8EA5"
var primary = "#3C6085"
var primaryHover = "#466C93"
var primaryPressed = "#355779"
var hover = "#253951"
var pressed = "#2A405B"
var active = "#B5E853"
var activeSurface = "#202B3C"
var activeEdge = "#8097C94E"
var warning = "#E7AE58"
var danger = "#E47878"
var dangerSurface = "#392630"

var numberFont = "Consolas"
var textFont = "Microsoft YaHei"

var motion = 110

var small = 14
var body = 16
var section = 18
var title = 22
var metric = 24
