import QtQuick
import QtQuick.Controls as QQC
import Vexorin

// The style's scroll bar with the window's shortest thumb (VxScroll).
QQC.ScrollBar {
    id: bar
    minimumSize: VxScroll.minimumSize(bar)
}
