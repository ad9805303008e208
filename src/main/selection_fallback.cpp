// Stand-in for the selection refresh until the selection operations land on this branch. Weak, so the
// real definition wins at link time once both are present; delete this file then.
#include "main/selection.hpp"

namespace vx::app {

[[gnu::weak]] void update_selection_text(AppWindow& app, const Scene&, std::optional<ObjectId> selected) {
    std::vector<QString> ids;
    if (selected) ids.push_back(QString::number(*selected));
    app.set_group_ids(std::move(ids));
    if (!selected) app.set_selection_text(QStringLiteral("Ничего не выбрано"));
}

}  // namespace vx::app
