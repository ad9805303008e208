#include "window/window.hpp"

#include <algorithm>

#include <QHash>

namespace vx {

namespace {

QString row_key(const ProjectRow& r) { return r.path; }
QString row_key(const TabRow& r) { return r.path; }
QString row_key(const SceneRow& r) { return r.id; }
QString row_key(const QString& r) { return r; }

// What the model must do for each step of an in-place update; the Qt notifications are protected
// members of the model, so the model hands them in.
struct RowOps {
    std::function<void(int, int)> begin_remove, begin_insert;
    std::function<void()> end_remove, end_insert;
    std::function<void(int, int)> begin_move;  // one row from `from` to before `to`
    std::function<void()> end_move;
    std::function<void(int)> changed;
};

// Turns `rows` into `next` with removals, moves, inserts and changes, keeping each kept row's identity
// (rows are matched by key; a repeated key matches its first occurrence).
template <class Row>
void update_rows(std::vector<Row>& rows, std::vector<Row> next, const RowOps& ops) {
    auto key_in = [](const std::vector<Row>& list, const QString& key, std::size_t from) {
        for (std::size_t i = from; i < list.size(); ++i) {
            if (row_key(list[i]) == key) return true;
        }
        return false;
    };
    // 1. Rows whose key is gone (or appears more often than in `next`), from the back. Counted
    // through hash tables: a refresh rewrites every row, so this must stay linear in the row count.
    QHash<QString, qsizetype> wanted_count;
    for (const Row& r : next) ++wanted_count[row_key(r)];
    QHash<QString, qsizetype> in_prefix;  // occurrences of each key in rows[0, i)
    for (const Row& r : rows) ++in_prefix[row_key(r)];
    for (std::size_t i = rows.size(); i-- > 0;) {
        const QString key = row_key(rows[i]);
        const qsizetype before = --in_prefix[key];
        if (before >= wanted_count.value(key, 0)) {
            ops.begin_remove(static_cast<int>(i), static_cast<int>(i));
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
            ops.end_remove();
        }
    }
    // 2. Walk the wanted order: keep, move up, or insert.
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (i == rows.size()) {
            // Everything from here on is new: one insertion, so a view takes a whole library at once.
            ops.begin_insert(static_cast<int>(i), static_cast<int>(next.size()) - 1);
            rows.insert(rows.end(), std::make_move_iterator(next.begin() + static_cast<std::ptrdiff_t>(i)),
                        std::make_move_iterator(next.end()));
            ops.end_insert();
            break;
        }
        const QString key = row_key(next[i]);
        if (i < rows.size() && row_key(rows[i]) == key) {
            if (!(rows[i] == next[i])) {
                rows[i] = next[i];
                ops.changed(static_cast<int>(i));
            }
            continue;
        }
        std::size_t found = rows.size();
        for (std::size_t j = i + 1; j < rows.size(); ++j) {
            if (row_key(rows[j]) == key) {
                found = j;
                break;
            }
        }
        if (found < rows.size() && key_in(rows, key, i + 1)) {
            ops.begin_move(static_cast<int>(found), static_cast<int>(i));
            Row moved = std::move(rows[found]);
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(found));
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i), std::move(moved));
            ops.end_move();
            if (!(rows[i] == next[i])) {
                rows[i] = next[i];
                ops.changed(static_cast<int>(i));
            }
        } else {
            ops.begin_insert(static_cast<int>(i), static_cast<int>(i));
            rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i), next[i]);
            ops.end_insert();
        }
    }
    // Anything left past the end (only when keys repeat oddly) goes.
    if (rows.size() > next.size()) {
        ops.begin_remove(static_cast<int>(next.size()), static_cast<int>(rows.size()) - 1);
        rows.resize(next.size());
        ops.end_remove();
    }
}

#define VX_ROW_OPS(Model)                                                                          \
    RowOps ops;                                                                                    \
    ops.begin_remove = [this](int a, int b) { beginRemoveRows({}, a, b); };                        \
    ops.end_remove = [this] { endRemoveRows(); };                                                  \
    ops.begin_insert = [this](int a, int b) { beginInsertRows({}, a, b); };                        \
    ops.end_insert = [this] { endInsertRows(); };                                                  \
    ops.begin_move = [this](int from, int to) { beginMoveRows({}, from, from, {}, to); };         \
    ops.end_move = [this] { endMoveRows(); };                                                      \
    ops.changed = [this](int i) { emit dataChanged(index(i), index(i)); };

bool valid_row(const QModelIndex& index, std::size_t size) {
    return index.isValid() && index.row() >= 0 && static_cast<std::size_t>(index.row()) < size;
}

}  // namespace

// ---- ProjectRowModel ----

int ProjectRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ProjectRowModel::data(const QModelIndex& index, int role) const {
    if (!valid_row(index, rows_.size())) return {};
    const ProjectRow& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case FolderRole: return r.folder;
        case NameRole: case Qt::DisplayRole: return r.name;
        case PathRole: return r.path;
        default: return {};
    }
}

QHash<int, QByteArray> ProjectRowModel::roleNames() const {
    return {{FolderRole, "folder"}, {NameRole, "name"}, {PathRole, "path"}};
}

QVariantMap ProjectRowModel::get(int row) const {
    if (row < 0 || row >= count()) return {};
    const ProjectRow& r = rows_[static_cast<std::size_t>(row)];
    return {{"folder", r.folder}, {"name", r.name}, {"path", r.path}};
}

void ProjectRowModel::set_rows(std::vector<Row> rows) {
    const int before = count();
    VX_ROW_OPS(ProjectRowModel)
    update_rows(rows_, std::move(rows), ops);
    if (count() != before) emit countChanged();
}

// ---- TabRowModel ----

int TabRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant TabRowModel::data(const QModelIndex& index, int role) const {
    if (!valid_row(index, rows_.size())) return {};
    const TabRow& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case NameRole: case Qt::DisplayRole: return r.name;
        case PathRole: return r.path;
        case ActiveRole: return r.active;
        case UnsavedRole: return r.unsaved;
        default: return {};
    }
}

QHash<int, QByteArray> TabRowModel::roleNames() const {
    return {{NameRole, "name"}, {PathRole, "path"}, {ActiveRole, "active"}, {UnsavedRole, "unsaved"}};
}

QVariantMap TabRowModel::get(int row) const {
    if (row < 0 || row >= count()) return {};
    const TabRow& r = rows_[static_cast<std::size_t>(row)];
    return {{"name", r.name}, {"path", r.path}, {"active", r.active}, {"unsaved", r.unsaved}};
}

void TabRowModel::set_rows(std::vector<Row> rows) {
    const int before = count();
    VX_ROW_OPS(TabRowModel)
    update_rows(rows_, std::move(rows), ops);
    if (count() != before) emit countChanged();
}

// ---- SceneRowModel ----

int SceneRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant SceneRowModel::data(const QModelIndex& index, int role) const {
    if (!valid_row(index, rows_.size())) return {};
    const SceneRow& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case ObjectIdRole: return r.id;
        case NameRole: case Qt::DisplayRole: return r.name;
        case HoleRole: return r.hole;
        case SelectedRole: return r.selected;
        default: return {};
    }
}

QHash<int, QByteArray> SceneRowModel::roleNames() const {
    return {{ObjectIdRole, "objectId"}, {NameRole, "name"}, {HoleRole, "hole"}, {SelectedRole, "selected"}};
}

QVariantMap SceneRowModel::get(int row) const {
    if (row < 0 || row >= count()) return {};
    const SceneRow& r = rows_[static_cast<std::size_t>(row)];
    return {{"objectId", r.id}, {"name", r.name}, {"hole", r.hole}, {"selected", r.selected}};
}

void SceneRowModel::set_rows(std::vector<Row> rows) {
    const int before = count();
    VX_ROW_OPS(SceneRowModel)
    update_rows(rows_, std::move(rows), ops);
    if (count() != before) emit countChanged();
}

// ---- StringRowModel ----

int StringRowModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant StringRowModel::data(const QModelIndex& index, int role) const {
    if (!valid_row(index, rows_.size())) return {};
    if (role == ValueRole || role == Qt::DisplayRole) return rows_[static_cast<std::size_t>(index.row())];
    return {};
}

QHash<int, QByteArray> StringRowModel::roleNames() const { return {{ValueRole, "value"}}; }

QString StringRowModel::get(int row) const {
    if (row < 0 || row >= count()) return {};
    return rows_[static_cast<std::size_t>(row)];
}

QStringList StringRowModel::to_list() const { return QStringList(rows_.begin(), rows_.end()); }

void StringRowModel::set_rows(std::vector<Row> rows) {
    const int before = count();
    VX_ROW_OPS(StringRowModel)
    update_rows(rows_, std::move(rows), ops);
    if (count() != before) emit countChanged();
}

}  // namespace vx
