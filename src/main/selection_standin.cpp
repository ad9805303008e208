// Stand-in for the selection operations until their own file lands: only what the job and sketch
// handlers call. Remove this file when selection.cpp arrives.
#include "main/selection.hpp"

#include <algorithm>
#include <charconv>

namespace vx::app {

std::optional<ObjectId> parse_object_id(const Scene& scene, std::string_view text) {
    // from_chars rejects a leading plus, so one is stripped first: "+12" and "12" both give 12,
    // while "++12" and "-1" fail the digit check.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    ObjectId id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // A number too large for ObjectId sets ec, and one that fits must still name an object in the
    // scene.
    if (ec != std::errc() || end != text.data() + text.size() || !scene.get(id)) return std::nullopt;
    return id;
}

std::vector<Object> selected_objects(const AppWindow& app, const Scene& scene) {
    std::vector<ObjectId> ids;
    for (const QString& row : app.get_group_ids()->rows()) {
        if (auto id = parse_object_id(scene, std::string_view(row.toStdString()))) ids.push_back(*id);
    }
    std::vector<Object> out;
    // Walking the scene rather than the ids gives scene order and keeps an id listed twice from
    // yielding two copies.
    for (const Object& o : scene.objects()) {
        if (std::find(ids.begin(), ids.end(), o.id) != ids.end()) out.push_back(o);
    }
    return out;
}

void update_selection_text(AppWindow& app, const Scene&, std::optional<ObjectId> selected) {
    std::vector<StringRowModel::Row> rows;
    if (selected) rows.push_back(QString::number(*selected));
    app.set_group_ids(std::move(rows));
}

}  // namespace vx::app
