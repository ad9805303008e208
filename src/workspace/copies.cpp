// New projects and copies of projects: the only writers of project files in this module.
#include <optional>

#include "project/project.hpp"
#include "workspace/workspace.hpp"

namespace vx::workspace {
namespace fs = std::filesystem;
namespace {

// Whether a file name is free. Only "not found" counts as free: a file whose metadata cannot be read
// is never overwritten; its error is reported as the save would report it. A link takes its name even
// when it leads nowhere: a save there would create a file wherever it points.
struct Occupancy {
    bool taken = false;
    std::optional<std::string> error;
};
Occupancy occupancy(const fs::path& path) {
    auto io_message = [](IoError e) {
        project::ProjectError error;
        error.kind = project::ProjectError::Kind::Io;
        error.io = std::move(e);
        return project::message(error);
    };
    auto here = file_info(path, false);
    if (!here) {
        if (here.error().kind == IoErrorKind::NotFound) return {false, std::nullopt};
        return {true, io_message(std::move(here).error())};
    }
    if (here->kind != FileKind::Link) return {true, std::nullopt};
    // A link that cannot be followed for another reason than a missing end (a loop) says so.
    auto end = file_info(path, true);
    if (!end && end.error().kind != IoErrorKind::NotFound) return {true, io_message(std::move(end).error())};
    return {true, std::nullopt};
}

Result<NewProject, std::string> saved_as(const fs::path& path, const Scene& scene) {
    auto saved = project::save(path, scene);
    if (!saved) return Err{project::message(saved.error())};
    return NewProject{path, std::move(saved->unsynced)};
}

}  // namespace

Result<NewProject, std::string> create(std::string_view name, const fs::path& folder) {
    if (!valid_name(name)) return Err{std::string("Введите название без символов < > : \" / \\ | ? *")};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Err{IoError::from_error_code(ec).text};
    const fs::path path = folder / (std::string(trim_unicode(name)) + ".vxn");
    const Occupancy slot = occupancy(path);
    if (slot.error) return Err{*slot.error};
    if (slot.taken) return Err{std::string("Проект с таким названием уже существует")};
    return saved_as(path, Scene{});
}

Result<NewProject, std::string> duplicate(const fs::path& path) {
    auto scene = project::load(path);
    if (!scene) return Err{project::message(scene.error())};
    const fs::path file = path.filename();
    if (file.empty() || file == "." || file == "..") return Err{std::string("У проекта нет названия")};
    const std::string stem = lossy_utf8(file.stem().native());
    const fs::path folder = path.parent_path();
    std::optional<fs::path> chosen;
    for (int n = 1; n <= 999 && !chosen; ++n) {
        const std::string suffix = n == 1 ? " — копия" : " — копия " + std::to_string(n);
        fs::path candidate = folder / (stem + suffix + ".vxn");
        const Occupancy slot = occupancy(candidate);
        if (slot.error) return Err{*slot.error};
        if (!slot.taken) chosen = std::move(candidate);
    }
    if (!chosen) return Err{std::string("Слишком много копий проекта")};
    return saved_as(*chosen, *scene);
}

}  // namespace vx::workspace
