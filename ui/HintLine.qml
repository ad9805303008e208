import QtQuick
import Vexorin

// The hint line at the bottom of the 3D view.
VxLabel {
    objectName: "hintLine"
    text: "ЛКМ: выбор · ПКМ: вращение · Средняя: сдвиг · Колесо: масштаб"
    font.pixelSize: 11
    color: VxPalette.muted
    elide: Text.ElideRight
}
