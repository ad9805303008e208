// New projects and copies of projects: the only writers of project files in this module.
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "project/project.hpp"
#include "workspace/workspace.hpp"

namespace vx::workspace {
namespace fs = std::filesystem;
namespace {


// Whether a file name is free. Only "not found" counts as free: a file whose metadata cannot be read
// is never overwritten; its error is reported as the save would report it.
struct Occupancy {
    bool taken = false;
    std::optional<std::string> error;
};
Occupancy occupancy(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return {true, std::nullopt};
    IoError e = IoError::from_errno(errno);
    if (e.kind == IoErrorKind::NotFound) return {false, std::nullopt};
    project::ProjectError error;
    error.kind = project::ProjectError::Kind::Io;
    error.io = std::move(e);
    return {true, project::message(error)};
}

}  // namespace

Result<fs::path, std::string> create(std::string_view name, const fs::path& folder) {
    if (!valid_name(name)) return Err{std::string("Введите название без символов < > : \" / \\ | ? *")};
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return Err{IoError::from_error_code(ec).text};
    const fs::path path = folder / (std::string(trim_unicode(name)) + ".vxn");
    const Occupancy slot = occupancy(path);
    if (slot.error) return Err{*slot.error};
    if (slot.taken) return Err{std::string("Проект с таким названием уже существует")};
    if (auto saved = project::save(path, Scene{}); !saved) return Err{project::message(saved.error())};
    return path;
}

Result<fs::path, std::string> duplicate(const fs::path& path) {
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
    if (auto saved = project::save(*chosen, *scene); !saved) return Err{project::message(saved.error())};
    return *chosen;
}

}  // namespace vx::workspace
