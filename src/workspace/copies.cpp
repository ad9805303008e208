// New projects and copies of projects: the only writers of project files in this module.
#include <limits.h>
#include <unistd.h>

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

// The longest file name the folder's file system takes, in bytes.
std::size_t longest_name(const fs::path& folder) {
    const long max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<std::size_t>(max) : NAME_MAX;
}

// A new project file at `path`, only while the name is free; none when another writer took it first.
struct Made {
    std::optional<NewProject> project;
    std::optional<std::string> error;
};
Made saved_new(const fs::path& path, const Scene& scene) {
    AtomicWriteOptions options;
    options.keep_existing = true;
    auto saved = project::save(path, scene, options);
    if (saved) return {NewProject{path, std::move(saved->unsynced)}, std::nullopt};
    const project::ProjectError& e = saved.error();
    if (e.kind == project::ProjectError::Kind::Io && e.io.kind == IoErrorKind::AlreadyExists) return {};
    return {std::nullopt, project::message(e)};
}

}  // namespace

Result<NewProject, std::string> create(std::string_view name, const fs::path& folder) {
    if (!valid_name(name)) return Err{std::string("Введите название без символов < > : \" / \\ | ? *")};
    const std::string file = std::string(trim_unicode(name)) + ".vxn";
    if (file.size() > longest_name(folder)) return Err{std::string("Название слишком длинное для файловой системы")};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Err{IoError::from_error_code(ec).text};
    const fs::path path = folder / file;
    const std::string taken = "Проект с таким названием уже существует";
    const Occupancy slot = occupancy(path);
    if (slot.error) return Err{*slot.error};
    if (slot.taken) return Err{taken};
    Made made = saved_new(path, Scene{});
    if (made.error) return Err{std::move(*made.error)};
    if (!made.project) return Err{taken};
    return std::move(*made.project);
}

Result<NewProject, std::string> duplicate(const fs::path& path) {
    auto scene = project::load(path);
    if (!scene) return Err{project::message(scene.error())};
    const fs::path file = path.filename();
    if (file.empty() || file == "." || file == "..") return Err{std::string("У проекта нет названия")};
    const std::string stem = lossy_utf8(file.stem().native());
    const fs::path folder = path.parent_path();
    const std::size_t longest = longest_name(folder);
    for (int n = 1; n <= 999; ++n) {
        const std::string name = stem + (n == 1 ? " — копия" : " — копия " + std::to_string(n)) + ".vxn";
        if (name.size() > longest) return Err{std::string("Название копии слишком длинное для файловой системы")};
        const fs::path candidate = folder / name;
        const Occupancy slot = occupancy(candidate);
        if (slot.error) return Err{*slot.error};
        if (slot.taken) continue;
        // Another window may take the name between the look and the write: then the next one is tried.
        Made made = saved_new(candidate, *scene);
        if (made.error) return Err{std::move(*made.error)};
        if (made.project) return std::move(*made.project);
    }
    return Err{std::string("Слишком много копий проекта")};
}

}  // namespace vx::workspace
