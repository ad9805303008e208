import QtQuick
import Vexorin

// The hint line at the bottom of the 3D view.
ViewportLine {
    objectName: "hintLine"
    text: "ЛКМ: выбор · ПКМ: вращение · Средняя: сдвиг · Колесо: масштаб"
}
