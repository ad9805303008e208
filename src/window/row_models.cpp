#include "window/window.hpp"

#include <algorithm>
#include <span>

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

bool valid_row(int row, std::size_t size) { return row >= 0 && static_cast<std::size_t>(row) < size; }

// One role of a list: its number, its name in QML and the row's value for it. The display role shows
// the one marked `display`.
template <class Row>
struct Role {
    int role;
    const char* name;
    QVariant (*value)(const Row&);
    bool display = false;
};

template <auto Field>
QVariant field(const auto& row) {
    return QVariant(row.*Field);
}
QVariant whole(const QString& row) { return row; }

using P = ProjectRowModel;
using T = TabRowModel;
using S = SceneRowModel;
const Role<ProjectRow> kProjectRoles[] = {{P::FolderRole, "folder", field<&ProjectRow::folder>},
                                          {P::NameRole, "name", field<&ProjectRow::name>, true},
                                          {P::PathRole, "path", field<&ProjectRow::path>}};
const Role<TabRow> kTabRoles[] = {{T::NameRole, "name", field<&TabRow::name>, true},
                                  {T::PathRole, "path", field<&TabRow::path>},
                                  {T::ActiveRole, "active", field<&TabRow::active>},
                                  {T::UnsavedRole, "unsaved", field<&TabRow::unsaved>}};
const Role<SceneRow> kSceneRoles[] = {{S::ObjectIdRole, "objectId", field<&SceneRow::id>},
                                      {S::NameRole, "name", field<&SceneRow::name>, true},
                                      {S::HoleRole, "hole", field<&SceneRow::hole>},
                                      {S::SelectedRole, "selected", field<&SceneRow::selected>}};
const Role<QString> kStringRoles[] = {{StringRowModel::ValueRole, "value", whole, true}};

template <class Row>
std::span<const Role<Row>> roles_of();
template <> std::span<const Role<ProjectRow>> roles_of() { return kProjectRoles; }
template <> std::span<const Role<TabRow>> roles_of() { return kTabRoles; }
template <> std::span<const Role<SceneRow>> roles_of() { return kSceneRoles; }
template <> std::span<const Role<QString>> roles_of() { return kStringRoles; }

}  // namespace

template <class Row>
QVariant RowModel<Row>::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !valid_row(index.row(), rows_.size())) return {};
    const Row& r = rows_[static_cast<std::size_t>(index.row())];
    for (const Role<Row>& named : roles_of<Row>()) {
        if (named.role == role || (role == Qt::DisplayRole && named.display)) return named.value(r);
    }
    return {};
}

template <class Row>
QHash<int, QByteArray> RowModel<Row>::roleNames() const {
    QHash<int, QByteArray> names;
    for (const Role<Row>& named : roles_of<Row>()) names.insert(named.role, named.name);
    return names;
}

template <class Row>
QVariantMap RowModel<Row>::row_values(int row) const {
    if (!valid_row(row, rows_.size())) return {};
    QVariantMap values;
    for (const Role<Row>& named : roles_of<Row>())
        values.insert(QString::fromLatin1(named.name), named.value(rows_[static_cast<std::size_t>(row)]));
    return values;
}

template <class Row>
void RowModel<Row>::set_rows(std::vector<Row> rows) {
    const int before = count();
    RowOps ops;
    ops.begin_remove = [this](int a, int b) { this->beginRemoveRows({}, a, b); };
    ops.end_remove = [this] { this->endRemoveRows(); };
    ops.begin_insert = [this](int a, int b) { this->beginInsertRows({}, a, b); };
    ops.end_insert = [this] { this->endInsertRows(); };
    ops.begin_move = [this](int from, int to) { this->beginMoveRows({}, from, from, {}, to); };
    ops.end_move = [this] { this->endMoveRows(); };
    ops.changed = [this](int i) { emit this->dataChanged(this->index(i), this->index(i)); };
    update_rows(rows_, std::move(rows), ops);
    if (count() != before) emit this->countChanged();
}

template class RowModel<ProjectRow>;
template class RowModel<TabRow>;
template class RowModel<SceneRow>;
template class RowModel<QString>;

QString StringRowModel::get(int row) const {
    return valid_row(row, rows_.size()) ? rows_[static_cast<std::size_t>(row)] : QString();
}

}  // namespace vx
