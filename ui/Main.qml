import QtQuick
import Vexorin
import QtQuick.Layouts

// The main window: a fixed frame of a 220-wide left column, a 300-wide right column and a 56-high
// top bar around the 3D view. Every region below is placed relative to mainArea.
Window {
    id: root
    objectName: "mainWindow"

    width: 1300
    height: 760
    minimumWidth: 760
    minimumHeight: 520
    visible: true
    title: (App.system_title_stable || !App.unsaved) ? "Vexorin" : "Vexorin *"
    color: styleColors.window.hslLightness < 0.5 ? "#1c1c1c" : "#fafafa"

    SystemPalette { id: styleColors; colorGroup: SystemPalette.Active }

    // Whatever takes the keyboard is scrolled into view, in the home list, the properties panel and
    // the settings page alike.
    onActiveFocusItemChanged: ScrollIntoView.reveal(activeFocusItem)

    // Shared derived values: each computed once and read by every region that needs it.
    readonly property real workspaceTop: App.workspace_top
    readonly property real viewportHeight: mainArea.height - App.workspace_top
    readonly property bool homeScreenShown: App.home_visible && !App.new_project_visible && !App.settings_visible
    readonly property bool overlaysVisible: !App.sketch_open
    // While a page covers the editor, nothing of the editor takes focus, keys or presses.
    readonly property bool editorLive: !App.home_visible

    // Layout values handed to the regions.
    readonly property real homeColumnWidth: Math.min(width - 48, 900)
    readonly property real homeColumnX: (width - homeColumnWidth) / 2
    readonly property real tabStripWidth: width - 128

    // Enabled states, words and tooltip texts of the controls.
    readonly property int groupCount: App.group_ids ? App.group_ids.count : 0
    readonly property int sceneCount: App.scene_objects ? App.scene_objects.count : 0
    readonly property bool selectionEditable: App.primitive_kind !== 0
    readonly property bool selectionToolsEnabled: App.primitive_kind !== 0 && !App.busy
    readonly property string holeWord: App.selection_is_hole ? "Тело" : "Отверстие"
    readonly property string unionWord: App.busy ? "Вычисление…" : "Объединить"
    readonly property bool unionEnabled: App.can_combine && !App.busy
    readonly property bool intersectEnabled: App.can_intersect && !App.busy
    readonly property string holeTipBody: App.selection_is_hole
        ? "Превратить выбранное отверстие обратно в тело."
        : "Отверстие вычитает материал при объединении или экспорте STL. Сначала поместите его внутрь тела."
    readonly property string unionTipBody: groupCount > 1
        ? "Обработать " + groupCount + " выбранных объектов: соединить тела и вычесть отверстия. Отмена восстановит исходные фигуры."
        : "Обработать ВСЕ " + sceneCount + " объектов сцены: соединить тела и вычесть отверстия. Ctrl / ⌘ + щелчок в списке позволяет выбрать нужные объекты."
    readonly property string intersectTipBody: "Оставить общий объём " + groupCount
        + " выбранных тел. Исходные тела заменяются результатом. Для выбора нескольких используйте Ctrl / ⌘ + щелчок в списке. Отверстия не участвуют."

    // Vertical split: the drawn menu bar (when the platform has no native one) above the main area.
    ColumnLayout {
        id: verticalSplit
        anchors.fill: parent
        spacing: 0

        // Slot of the drawn menu bar: its child is the menu bar; leave it empty and set
        // nativeMenuBar where the platform shows the menus itself.
        Item {
            id: menuBarSlot
            objectName: "menuBarSlot"
            property bool nativeMenuBar: false
            readonly property real reportedMinimumHeight: children.length > 0 ? children[0].implicitHeight : 0
            readonly property real barHeight: Math.max(40, reportedMinimumHeight)
            visible: !nativeMenuBar
            Layout.fillWidth: true
            Layout.minimumHeight: barHeight
            Layout.maximumHeight: barHeight
            Layout.preferredHeight: barHeight

            AppMenuBar { width: parent.width; height: parent.height }
        }

        Item {
            id: mainArea
            objectName: "mainArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 0
            Layout.preferredHeight: 0

            // Bottom of the stack: the root focus scope over the workspace. The arrow-key bindings
            // go inside it.
            FocusScope {
                id: rootFocusScope
                objectName: "rootFocusScope"
                x: 220
                y: App.workspace_top
                width: mainArea.width - 520
                height: root.viewportHeight
                focus: true
                // A stop that shows nothing: in the sketch tool, where the arrows do nothing, Tab
                // passes it by.
                activeFocusOnTab: !App.sketch_open
                enabled: root.editorLive
                // Back from a page with focus nowhere: the arrow keys work again at once.
                onEnabledChanged: {
                    if (enabled && (!root.activeFocusItem || root.activeFocusItem === root.contentItem))
                        forceActiveFocus()
                }
            }

            LeftPanel {
                id: leftPanel
                objectName: "leftPanel"
                enabled: root.editorLive
                x: 0
                y: 0
                width: 220
                height: mainArea.height
                panelTop: App.panel_top
                paletteEnabled: !App.busy
                rows: App.scene_objects
                // A row takes no focus itself: a field being typed in commits to its object first.
                onRowPressed: (objectId, additive) => { App.invoke_commit_text(); App.invoke_select_object(objectId, additive) }
                onShowRequested: (objectId) => { App.invoke_select_object(objectId, false); App.invoke_fit_view(true) }
                onDuplicateRequested: (objectId) => App.invoke_duplicate_object(objectId)
                onHoleRequested: (objectId) => App.invoke_set_hole(objectId)
                onDeleteRequested: (objectId) => App.invoke_delete_object(objectId)
                onCubeClicked: App.invoke_add_cube()
                onSphereClicked: App.invoke_add_sphere()
                onCylinderClicked: App.invoke_add_cylinder()
                onConeClicked: App.invoke_add_cone()
                onPyramidClicked: App.invoke_add_pyramid()
                onTorusClicked: App.invoke_add_torus()
                onSketchClicked: App.invoke_begin_sketch()
            }

            // Black beneath the 3D view's opacity layer, so that the layer's dimming during a tab
            // switch darkens the picture instead of mixing in the window's own (possibly light) colour.
            Rectangle {
                objectName: "viewportBackdrop"
                x: 220
                y: App.workspace_top
                width: mainArea.width - 520
                height: root.viewportHeight
                color: "#000000"
            }

            // The 3D view inside its opacity layer.
            Item {
                id: viewportLayer
                objectName: "viewportLayer"
                x: 220
                y: App.workspace_top
                width: mainArea.width - 520
                height: root.viewportHeight

                ViewportImage {
                    id: viewportImage
                    objectName: "viewportImage"
                    anchors.fill: parent
                    Accessible.role: Accessible.Graphic
                    Accessible.name: ""
                }

                opacity: App.tab_transition ? 0.94 : 1
                Behavior on opacity {
                    NumberAnimation { objectName: "viewportLayerFade"; duration: 130; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
                }
            }

            // Slot of the viewport pointer area.
            Item {
                id: viewportArea
                objectName: "viewportArea"
                enabled: root.editorLive
                x: 220
                y: App.workspace_top
                width: mainArea.width - 520
                height: root.viewportHeight

                ViewportArea { anchors.fill: parent }
            }

            ModeBar {
                id: modeBar
                objectName: "modeBar"
                enabled: root.editorLive
                x: 236
                y: App.workspace_top + 18
                width: 192
                height: 54
                visible: root.overlaysVisible
                toolsEnabled: root.selectionToolsEnabled
                onModeClicked: (mode) => App.invoke_choose_mode(mode)
            }

            CombineBar {
                id: combineBar
                objectName: "combineBar"
                enabled: root.editorLive
                x: 236
                y: App.workspace_top + 80
                width: 146
                height: 54
                visible: root.overlaysVisible
                holeEnabled: root.selectionToolsEnabled
                holeWord: root.holeWord
                holeTipBody: root.holeTipBody
                unionEnabled: root.unionEnabled
                unionWord: root.unionWord
                unionTipBody: root.unionTipBody
                intersectEnabled: root.intersectEnabled
                intersectTipBody: root.intersectTipBody
                onHoleClicked: App.invoke_set_hole("")
                onUnionClicked: App.invoke_combine_scene(false)
                onIntersectClicked: App.invoke_combine_scene(true)
            }

            // Slot of the hint line; its height follows its text.
            Item {
                id: hintLineSlot
                objectName: "hintLineSlot"
                x: 238
                y: mainArea.height - 30
                width: mainArea.width - 556
                height: childrenRect.height
                visible: root.overlaysVisible

                HintLine { width: parent.width }
            }

            // Slot of the grid caption line.
            Item {
                id: gridCaptionSlot
                objectName: "gridCaptionSlot"
                x: 238
                y: mainArea.height - 49
                width: mainArea.width - 556
                height: childrenRect.height

                GridCaptionLine { width: parent.width }
            }

            // Slot of the status toast: the toast positions itself vertically inside the main area.
            Item {
                id: statusToastSlot
                objectName: "statusToastSlot"
                x: 236
                y: 0
                width: Math.min(mainArea.width - 552, 480)
                height: mainArea.height

                StatusToast { anchors.fill: parent }
            }

            PropertiesPanel {
                id: propertiesPanel
                objectName: "propertiesPanel"
                enabled: root.editorLive
                x: mainArea.width - 300
                y: App.workspace_top
                width: 300
                height: root.viewportHeight
                visible: root.overlaysVisible
                fieldsEnabled: root.selectionEditable
                onNameCommitted: App.invoke_rename(App.object_name)
                onHexCommitted: App.invoke_set_color(App.color_hex)
                onSwatchClicked: (hex) => App.invoke_set_color(hex)
                onValuesCommitted: (mode, x, y, z) => App.invoke_apply_values(mode, x, y, z)
            }

            HomeScreen {
                id: homeScreen
                objectName: "homeScreen"
                x: 0
                y: 0
                width: mainArea.width
                height: mainArea.height
                visible: root.homeScreenShown
                columnX: root.homeColumnX
                columnWidth: root.homeColumnWidth
                onNewProjectClicked: App.invoke_begin_new_project()
                onOpenFileClicked: App.invoke_open_project()
            }

            NewProjectDialog {
                id: newProjectLayer
                objectName: "newProjectLayer"
                x: 0
                y: App.workspace_top
                width: mainArea.width
                height: root.viewportHeight
                visible: App.new_project_visible
                enabled: !App.settings_visible
                onChooseFolderClicked: App.invoke_choose_project_folder()
                onCancelClicked: App.invoke_cancel_new_project()
                onCreateClicked: App.invoke_create_project()
            }

            SettingsDialog {
                id: settingsLayer
                objectName: "settingsLayer"
                x: 0
                y: App.workspace_top
                width: mainArea.width
                height: root.viewportHeight
                visible: App.settings_visible
                onApplyClicked: App.invoke_apply_grid_settings()
            }

            TopBar {
                id: topBar
                objectName: "topBar"
                x: 0
                y: 0
                width: mainArea.width
                height: 56
                homeHighlighted: root.homeScreenShown
                tabStripWidth: root.tabStripWidth
                onHomeClicked: App.invoke_show_home()
                onSettingsClicked: App.invoke_show_settings()
            }

            // Sketch groups, stacked over everything else while the sketch tool is open.
            Loader {
                id: sketchScrimLoader
                objectName: "sketchScrimLoader"
                active: App.sketch_open
                x: 0
                y: App.workspace_top
                width: 220
                height: root.viewportHeight
                sourceComponent: SketchScrim { objectName: "sketchScrim" }
            }

            Loader {
                id: sketchSidePanelLoader
                objectName: "sketchSidePanelLoader"
                active: App.sketch_open
                x: mainArea.width - 300
                y: App.workspace_top
                width: 300
                height: root.viewportHeight
                sourceComponent: SketchSidePanel { objectName: "sketchSidePanel" }
            }

            Loader {
                id: sketchToolbarLoader
                objectName: "sketchToolbarLoader"
                active: App.sketch_open
                x: 228
                y: App.workspace_top + 8
                width: item ? item.implicitWidth : 0
                height: item ? item.implicitHeight : 54
                sourceComponent: SketchToolbar { objectName: "sketchToolbar"; windowWidth: mainArea.width }
            }
        }
    }
}
