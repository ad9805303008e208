// libFuzzer target: any bytes as a project file, as a mesh entry and as a JSON document. A project that
// loads must save and load back to the same objects.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "json/json.hpp"
#include "project/forms_internal.hpp"
#include "project/project.hpp"

namespace {

struct WorkDir {
    std::filesystem::path path;
    WorkDir() {
        // tmpfs where there is one: every successful load is saved again, and the save flushes.
        const std::filesystem::path base =
            std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        path = base / ("vexorin-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::filesystem::path& work_dir() {
    static const WorkDir dir;
    return dir.path;
}

// The shortcut for the program's own mesh layout must read exactly what the general reader reads.
void compare_mesh_readers(std::string_view bytes) {
    auto fast = vx::project::deserialize_mesh(bytes);
    auto general = vx::project::detail::read_mesh_general(bytes);
    if (fast.ok() != general.ok()) std::abort();
    if (!fast.ok()) return;
    if (fast->indices != general->indices || fast->vertices.size() != general->vertices.size() ||
        std::memcmp(fast->vertices.data(), general->vertices.data(), fast->vertices.size() * sizeof(glm::vec3)) != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)vx::json::parse(bytes);
    compare_mesh_readers(bytes);

    const auto input = work_dir() / "input.vxn";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    auto scene = vx::project::load(input);
    if (!scene) {
        (void)vx::project::message(scene.error());
        return 0;
    }
    const auto again = work_dir() / "again.vxn";
    auto saved = vx::project::save(again, *scene);
    if (!saved) std::abort();
    auto back = vx::project::load(again);
    if (!back || back->objects() != scene->objects() || back->next_id() != scene->next_id()) std::abort();
    return 0;
}
