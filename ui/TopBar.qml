import QtQuick
import Vexorin

// The top bar: home button, tab strip and settings button. Always shown.
Rectangle {
    id: bar

    property bool homeHighlighted: false
    property real tabStripWidth: 0
    // While the sketch tool is open neither page can be shown: Tab passes the two buttons by.
    readonly property bool tabStops: !App.sketch_open

    signal homeClicked()
    signal settingsClicked()

    color: VxPalette.panel

    VxToolButton {
        id: homeButton
        objectName: "homeButton"
        tabStop: bar.tabStops
        x: 12; y: 7; width: 40; height: 38
        iconSource: "icons/home.svg"
        accessibleLabel: "Главная"
        highlighted: bar.homeHighlighted
        onClicked: bar.homeClicked()
    }

    TabStrip {
        id: tabStrip
        objectName: "tabStrip"
        x: 64; y: 7
        width: bar.tabStripWidth
        height: 46
    }

    VxToolButton {
        id: settingsButton
        objectName: "settingsButton"
        tabStop: bar.tabStops
        x: bar.width - 52; y: 7; width: 40; height: 38
        iconSource: "icons/settings.svg"
        accessibleLabel: "Настройки"
        highlighted: App.settings_visible
        onClicked: bar.settingsClicked()
    }
}
