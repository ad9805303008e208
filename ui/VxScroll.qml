pragma Singleton
import QtQuick

// Scroll bar measures shared by every view: a thumb never shorter than 24 px, so that a long list
// still has one a pointer can take. minimumSize(bar) is that as the fraction of the bar's track.
QtObject {
    readonly property real minimumThumb: 24

    function minimumSize(bar) {
        const track = bar ? (bar.orientation === Qt.Vertical ? bar.availableHeight : bar.availableWidth) : 0
        return track > 0 ? Math.min(1, minimumThumb / track) : 0
    }
}
