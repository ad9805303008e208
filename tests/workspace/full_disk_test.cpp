// Every file the program writes, on a disk that is really full: a small tmpfs mounted in a mount
// namespace of a child process (a user namespace first when not root).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../base/file_faults.hpp"
#include "../import/stl_fixtures.hpp"
#include "export/export.hpp"
#include "project/project.hpp"
#include "settings/settings.hpp"
#include "workspace/workspace.hpp"

namespace vx {
namespace {
namespace fs = std::filesystem;

// The child exits with this status when the mount is refused, and the test then skips. It has to
// differ from 0, the status a completed run must return.
constexpr int kCannotMount = 77;

// Opens without O_CREAT, so only an existing file can be written. The text goes out in one write,
// because the kernel takes an id map as a single write; a short write counts as failure.
bool write_text(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Mounts a tmpfs of `bytes` on `folder`, seen by this process alone.
bool mount_small_disk(const fs::path& folder, std::size_t bytes) {
    if (::geteuid() != 0) {
        // The ids are read before unshare: inside the new user namespace they show as the overflow
        // id until the maps are written.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        // The order matters: without privilege the kernel refuses gid_map until setgroups is
        // denied. A map of "0 1000 1" makes user 1000 outside root inside, for one id only.
        if (!write_text("/proc/self/setgroups", "deny") ||
            !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            return false;
        }
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    // A new mount namespace can still share propagation with the old one; making the whole tree
    // private keeps the tmpfs from appearing outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const std::string options = "size=" + std::to_string(bytes);
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Fills the disk that holds `folder`; the file is its own.
bool fill_disk(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string block(65536, 'f');
    // A block that only partly fits returns a short count and the loop goes on; the next write
    // finds no room and ends it.
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n < 0) break;
    }
    // Read before close, which may change errno. Any other write error means the disk was not
    // proved full.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

// The object count is what tells one saved scene from another: 2 in the old project, 30 in the one
// refused.
Scene cubes(int n) {
    Scene scene;
    for (int i = 0; i < n; ++i) {
        Object o;
        o.name = "Куб " + std::to_string(i + 1);
        o.primitive = Cube{glm::vec3(10)};
        o.transform.translation_mm = glm::vec3(20.0f * static_cast<float>(i), 0, 0);
        (void)scene.apply(cmd::AddObject{o.name, o.primitive, o.transform, o.color, false});
    }
    return scene;
}

std::vector<fs::path> entries(int n) {
    std::vector<fs::path> out;
    for (int i = 0; i < n; ++i) out.emplace_back("/home/user/elsewhere/Проект " + std::to_string(i) + ".vxn");
    return out;
}

// -1 means the file does not load, which keeps it apart from a valid empty project, 0.
long objects_in(const fs::path& path) {
    auto scene = project::load(path);
    return scene ? static_cast<long>(scene->objects().size()) : -1;
}

// The checks run in the child; each failure adds a line.
struct Report {
    // Collected as text because an assertion that fails in a forked child is not recorded in the
    // parent.
    std::string lines;
    void check(bool ok, const std::string& what) {
        if (!ok) lines += what + "\n";
    }
};

// Both variables steer where the recent list goes: USERPROFILE would win over HOME and move it off
// the small disk. They are not restored, since the child exits afterwards.
void exercise_full_disk(const fs::path& home, Report& report) {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("USERPROFILE");
    const fs::path folder = home / "Documents" / "Vexorin";
    fs::create_directories(folder);
    const fs::path project_file = folder / "Модель.vxn";
    const fs::path settings_file = folder / "settings.json";
    const fs::path stl_file = folder / "Модель.stl";

    // The old files.
    report.check(project::save(project_file, cubes(2)).ok(), "old project saved");
    report.check(GridSettings::save({20, 30}, settings_file).ok(), "old settings saved");
    report.check(workspace::write_recent(entries(150)).ok(), "old list written");
    report.check(stl_export::save_stl(stl_file, cubes(1)).ok(), "old STL written");
    const std::string old_stl = test::read_bytes(stl_file);

    report.check(fill_disk(home / "filler"), "the disk is full");
    // Built from the same errno conversion, so the expected messages follow the system's wording.
    const std::string full = IoError::from_errno(ENOSPC).text;
    auto saved = project::save(project_file, cubes(30));
    report.check(!saved && project::message(saved.error()) == "Ошибка файла: " + full,
                 "project save refused: " + (saved ? std::string("saved") : project::message(saved.error())));
    auto settings = GridSettings::save({250, 1000}, settings_file);
    report.check(!settings && settings.error().text == full, "settings save refused");
    auto remembered = workspace::remember("/home/user/new.vxn");
    report.check(!remembered && remembered.error().text == full, "list write refused");
    auto exported = stl_export::save_stl(stl_file, cubes(3));
    report.check(!exported && stl_export::message(exported.error()) == "Не удалось записать STL: " + full,
                 "STL export refused");

    // Everything old is still whole, and nothing was left behind.
    report.check(objects_in(project_file) == 2, "old project kept");
    auto grid = GridSettings::load(settings_file);
    report.check(grid && grid->width_mm == 20.0f, "old settings kept");
    // The refused entry would have made 151.
    report.check(workspace::read_recent() == entries(150), "old list kept");
    report.check(test::read_bytes(stl_file) == old_stl, "old STL kept");
    report.check(test::temporaries_in(folder).empty(), "no temporary files on the full disk");

    // With room again, every save goes through.
    fs::remove(home / "filler");
    report.check(project::save(project_file, cubes(30)).ok() && objects_in(project_file) == 30, "project saved");
    report.check(GridSettings::save({250, 1000}, settings_file).ok(), "settings saved");
    // 150 old entries and the new one, below the list's limit of 200, so none is dropped.
    report.check(workspace::remember("/home/user/new.vxn").ok() && workspace::read_recent().size() == 151,
                 "list written");
    report.check(stl_export::save_stl(stl_file, cubes(3)).ok() && test::read_bytes(stl_file) != old_stl,
                 "STL written");
    report.check(test::temporaries_in(folder).empty(), "no temporary files afterwards");
}

TEST(FullDisk, EveryFileKeepsItsOldContentAndLeavesNothingBehind) {
    test::TempDir dir;
    const test::ChildOutput failed = test::run_in_child([&] {
        // 1 << 20 is 1,048,576 bytes, at most 16 filler blocks. The mount covers the temporary
        // folder in the child's namespace only and goes away with it.
        if (!mount_small_disk(dir.path, 1 << 20)) ::_exit(kCannotMount);
        Report report;
        exercise_full_disk(dir.path, report);
        return report.lines;
    });
    if (failed.status == kCannotMount) GTEST_SKIP() << "this system lets no test mount a small disk";
    // A child that crashed may have sent no text, so the status is checked as well.
    EXPECT_EQ(failed.status, 0);
    EXPECT_EQ(failed.text, "") << "failed checks:\n" << failed.text;
}

}  // namespace
}  // namespace vx
