import QtQuick
import QtQuick.Controls as QQC
import Vexorin

// The window's popup menu, in the window's own dark colours whatever the system's scheme, and kept
// inside the window.
QQC.Menu {
    margins: 0

    palette.window: VxPalette.panel
    palette.windowText: VxPalette.text
    palette.base: VxPalette.surface
    palette.text: VxPalette.text
    palette.button: VxPalette.surface
    palette.buttonText: VxPalette.text
    palette.highlight: VxPalette.selected
    palette.highlightedText: VxPalette.text
    palette.light: VxPalette.hover
    palette.midlight: VxPalette.surface
    palette.mid: "#8a8a8a"
    palette.dark: VxPalette.border
    palette.shadow: "#101010"
}
