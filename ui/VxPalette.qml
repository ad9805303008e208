pragma Singleton
import QtQuick

// The window's eight fixed colours. They never follow the system's light or dark scheme.
QtObject {
    readonly property color border: "#414141"
    readonly property color hover: "#484848"
    readonly property color muted: "#bbbbbb"
    readonly property color panel: "#292929"
    readonly property color pressed: "#606060"
    readonly property color surface: "#383838"
    readonly property color selected: "#565656"
    readonly property color text: "#f1f1f1"
}
