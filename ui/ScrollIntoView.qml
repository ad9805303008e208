pragma Singleton
import QtQuick

// Keeps the keyboard on what the user sees: reveal() scrolls every view that holds an item (its
// Flickable ancestors) just far enough to show it whole; shown() tells whether the item's centre lies
// inside every clipping ancestor, i.e. whether the user can see it now.
QtObject {
    function isFlickable(p) {
        return p.contentItem !== undefined && p.contentY !== undefined && p.flickableDirection !== undefined
    }

    // The smallest scroll offset that shows [start, start + size] inside a view of this length.
    function offsetShowing(offset, start, size, length, origin, extent) {
        let to = offset
        if (start + size > to + length)
            to = start + size - length
        if (start < to)
            to = start
        return Math.max(origin, Math.min(to, origin + Math.max(0, extent - length)))
    }

    function reveal(item) {
        for (let p = item ? item.parent : null; p; p = p.parent) {
            if (!isFlickable(p))
                continue
            const at = item.mapToItem(p.contentItem, 0, 0)
            p.contentY = offsetShowing(p.contentY, at.y, item.height, p.height, p.originY, p.contentHeight)
            p.contentX = offsetShowing(p.contentX, at.x, item.width, p.width, p.originX, p.contentWidth)
        }
    }

    function shown(item) {
        if (!item || !item.visible)
            return false
        for (let p = item.parent; p; p = p.parent) {
            if (!p.clip)
                continue
            const c = item.mapToItem(p, item.width / 2, item.height / 2)
            if (c.x < 0 || c.y < 0 || c.x > p.width || c.y > p.height)
                return false
        }
        return true
    }
}
