// What a project file survives: saves killed at every step and killed for real, failing system calls,
// a read-only file; what reading refuses without waiting (FIFOs, folders, devices); and what a hostile
// document costs in memory.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../base/file_faults.hpp"
#include "project/project.hpp"
#include "folder_fixture.hpp"
#include "support.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;
using Kind = project::ProjectError::Kind;
using testing::read_bytes;
using testing::write_bytes;

class Durability : public vx::testing::FolderTest {};

// `cubes` cubes, and a mesh object padded to `mesh_vertices` vertices when asked (a large file).
Scene scene_of(std::size_t cubes, std::size_t mesh_vertices = 0) {
    ObjectList objects;
    for (std::size_t i = 0; i < cubes; ++i) {
        objects.push_back(testing::object_of(i + 1, "Куб " + std::to_string(i + 1), Cube{}));
    }
    if (mesh_vertices > 0) {
        Mesh cube = geometry::primitive_mesh(Cube{{10, 10, 10}});
        cube.vertices.resize(mesh_vertices, glm::vec3(-1234.5f, -1234.5f, -1234.5f));
        objects.push_back(testing::object_of(cubes + 1, "Сетка", MeshPrimitive{std::make_shared<const Mesh>(cube)}));
    }
    return std::move(*Scene::from_objects(std::move(objects)));
}

// The number of objects in the project at `path`, or -1 when it does not load.
long objects_in(const fs::path& path) {
    auto scene = project::load(path);
    return scene ? static_cast<long>(scene->objects().size()) : -1;
}

std::string io_message(int err) { return "Ошибка файла: " + system_error_text(err); }

TEST_F(Durability, ASaveKilledBeforeAnyOfItsCallsLeavesTheOldOrTheNewProject) {
    const fs::path path = dir / "Модель.vxn";
    const Scene next = scene_of(40);
    auto save = [&] { (void)project::save(path, next); };
    const std::vector<FileCall> calls = test::calls_of(512, save);
    ASSERT_GE(calls.size(), 20u);
    const auto rename_at = static_cast<std::size_t>(std::find(calls.begin(), calls.end(), FileCall::Rename) - calls.begin());
    ASSERT_TRUE(project::save(path, scene_of(2)));
    const std::string old_bytes = read_bytes(path);
    for (std::size_t k = 0; k <= calls.size(); ++k) {
        write_bytes(path, old_bytes);
        EXPECT_EQ(test::killed_before_call(k, 512, save), k < calls.size()) << k;
        EXPECT_EQ(objects_in(path), k <= rename_at ? 2 : 40) << "killed before call " << k;
        // The next save removes what the killed one left.
        ASSERT_TRUE(project::save(path, scene_of(3)));
        EXPECT_EQ(names(), std::vector<std::string>{"Модель.vxn"}) << k;
    }
}

TEST_F(Durability, SavesKilledForRealLeaveTheOldOrTheNewProjectAndTheNextSaveCleansUp) {
    const fs::path path = dir / "p.vxn";
    ASSERT_TRUE(project::save(path, scene_of(2)));
    // About 5 MB: long enough to be caught writing, flushing or renaming.
    const Scene next = scene_of(5, 200000);
    std::mt19937 random(7);
    int left_behind = 0;
    for (int trial = 0; trial < 20; ++trial) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (;;) (void)project::save(path, next);
        }
        // Kill once the child's temporary file exists, a moment later each time.
        const std::string prefix = ".vx." + std::to_string(child) + ".";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        for (bool writing = false; !writing && std::chrono::steady_clock::now() < give_up;) {
            for (const std::string& n : test::temporaries_in(dir)) writing = writing || n.rfind(prefix, 0) == 0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const long count = objects_in(path);
        EXPECT_TRUE(count == 2 || count == 6) << "trial " << trial << ": " << count;
        left_behind += static_cast<int>(test::temporaries_in(dir).size());
        ASSERT_TRUE(project::save(path, scene_of(2)));
        EXPECT_TRUE(test::temporaries_in(dir).empty()) << trial;
    }
    std::printf("temporary files left by 20 killed saves (each removed by the next save): %d\n", left_behind);
}

TEST_F(Durability, FailingSystemCallsLeaveTheOldProject) {
    const fs::path path = dir / "p.vxn";
    struct Case {
        const char* what;
        FileCallHook hook;
        int err;
    };
    // (Only the folder's flush comes after the rename: that is a save with a caveat, tested below.)
    const Case cases[] = {
        {"no room for the temporary file", test::fail_first(FileCall::CreateTemporary, ENOSPC), ENOSPC},
        {"the disk fills up while writing", test::full_disk(1000), ENOSPC},
        {"write error", test::fail_first(FileCall::Write, EIO), EIO},
        {"flush error", test::fail_first(FileCall::SyncFile, EIO), EIO},
        {"rename across file systems", test::fail_first(FileCall::Rename, EXDEV), EXDEV},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(project::save(path, scene_of(2)));
        const auto r = [&] {
            test::ScopedFileHook hook(c.hook);
            return project::save(path, scene_of(30));
        }();
        ASSERT_FALSE(r) << c.what;
        EXPECT_EQ(r.error().kind, Kind::Io) << c.what;
        EXPECT_EQ(project::message(r.error()), io_message(c.err)) << c.what;
        EXPECT_EQ(objects_in(path), 2) << c.what;
        EXPECT_EQ(names(), std::vector<std::string>{"p.vxn"}) << c.what;
    }
    // An interrupted flush is made again: the save succeeds.
    test::ScopedFileHook hook(test::fail_first(FileCall::SyncFile, EINTR));
    ASSERT_TRUE(project::save(path, scene_of(4)));
    EXPECT_EQ(objects_in(path), 4);
}

// The rename is the save: a folder flush that fails after it leaves the new project in place, and the
// save reports success with that caveat, never the old "file error".
TEST_F(Durability, AFolderFlushFailingAfterTheRenameIsASavedProjectWithItsCaveat) {
    const fs::path path = dir / "p.vxn";
    ASSERT_TRUE(project::save(path, scene_of(2)));
    const auto r = [&] {
        test::ScopedFileHook hook(test::fail_first(FileCall::SyncFolder, EIO));
        return project::save(path, scene_of(30));
    }();
    ASSERT_TRUE(r) << project::message(r.error());
    ASSERT_TRUE(r->unsynced);
    EXPECT_EQ(r->unsynced->text, system_error_text(EIO));
    EXPECT_EQ(objects_in(path), 30);
    EXPECT_EQ(names(), std::vector<std::string>{"p.vxn"});
}

// A project saved through a link replaces the file the link leads to, as the editor's own save of an
// opened link does; the link stays.
TEST_F(Durability, SavingThroughALinkWritesTheProjectItLeadsTo) {
    fs::create_directory(dir / "elsewhere");
    const fs::path target = dir / "elsewhere" / "Модель.vxn";
    ASSERT_TRUE(project::save(target, scene_of(1)));
    fs::create_symlink(target, dir / "Ссылка.vxn");
    ASSERT_TRUE(project::save(dir / "Ссылка.vxn", scene_of(5)));
    EXPECT_TRUE(fs::is_symlink(dir / "Ссылка.vxn"));
    EXPECT_EQ(objects_in(target), 5);
    EXPECT_EQ(names(), (std::vector<std::string>{"elsewhere", "Ссылка.vxn"}));
    EXPECT_TRUE(test::temporaries_in(dir / "elsewhere").empty());
}

TEST_F(Durability, AReadOnlyProjectIsRefusedAndKept) {
    const fs::path path = dir / "p.vxn";
    ASSERT_TRUE(project::save(path, scene_of(1)));
    const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(path, read_only);
    auto r = project::save(path, scene_of(3));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Kind::Io);
    EXPECT_EQ(project::message(r.error()), "Ошибка файла: Файл доступен только для чтения");
    EXPECT_EQ(objects_in(path), 1);
    EXPECT_EQ(fs::status(path).permissions(), read_only);
    EXPECT_EQ(names(), std::vector<std::string>{"p.vxn"});
    // Writable again, it is replaced and keeps its mode.
    const auto private_mode = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(path, private_mode);
    ASSERT_TRUE(project::save(path, scene_of(3)));
    EXPECT_EQ(objects_in(path), 3);
    EXPECT_EQ(fs::status(path).permissions(), private_mode);
}

TEST_F(Durability, LoadingAFifoAFolderOrADeviceFailsAtOnce) {
    test::FifoWatchdog fifo(dir / "x.vxn");
    ASSERT_TRUE(fifo.made());
    fs::create_directory(dir / "folder.vxn");
    const std::pair<fs::path, std::string> cases[] = {
        {dir / "x.vxn", "Ошибка файла: Это не обычный файл"},
        {"/dev/zero", "Ошибка файла: Это не обычный файл"},
        {dir / "folder.vxn", io_message(EISDIR)},
    };
    for (const auto& [path, text] : cases) {
        auto r = project::load(path);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().kind, Kind::Io) << path;
        EXPECT_EQ(project::message(r.error()), text) << path;
    }
    EXPECT_FALSE(fifo.rescued()) << "a read waited on the FIFO";
}

// Resident memory (KiB) of this process now.
long resident_kib() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
    }
    std::fclose(f);
    return kib;
}

struct Measured {
    long growth_mib = -1;  // the peak resident memory above the start, in MiB
    std::string outcome;   // the load's result
};

// Loads `path` in a child process and measures the peak of its resident memory (getrusage).
Measured load_in_child(const fs::path& path) {
    const test::ChildOutput report = test::run_in_child([&] {
        // Free memory the child took over from the test would be reused without being counted.
        ::malloc_trim(0);
        const long before = resident_kib();
        auto r = project::load(path);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const std::string outcome = r ? "loaded " + std::to_string(r->objects().size()) : project::message(r.error());
        return std::to_string((usage.ru_maxrss - before) / 1024) + " " + outcome;
    });
    Measured m;
    const std::size_t blank = report.text.find(' ');
    if (report.status != 0 || blank == std::string::npos) return m;
    m.growth_mib = std::stol(report.text.substr(0, blank));
    m.outcome = report.text.substr(blank + 1);
    return m;
}

// A "project.json" of exactly 16 MiB: `head`, then `item` repeated, then `tail`.
std::string filled_document(const std::string& head, const std::string& item, const std::string& tail) {
    std::string doc = head;
    doc.reserve(project::kMaxDocumentBytes);
    while (doc.size() + item.size() + tail.size() <= project::kMaxDocumentBytes) doc += item;
    doc.append(project::kMaxDocumentBytes - tail.size() - doc.size(), ' ');
    doc += tail;
    return doc;
}

TEST_F(Durability, AHostileDocumentCostsLittleMoreMemoryThanItsSize) {
    const std::string cube_start =
        R"({"version":1,"units":"mm","objects":[{"color":[1,0,0,1],"id":1,"is_hole":false,"name":"Куб",)"
        R"("primitive":{"Cube":{"size_mm":[10,10,10]}},"transform":{"rotation":[0,0,0,1],"scale":[1,1,1],)"
        R"("translation_mm":[0,0,0]},)";
    struct Case {
        const char* what;
        std::string document;
        std::string outcome;
    };
    std::string distinct = cube_start + R"("ignored":{)";
    for (std::size_t i = 0; distinct.size() < project::kMaxDocumentBytes - 16; ++i) {
        distinct += "\"k" + std::to_string(i) + "\":0,";
    }
    distinct += "\"z\":0}}]}";
    const Case cases[] = {
        {"an ignored key holding millions of empty arrays", filled_document(cube_start + R"("ignored":[)", "[],", "[]]}]}"),
         "loaded 1"},
        {"an ignored key holding millions of keys", distinct, "loaded 1"},
        {"an unknown top-level key holding millions of empty arrays",
         filled_document(R"({"version":1,"units":"mm","objects":[],"extra":[)", "[],", "[]]}"),
         "Данные проекта повреждены"},
        {"a position holding millions of empty arrays",
         filled_document(R"({"version":1,"units":"mm","objects":[{"id":1,"transform":{"translation_mm":[)", "[],",
                         "[]]}}]}"),
         "Данные проекта повреждены"},
        {"millions of objects", filled_document(R"({"version":1,"units":"mm","objects":[)", "{},", "{}]}"),
         "Файл проекта слишком большой"},
    };
    for (const Case& c : cases) {
        ASSERT_LE(c.document.size(), project::kMaxDocumentBytes) << c.what;
        const fs::path path = dir / "hostile.vxn";
        write_bytes(path, testing::make_zip({{"project.json", c.document}}));
        const Measured m = load_in_child(path);
        EXPECT_EQ(m.outcome, c.outcome) << c.what;
        // The file (16 MiB) and the entry read from it (16 MiB) are in memory anyway.
#if defined(__SANITIZE_ADDRESS__)
        const long bound = 300;  // the sanitizer's shadow memory and quarantine come on top
#else
        const long bound = 100;
#endif
        EXPECT_GE(m.growth_mib, 0) << c.what;
        EXPECT_LT(m.growth_mib, bound) << c.what;
        std::printf("%s: %s, peak %ld MiB above the start\n", c.what, m.outcome.c_str(), m.growth_mib);
    }
}

}  // namespace
}  // namespace vx
