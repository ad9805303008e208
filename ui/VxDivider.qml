import QtQuick

// A 1-px rule.
Rectangle {
    height: 1
    color: VxPalette.border
}
