#include "window/key_router.hpp"

#include <vector>

#include <QQuickItem>

namespace vx::window {

namespace {

// ListView.Contain: the smallest scroll that shows the whole row.
constexpr int kContain = 4;

bool tab_through_rows(const QQuickItem* item) {
    return item->inherits("QQuickListView") && item->property("tabThroughRows").toBool();
}

QQuickItem* list_holding(QQuickItem* item) {
    for (QQuickItem* p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
        if (tab_through_rows(p)) return p;
    }
    return nullptr;
}

// The row (delegate) of `list` that holds `item`.
QQuickItem* row_holding(QQuickItem* item, const QQuickItem* list) {
    const auto* content = list->property("contentItem").value<QQuickItem*>();
    for (QQuickItem* it = item; it; it = it->parentItem()) {
        if (it->parentItem() == content) return it;
    }
    return nullptr;
}

void collect_stops(QQuickItem* item, std::vector<QQuickItem*>& out) {
    if (!item->isVisible() || !item->isEnabled()) return;
    if (item->activeFocusOnTab()) out.push_back(item);
    for (QQuickItem* child : item->childItems()) collect_stops(child, out);
}

// The row's Tab stops in the order Tab takes them (its item tree's).
std::vector<QQuickItem*> stops_of(QQuickItem* row) {
    std::vector<QQuickItem*> out;
    if (row) collect_stops(row, out);
    return out;
}

int row_count(const QQuickItem* list) { return list->property("count").toInt(); }

// Brings row `index` into view (the view makes it if it had not) and returns it.
QQuickItem* shown_row(QQuickItem* list, int index) {
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, kContain));
    QQuickItem* row = nullptr;
    QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, index));
    return row;
}

// Focuses the first (forward) or last stop of the first row from `index` on that has one.
bool enter_rows(QQuickItem* list, int index, bool forward) {
    for (int i = index; i >= 0 && i < row_count(list); i += forward ? 1 : -1) {
        const std::vector<QQuickItem*> stops = stops_of(shown_row(list, i));
        if (stops.empty()) continue;
        (forward ? stops.front() : stops.back())->forceActiveFocus(Qt::TabFocusReason);
        return true;
    }
    return false;
}

bool inside(const QQuickItem* item, const QQuickItem* ancestor) {
    for (const QQuickItem* it = item; it; it = it->parentItem()) {
        if (it == ancestor) return true;
    }
    return false;
}

// Focuses the next stop of the window's chain beyond the list.
bool leave_list(QQuickItem* from, const QQuickItem* list, bool forward) {
    QQuickItem* it = from;
    for (int guard = 0; guard < 100000; ++guard) {
        it = it->nextItemInFocusChain(forward);
        if (!it || it == from) return false;
        if (!inside(it, list)) {
            it->forceActiveFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return false;
}

int row_index(QQuickItem* row) { return row ? row->property("index").toInt() : -1; }

}  // namespace

bool tab_across_rows(QQuickItem* focus, bool forward) {
    if (!focus) return false;
    if (QQuickItem* list = list_holding(focus)) {
        QQuickItem* row = row_holding(focus, list);
        const std::vector<QQuickItem*> stops = stops_of(row);
        const auto at = std::find(stops.begin(), stops.end(), focus);
        // Within the row the window's own chain is right.
        if (at != stops.end() && (forward ? at + 1 != stops.end() : at != stops.begin())) return false;
        const int next = row_index(row) + (forward ? 1 : -1);
        if (next >= 0 && next < row_count(list) && enter_rows(list, next, forward)) return true;
        return leave_list(focus, list, forward);
    }
    // Coming from outside: the first row going forward, the last going back, whichever rows the view
    // holds at the moment.
    QQuickItem* natural = focus->nextItemInFocusChain(forward);
    QQuickItem* list = natural ? list_holding(natural) : nullptr;
    if (!list || row_count(list) == 0) return false;
    return enter_rows(list, forward ? 0 : row_count(list) - 1, forward);
}

void keep_focused_row(QQuickItem* focus) {
    QQuickItem* list = list_holding(focus);
    if (!list) return;
    // The current row is never released by the view, so the focused card survives scrolling away.
    const int index = row_index(row_holding(focus, list));
    if (index >= 0 && list->property("currentIndex").toInt() != index) list->setProperty("currentIndex", index);
}

}  // namespace vx::window
