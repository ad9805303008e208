import QtQuick

// Covers the left column while a sketch is open.
Rectangle {
    color: "#b0202020"
    VxPressCatcher {}
}
