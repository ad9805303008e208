import QtQuick
import QtQuick.Controls as QQC
import Vexorin

// Open project tabs, then the new-project pseudo-tab, each 178 × 38, 4 apart, in a horizontally
// scrolling view that never scrolls by itself.
QQC.ScrollView {
    id: strip

    readonly property int slotCount: (App.open_tabs ? App.open_tabs.count : 0) + (App.new_project_open ? 1 : 0)
    readonly property alias flick: stripFlick

    padding: 0
    contentWidth: Math.max(width, 182 * slotCount)
    contentHeight: 38
    // Tabs beyond the strip's edge show as a bar below them at all times, not only under the pointer.
    // (From the tabs themselves, not the content size, which lags a resize for a moment.)
    QQC.ScrollBar.horizontal.policy: 182 * strip.slotCount > strip.width ? QQC.ScrollBar.AlwaysOn : QQC.ScrollBar.AsNeeded
    QQC.ScrollBar.horizontal.minimumSize: VxScroll.minimumSize(QQC.ScrollBar.horizontal)
    QQC.ScrollBar.vertical.policy: QQC.ScrollBar.AlwaysOff

    Flickable {
        id: stripFlick
        objectName: "tabStripFlick"
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.HorizontalFlick
        contentWidth: strip.contentWidth
        contentHeight: 38

        Row {
            id: tabRow
            objectName: "tabRow"
            spacing: 4
            height: 38

            Repeater {
                objectName: "tabRepeater"
                model: App.open_tabs
                delegate: TabItem {
                    required property string name
                    required property string path
                    required property bool active
                    required property bool unsaved
                    objectName: "tab"
                    title: name + ((unsaved || (active && App.unsaved)) ? " *" : "")
                    elideTitle: true
                    lit: active && !App.home_visible
                    // A tab takes no focus itself: a field being typed in commits to its project first.
                    onSwitchClicked: { App.invoke_commit_text(); App.invoke_switch_tab(path) }
                    onCloseClicked: { App.invoke_commit_text(); App.invoke_close_tab(path) }
                }
            }

            Loader {
                objectName: "newProjectTabLoader"
                active: App.new_project_open
                visible: active
                width: active ? 178 : 0
                height: 38
                sourceComponent: TabItem {
                    objectName: "newProjectTab"
                    title: "Новый проект"
                    lit: App.new_project_visible
                    onSwitchClicked: { App.invoke_commit_text(); App.invoke_begin_new_project() }
                    onCloseClicked: App.invoke_cancel_new_project()
                }
            }
        }

        // The wheel scrolls the strip sideways (a mouse has only the vertical wheel); presses go
        // through to the tabs.
        MouseArea {
            objectName: "tabStripWheel"
            width: stripFlick.contentWidth
            height: 38
            acceptedButtons: Qt.NoButton
            onWheel: (wheel) => {
                const delta = wheel.angleDelta.x !== 0 ? wheel.angleDelta.x : wheel.angleDelta.y
                const end = Math.max(0, stripFlick.contentWidth - stripFlick.width)
                // Half a tab per notch of the wheel.
                stripFlick.contentX = Math.max(0, Math.min(end, stripFlick.contentX - delta / 120 * 91))
                wheel.accepted = true
            }
        }
    }
}
