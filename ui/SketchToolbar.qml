import QtQuick

// The sketch tool's toolbar. It decides its own width and whether it needs two rows.
Rectangle {
    id: toolbar

    property bool twoRows: false

    implicitWidth: 320
    color: VxPalette.panel
    border.width: 1
    border.color: VxPalette.border
    radius: 8

    VxPressCatcher {}
}
