#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "../base/file_faults.hpp"
#include "../import/stl_fixtures.hpp"
#include "project/project.hpp"
#include "workspace/workspace.hpp"

namespace vx {
namespace {
namespace fs = std::filesystem;

// A temporary profile folder as HOME, with USERPROFILE unset, restored afterwards.
class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        save_env("HOME", home_);
        save_env("USERPROFILE", profile_);
        ::unsetenv("USERPROFILE");
        ::setenv("HOME", dir_.path.c_str(), 1);
        projects_ = dir_.path / "Documents" / "Vexorin";
    }
    void TearDown() override {
        restore_env("HOME", home_);
        restore_env("USERPROFILE", profile_);
    }

    static void save_env(const char* name, std::optional<std::string>& slot) {
        if (const char* v = std::getenv(name)) slot = v;
    }
    static void restore_env(const char* name, const std::optional<std::string>& slot) {
        if (slot) {
            ::setenv(name, slot->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    fs::path recent_file() const { return projects_ / "projects.json"; }

    // An empty project file with a given modification time (seconds after an arbitrary epoch).
    fs::path make_project(const fs::path& path, int seconds = 0) {
        fs::create_directories(path.parent_path());
        EXPECT_TRUE(project::save(path, Scene{}));
        set_time(path, seconds);
        return path;
    }
    static void set_time(const fs::path& path, int seconds) {
        fs::last_write_time(path, fs::file_time_type(std::chrono::seconds(1'700'000'000 + seconds)));
    }

    test::TempDir dir_;
    fs::path projects_;
    std::optional<std::string> home_, profile_;
};

// ---- Projects folder and project files -------------------------------------------------------------

TEST_F(WorkspaceTest, ProjectsFolderComesFromUserProfileThenHome) {
    auto from_home = workspace::default_dir();
    ASSERT_TRUE(from_home);
    EXPECT_EQ(*from_home, dir_.path / "Documents" / "Vexorin");
    EXPECT_FALSE(fs::exists(*from_home));  // the lookup never creates it

    ::setenv("USERPROFILE", "/profile/user", 1);
    auto from_profile = workspace::default_dir();
    ASSERT_TRUE(from_profile);
    EXPECT_EQ(*from_profile, fs::path("/profile/user/Documents/Vexorin"));

    ::unsetenv("USERPROFILE");
    ::unsetenv("HOME");
    auto none = workspace::default_dir();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, IoErrorKind::NotFound);
    EXPECT_EQ(none.error().text, "Папка пользователя не найдена");
}

TEST_F(WorkspaceTest, ProjectFilesAreRegularFilesWithTheVxnExtension) {
    const fs::path d = dir_.path;
    for (const char* name : {"a.vxn", "b.VXN", "c.VxN", ".vxn", "d.vxn.tmp", "e.vxnx", "f.vx", "g"}) {
        test::write_bytes(d / name, "x");
    }
    fs::create_directory(d / "folder.vxn");
    fs::create_symlink(d / "a.vxn", d / "link.vxn");
    fs::create_symlink(d / "missing.vxn", d / "dangling.vxn");
    const std::pair<const char*, bool> cases[] = {
        {"a.vxn", true},        {"b.VXN", true},       {"c.VxN", true},          {"link.vxn", true},
        {".vxn", false},        {"d.vxn.tmp", false},  {"e.vxnx", false},        {"f.vx", false},
        {"g", false},           {"folder.vxn", false}, {"dangling.vxn", false}, {"missing.vxn", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(workspace::is_project(d / name), expected) << name;
}

// ---- Name rules -------------------------------------------------------------------------------------

TEST(WorkspaceNames, NameRules) {
    const std::string hundred = std::string(99, 'a') + "ж";
    const std::pair<std::string, bool> cases[] = {
        {"  Мой проект  ", true},
        {hundred, true},
        {hundred + "b", false},
        {"", false},
        {"   ", false},
        {"\t\u3000", false},
        {".", false},
        {"..", false},
        {"a.", false},
        {"a ", true},
        {"a.b", true},
        {".hidden", true},
        {"tab\there", false},
        {std::string("nul\0byte", 8), false},
        {"del\x7F", false},
        {"c1\u0085", true},  // NEL is white space: trimmed away at the end
        {"c1\u0085x", false},  // and a control character inside
        {"c1\u009Fx", false},
        {"\u00A0padded\u00A0", true},
        {"a<b", false},
        {"a>b", false},
        {"a:b", false},
        {"a\"b", false},
        {"a/b", false},
        {"a\\b", false},
        {"a|b", false},
        {"what?", false},
        {"a*b", false},
        {"con", false},
        {"Con.backup", false},
        {"CON", false},
        {"PRN", false},
        {"aux.vxn", false},
        {"NUL", false},
        {"Com3", false},
        {"COM1", false},
        {"COM9", false},
        {"LPT1", false},
        {"LPT9", false},
        {"lpt9.txt", false},
        {"COM0", true},
        {"COM10", true},
        {"LPT0", true},
        {"LPT10", true},
        {"CONSOLE", true},
        {"AUX1", true},
        {"ＣＯＮ", true},  // only ASCII letters are folded
        {"\xFF\xFE", false},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(workspace::valid_name(name), expected) << name;
}

// ---- Creating and duplicating -----------------------------------------------------------------------

TEST_F(WorkspaceTest, CreateWritesAnEmptyProjectUnderTheTrimmedName) {
    const fs::path folder = dir_.path / "new" / "nested";
    auto created = workspace::create("  Мой проект  ", folder);
    ASSERT_TRUE(created) << created.error();
    EXPECT_EQ(created->path, folder / "Мой проект.vxn");
    auto scene = project::load(created->path);
    ASSERT_TRUE(scene);
    EXPECT_TRUE(scene->objects().empty());
    EXPECT_EQ(scene->next_id(), 1u);

    // A name a blank after "a" becomes "a.vxn".
    auto trimmed = workspace::create("a ", folder);
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->path, folder / "a.vxn");
}

TEST_F(WorkspaceTest, CreateRefusesBadNamesAndExistingFiles) {
    auto bad = workspace::create("a?", dir_.path);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "Введите название без символов < > : \" / \\ | ? *");
    EXPECT_EQ(bad.error().size(), 73u);

    const fs::path existing = dir_.path / "Деталь.vxn";
    test::write_bytes(existing, "not a project");
    auto taken = workspace::create("Деталь", dir_.path);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), "Проект с таким названием уже существует");
    EXPECT_EQ(test::read_bytes(existing), "not a project");

    // The folder cannot be created: a file stands in its way.
    test::write_bytes(dir_.path / "file", "");
    auto no_folder = workspace::create("x", dir_.path / "file" / "sub");
    ASSERT_FALSE(no_folder);
    EXPECT_FALSE(no_folder.error().empty());
}

TEST_F(WorkspaceTest, NamesWhoseMetadataCannotBeReadAreNotFree) {
    // A link to itself cannot be inspected (a loop): it must not be taken for a free name and replaced.
    fs::create_symlink("p.vxn", dir_.path / "p.vxn");
    auto created = workspace::create("p", dir_.path);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), "Ошибка файла: " + IoError::from_errno(ELOOP).text);
    EXPECT_TRUE(fs::is_symlink(dir_.path / "p.vxn"));

    const fs::path source = make_project(dir_.path / "q.vxn");
    fs::create_symlink("q — копия.vxn", dir_.path / "q — копия.vxn");
    auto copy = workspace::duplicate(source);
    ASSERT_FALSE(copy);
    EXPECT_EQ(copy.error(), "Ошибка файла: " + IoError::from_errno(ELOOP).text);
    EXPECT_TRUE(fs::is_symlink(dir_.path / "q — копия.vxn"));
    EXPECT_FALSE(fs::exists(dir_.path / "q — копия 2.vxn"));
}

// A link takes its name even when it leads nowhere: a new project or a copy there would create a file
// wherever the link points, outside the folder the user chose.
TEST_F(WorkspaceTest, ADanglingLinkIsATakenName) {
    const fs::path outside = dir_.path / "outside";
    fs::create_directories(outside);
    fs::create_symlink(outside / "p.vxn", dir_.path / "p.vxn");
    auto created = workspace::create("p", dir_.path);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), "Проект с таким названием уже существует");

    const fs::path source = make_project(dir_.path / "q.vxn");
    fs::create_symlink(outside / "q — копия.vxn", dir_.path / "q — копия.vxn");
    auto copy = workspace::duplicate(source);
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(copy->path, dir_.path / "q — копия 2.vxn");
    EXPECT_TRUE(fs::is_empty(outside)) << "a file was made through a link";
    EXPECT_TRUE(fs::is_symlink(dir_.path / "p.vxn"));
}

// A new project or copy whose folder flush failed after the rename is there: it is made, with its
// caveat, and a second try finds the name taken (the first one worked).
TEST_F(WorkspaceTest, AnUnflushedFolderStillMakesTheProjectAndTheCopy) {
    const auto created = [&] {
        test::ScopedFileHook hook(test::fail_first(FileCall::SyncFolder, EIO));
        return workspace::create("Деталь", dir_.path);
    }();
    ASSERT_TRUE(created) << created.error();
    ASSERT_TRUE(created->unsynced);
    EXPECT_EQ(created->unsynced->text, IoError::from_errno(EIO).text);
    EXPECT_TRUE(project::load(created->path));
    EXPECT_EQ(workspace::create("Деталь", dir_.path).error(), "Проект с таким названием уже существует");

    const auto copy = [&] {
        test::ScopedFileHook hook(test::fail_first(FileCall::SyncFolder, EIO));
        return workspace::duplicate(created->path);
    }();
    ASSERT_TRUE(copy) << copy.error();
    ASSERT_TRUE(copy->unsynced);
    EXPECT_TRUE(project::load(copy->path));
    // Made without trouble: no caveat.
    const auto clean = workspace::create("Чистый", dir_.path);
    ASSERT_TRUE(clean);
    EXPECT_FALSE(clean->unsynced);
}

// Any name the file system holds makes a project and its copies; the first name past its limit is
// refused in plain words before anything is written.
TEST_F(WorkspaceTest, NamesUpToTheFileSystemsLimitAreMadeAndLongerOnesRefused) {
    // 90 dashes are a valid name of 270 bytes; the file system takes 255.
    std::string dashes;
    for (int i = 0; i < 90; ++i) dashes += "—";
    ASSERT_TRUE(workspace::valid_name(dashes));
    auto created = workspace::create(dashes, dir_.path);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), "Название слишком длинное для файловой системы");
    EXPECT_TRUE(fs::is_empty(dir_.path));

    // The longest valid name in Cyrillic (100 letters, 200 bytes), its copy, the copy of the copy and
    // the next one (249 bytes); one more " — копия" would be 264 bytes.
    std::string letters;
    for (int i = 0; i < 100; ++i) letters += "ж";
    ASSERT_TRUE(workspace::valid_name(letters));
    auto made = workspace::create(letters, dir_.path);
    ASSERT_TRUE(made) << made.error();
    fs::path last = made->path;
    for (int generation = 1; generation <= 3; ++generation) {
        auto copy = workspace::duplicate(last);
        ASSERT_TRUE(copy) << generation << ": " << copy.error();
        EXPECT_EQ(copy->path.filename().native().size(), 200u + 15u * generation + 4u);
        EXPECT_TRUE(project::load(copy->path));
        // Saved again in place, as the window saves an open project.
        EXPECT_TRUE(project::save(copy->path, Scene{}));
        last = copy->path;
    }
    std::set<fs::path> before(fs::directory_iterator(dir_.path), fs::directory_iterator());
    auto too_long = workspace::duplicate(last);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), "Название копии слишком длинное для файловой системы");
    EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(dir_.path), fs::directory_iterator()), before);
    EXPECT_TRUE(test::temporaries_in(dir_.path).empty());
}

// Two windows making one name at the same instant: exactly one gets the project, the other hears that
// it exists; two copies of one project at once get two names.
TEST_F(WorkspaceTest, CreationAndCopiesAtTheSameInstantNeverShareAFile) {
    // Runs `make` in two processes released together; each child's exit code is its answer, and what it
    // writes to the pipe comes back.
    const auto race = [](const std::function<int(int out)>& make) {
        int start[2], out[2];
        EXPECT_EQ(::pipe(start), 0);
        EXPECT_EQ(::pipe(out), 0);
        std::vector<pid_t> children;
        for (int c = 0; c < 2; ++c) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(start[1]);
                ::close(out[0]);
                char go;
                (void)::read(start[0], &go, 1);  // both begin when the pipe closes
                ::_exit(make(out[1]));
            }
            children.push_back(pid);
        }
        ::close(start[0]);
        ::close(out[1]);
        ::close(start[1]);
        std::string said;
        char buffer[512];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
        ::close(out[0]);
        std::vector<int> codes;
        for (const pid_t pid : children) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        }
        return std::pair{codes, said};
    };
    for (int trial = 0; trial < 50; ++trial) {
        const fs::path folder = dir_.path / ("create" + std::to_string(trial));
        fs::create_directories(folder);
        const auto [codes, said] = race([&](int) {
            auto r = workspace::create("Модель", folder);
            if (r) return 0;
            return r.error() == "Проект с таким названием уже существует" ? 1 : 2;
        });
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 0), 1) << "trial " << trial;
        EXPECT_EQ(std::count(codes.begin(), codes.end(), 1), 1) << "trial " << trial;
        EXPECT_TRUE(project::load(folder / "Модель.vxn"));
        EXPECT_TRUE(test::temporaries_in(folder).empty());
    }
    for (int trial = 0; trial < 20; ++trial) {
        const fs::path folder = dir_.path / ("copy" + std::to_string(trial));
        const fs::path source = make_project(folder / "Деталь.vxn");
        const auto [codes, said] = race([&](int out) {
            auto r = workspace::duplicate(source);
            if (!r) return 1;
            const std::string line = r->path.filename().string() + "\n";
            return ::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size()) ? 0 : 2;
        });
        EXPECT_EQ(codes, (std::vector<int>{0, 0})) << "trial " << trial;
        std::multiset<std::string> names;
        for (std::size_t at = 0, end; (end = said.find('\n', at)) != std::string::npos; at = end + 1) {
            names.insert(said.substr(at, end - at));
        }
        EXPECT_EQ(names, (std::multiset<std::string>{"Деталь — копия 2.vxn", "Деталь — копия.vxn"})) << "trial " << trial;
        for (const std::string& name : names) EXPECT_TRUE(project::load(folder / name)) << name;
    }
}

TEST_F(WorkspaceTest, DuplicateNamesCopiesInSequence) {
    const fs::path source = make_project(dir_.path / "Деталь.vxn");
    const std::string expected[] = {"Деталь — копия.vxn", "Деталь — копия 2.vxn", "Деталь — копия 3.vxn"};
    for (const std::string& name : expected) {
        auto copy = workspace::duplicate(source);
        ASSERT_TRUE(copy) << copy.error();
        EXPECT_EQ(copy->path, dir_.path / name);
        EXPECT_TRUE(project::load(copy->path));
    }
    // A copy of the copy appends again; a free earlier number is taken first.
    auto second = workspace::duplicate(dir_.path / "Деталь — копия.vxn");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->path, dir_.path / "Деталь — копия — копия.vxn");
    fs::remove(dir_.path / "Деталь — копия 2.vxn");
    auto refill = workspace::duplicate(source);
    ASSERT_TRUE(refill);
    EXPECT_EQ(refill->path, dir_.path / "Деталь — копия 2.vxn");
}

TEST_F(WorkspaceTest, DuplicateKeepsTheObjects) {
    Scene scene;
    ASSERT_TRUE(scene.apply(cmd::AddObject{"Куб 1", Primitive{Cube{}}, Transform{}, Color{1, 0, 0, 1}, false}));
    const fs::path source = dir_.path / "s.vxn";
    ASSERT_TRUE(project::save(source, scene));
    auto copy = workspace::duplicate(source);
    ASSERT_TRUE(copy);
    auto loaded = project::load(copy->path);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->objects().size(), 1u);
    EXPECT_EQ(loaded->objects()[0].name, "Куб 1");
}

TEST_F(WorkspaceTest, DuplicateStopsAfter999Copies) {
    const fs::path source = make_project(dir_.path / "p.vxn");
    test::write_bytes(dir_.path / "p — копия.vxn", "");
    for (int n = 2; n <= 999; ++n) test::write_bytes(dir_.path / ("p — копия " + std::to_string(n) + ".vxn"), "");
    auto r = workspace::duplicate(source);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Слишком много копий проекта");
    fs::remove(dir_.path / "p — копия 999.vxn");
    auto last = workspace::duplicate(source);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->path, dir_.path / "p — копия 999.vxn");
}

TEST_F(WorkspaceTest, DuplicateReportsProjectErrors) {
    auto missing = workspace::duplicate(dir_.path / "missing.vxn");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("Ошибка файла: ", 0), 0u) << missing.error();
    test::write_bytes(dir_.path / "junk.vxn", "junk");
    auto junk = workspace::duplicate(dir_.path / "junk.vxn");
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error(), "Повреждённый или некорректный файл проекта");
    EXPECT_FALSE(fs::exists(dir_.path / "junk — копия.vxn"));
}

// ---- Recent-projects list --------------------------------------------------------------------------

TEST_F(WorkspaceTest, RememberMovesToTheFrontAndKeeps200) {
    ASSERT_TRUE(workspace::remember("/p/a.vxn"));
    ASSERT_TRUE(workspace::remember("/p/b.vxn"));
    ASSERT_TRUE(workspace::remember("/p/c.vxn"));
    EXPECT_EQ(test::read_bytes(recent_file()), R"(["/p/c.vxn","/p/b.vxn","/p/a.vxn"])");
    ASSERT_TRUE(workspace::remember("/p/a.vxn"));
    EXPECT_EQ(workspace::read_recent(), (std::vector<fs::path>{"/p/a.vxn", "/p/c.vxn", "/p/b.vxn"}));

    // Equal as paths: separators of either kind, repeated or not; letter case counts.
    ASSERT_TRUE(workspace::remember("\\p\\\\b.vxn"));
    EXPECT_EQ(workspace::read_recent(), (std::vector<fs::path>{"\\p\\\\b.vxn", "/p/a.vxn", "/p/c.vxn"}));
    ASSERT_TRUE(workspace::remember("//p/./A.vxn"));
    EXPECT_EQ(workspace::read_recent().size(), 4u);

    std::vector<fs::path> many;
    for (int i = 0; i < 200; ++i) many.emplace_back("/m/" + std::to_string(i) + ".vxn");
    ASSERT_TRUE(workspace::write_recent(many));
    ASSERT_TRUE(workspace::remember("/m/new.vxn"));
    const auto after = workspace::read_recent();
    ASSERT_EQ(after.size(), 200u);
    EXPECT_EQ(after.front(), fs::path("/m/new.vxn"));
    EXPECT_EQ(after.back(), fs::path("/m/198.vxn"));  // the oldest, /m/199.vxn, is gone
    ASSERT_TRUE(workspace::remember("/m/5.vxn"));
    EXPECT_EQ(workspace::read_recent().size(), 200u);
}

TEST_F(WorkspaceTest, ForgetRemovesEveryEqualEntry) {
    ASSERT_TRUE(workspace::write_recent({"/p/a.vxn", "/p/b.vxn", "/p//a.vxn", "\\p\\a.vxn"}));
    ASSERT_TRUE(workspace::forget("/p/a.vxn"));
    EXPECT_EQ(test::read_bytes(recent_file()), R"(["/p/b.vxn"])");
    ASSERT_TRUE(workspace::forget("/p/zzz.vxn"));
    EXPECT_EQ(test::read_bytes(recent_file()), R"(["/p/b.vxn"])");
}

TEST_F(WorkspaceTest, RecentListIsCompactJson) {
    ASSERT_TRUE(workspace::write_recent({"C:\\Users\\Мария\\a \"b\".vxn", "/x/y.vxn"}));
    EXPECT_EQ(test::read_bytes(recent_file()), R"(["C:\\Users\\Мария\\a \"b\".vxn","/x/y.vxn"])");
    ASSERT_TRUE(workspace::write_recent({}));
    EXPECT_EQ(test::read_bytes(recent_file()), "[]");
}

// A path that is no UTF-8 (a CP1251 name) is stored as a NUL and the hexadecimal digits of its bytes and
// reads back byte for byte, beside ordinary entries; a string that only looks like one is kept as it is.
TEST_F(WorkspaceTest, PathsInAnotherEncodingAreKeptByteForByte) {
    const fs::path cp1251("/x/\xCF\xF0.vxn");
    ASSERT_TRUE(workspace::remember("/x/Мария.vxn"));
    ASSERT_TRUE(workspace::remember(cp1251));
    EXPECT_EQ(test::read_bytes(recent_file()), R"(["\u00002f782fcff02e76786e","/x/Мария.vxn"])");
    EXPECT_EQ(workspace::read_recent(), (std::vector<fs::path>{cp1251, "/x/Мария.vxn"}));
    ASSERT_TRUE(workspace::remember(cp1251));
    EXPECT_EQ(workspace::read_recent().size(), 2u) << "the same bytes are the same entry";

    const struct {
        const char* what;
        std::string stored;
    } odd[] = {{"odd number of digits", std::string(1, '\0') + "2f7"},
               {"no hexadecimal digit", std::string(1, '\0') + "zz"},
               {"upper-case digits", std::string(1, '\0') + "2F"},
               {"the mark alone", std::string(1, '\0')}};
    for (const auto& c : odd) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(workspace::write_recent({fs::path(c.stored)}));
        ASSERT_TRUE(workspace::remember("/x/a.vxn"));
        EXPECT_EQ(workspace::read_recent(), (std::vector<fs::path>{"/x/a.vxn", fs::path(c.stored)}));
    }
}

TEST_F(WorkspaceTest, ReadRecentBoundsAndDiagnostics) {
    struct Case {
        const char* what;
        std::optional<std::string> content;  // nullopt: no file
        std::size_t entries;
        std::string diagnostic_prefix;  // empty: nothing on stderr
    };
    // Exactly 1,000,000 bytes: one path padded with blanks after the array.
    std::string exact = R"(["/p/a.vxn"])";
    exact.resize(1'000'000, ' ');
    const Case cases[] = {
        {"missing file", std::nullopt, 0, ""},
        {"two entries", R"(["/a.vxn","/b.vxn"])", 2, ""},
        {"1,000,000 bytes", exact, 1, ""},
        {"1,000,001 bytes", exact + " ", 0, "Список проектов слишком большой\n"},
        // In words of ours, never the JSON reader's English.
        {"not JSON", "[\"/a.vxn\"", 0, "Список проектов повреждён: это не текст JSON\n"},
        {"not an array", R"({"a":1})", 0, "Список проектов повреждён: ожидается массив строк\n"},
        {"a number in the array", R"(["/a.vxn",1])", 0, "Список проектов повреждён: ожидается массив строк\n"},
        {"trailing text", R"(["/a.vxn"] x)", 0, "Список проектов повреждён: это не текст JSON\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(projects_);
        if (c.content) {
            fs::create_directories(projects_);
            test::write_bytes(recent_file(), *c.content);
        }
        ::testing::internal::CaptureStderr();
        const auto list = workspace::read_recent();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(list.size(), c.entries) << c.what;
        if (c.diagnostic_prefix.empty()) {
            EXPECT_EQ(err, "") << c.what;
        } else {
            EXPECT_EQ(err.rfind(c.diagnostic_prefix, 0), 0u) << c.what << ": " << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what;
            EXPECT_EQ(err.back(), '\n') << c.what;
        }
    }
    // An unreadable list (a folder in its place) is reported with the system's text.
    fs::remove_all(projects_);
    fs::create_directories(recent_file());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(workspace::read_recent().empty());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Не удалось прочитать список проектов: " + IoError::from_errno(EISDIR).text + "\n");
    // Without a profile folder, nothing at all.
    ::unsetenv("HOME");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(workspace::read_recent().empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(WorkspaceTest, RememberStartsOverFromABrokenList) {
    fs::create_directories(projects_);
    test::write_bytes(recent_file(), "{broken");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(workspace::remember("/p/a.vxn"));
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(test::read_bytes(recent_file()), R"(["/p/a.vxn"])");
}

// 150 entries of paths outside the projects folder: what the home screen loses with a broken list.
std::vector<fs::path> many_entries() {
    std::vector<fs::path> out;
    for (int i = 0; i < 150; ++i) out.emplace_back("/home/user/elsewhere/Проект " + std::to_string(i) + ".vxn");
    return out;
}

TEST_F(WorkspaceTest, AKilledListWriteLeavesTheOldOrTheNewListAndTheNextWriteCleansUp) {
    const std::vector<fs::path> old_list = many_entries();
    std::vector<fs::path> new_list = old_list;
    new_list.insert(new_list.begin(), "/home/user/new.vxn");
    auto write = [&] { (void)workspace::write_recent(new_list); };
    const std::vector<FileCall> calls = test::calls_of(1024, write);
    const auto rename_at = static_cast<std::size_t>(std::find(calls.begin(), calls.end(), FileCall::Rename) - calls.begin());
    ASSERT_GE(calls.size(), 10u);
    for (std::size_t k = 0; k <= calls.size(); ++k) {
        ASSERT_TRUE(workspace::write_recent(old_list));
        EXPECT_EQ(test::killed_before_call(k, 1024, write), k < calls.size()) << k;
        ::testing::internal::CaptureStderr();
        const auto now = workspace::read_recent();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << k;
        EXPECT_EQ(now, k <= rename_at ? old_list : new_list) << "killed before call " << k;
        ASSERT_TRUE(workspace::remember("/home/user/other.vxn"));
        EXPECT_TRUE(test::temporaries_in(projects_).empty()) << k;
    }
}

TEST_F(WorkspaceTest, AListWriteThatFailsKeepsTheOldList) {
    const std::pair<FileCallHook, int> cases[] = {
        {test::fail_first(FileCall::CreateTemporary, ENOSPC), ENOSPC},
        {test::full_disk(4096), ENOSPC},
        {test::fail_first(FileCall::SyncFile, EIO), EIO},
        {test::fail_first(FileCall::Rename, EIO), EIO},
    };
    for (const auto& [hook, err] : cases) {
        ASSERT_TRUE(workspace::write_recent(many_entries()));
        const auto r = [&, &hook = hook] {
            test::ScopedFileHook failing(hook);
            return workspace::remember("/home/user/new.vxn");
        }();
        ASSERT_FALSE(r) << err;
        EXPECT_EQ(r.error().text, IoError::from_errno(err).text);
        EXPECT_EQ(workspace::read_recent(), many_entries());
        EXPECT_TRUE(test::temporaries_in(projects_).empty());
    }
}

// The list is changed only after it was read: a list that is there but cannot be read now fails the
// change with the system's error and stays as it is (an interrupted call is made again and works).
TEST_F(WorkspaceTest, ReadErrorsOfTheListFailTheChangeAndLeaveTheFileAlone) {
    ASSERT_TRUE(workspace::write_recent(many_entries()));
    const std::string stored = test::read_bytes(recent_file());
    struct Change {
        const char* what;
        std::function<Result<Replaced, IoError>()> run;
    };
    const Change changes[] = {
        {"remember", [] { return workspace::remember("/home/user/new.vxn"); }},
        {"forget", [] { return workspace::forget("/home/user/elsewhere/Проект 7.vxn"); }},
    };
    for (const Change& change : changes) {
        for (const FileCall call : {FileCall::Stat, FileCall::Open, FileCall::Read}) {
            for (const int err : {ENOSPC, EIO, EACCES}) {
                SCOPED_TRACE(std::string(change.what) + " " + std::to_string(static_cast<int>(call)) + " " +
                             std::to_string(err));
                const auto r = [&] {
                    test::ScopedFileHook failing(test::fail_first(call, err));
                    return change.run();
                }();
                ASSERT_FALSE(r);
                EXPECT_EQ(r.error().text, IoError::from_errno(err).text);
                EXPECT_EQ(test::read_bytes(recent_file()), stored);
                EXPECT_TRUE(test::temporaries_in(projects_).empty());
            }
        }
    }
    for (const FileCall call : {FileCall::Stat, FileCall::Open, FileCall::Read}) {
        ASSERT_TRUE(workspace::write_recent(many_entries()));
        const auto r = [&] {
            test::ScopedFileHook interrupted(test::fail_first(call, EINTR));
            return workspace::remember("/home/user/new.vxn");
        }();
        ASSERT_TRUE(r) << static_cast<int>(call) << ": " << r.error().text;
        const auto now = workspace::read_recent();
        ASSERT_EQ(now.size(), 151u);
        EXPECT_EQ(now.front(), fs::path("/home/user/new.vxn"));
    }
    // Something in the list's place that is no file is no list to replace either.
    fs::remove(recent_file());
    fs::create_directory(recent_file());
    const auto folder = workspace::remember("/home/user/new.vxn");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text, IoError::from_errno(EISDIR).text);
    EXPECT_TRUE(fs::is_directory(recent_file()));
}

// As a user the list's permissions bind: a list its owner cannot read is neither replaced nor shrunk.
TEST_F(WorkspaceTest, AReadProtectedListIsKept) {
    const test::ChildOutput out = test::run_unprivileged([] {
        std::string home = "/tmp/vexorin-unprivileged-XXXXXX";
        if (::mkdtemp(home.data()) == nullptr) return std::string("no folder");
        ::setenv("HOME", home.c_str(), 1);
        const fs::path list = fs::path(home) / "Documents" / "Vexorin" / "projects.json";
        std::string said;
        if (!workspace::write_recent(many_entries())) said = "no list";
        ::chmod(list.c_str(), 0200);
        ::testing::internal::CaptureStderr();
        const auto remembered = workspace::remember("/home/user/new.vxn");
        const auto forgotten = workspace::forget("/home/user/elsewhere/Проект 3.vxn");
        const std::string diagnostics = ::testing::internal::GetCapturedStderr();
        ::chmod(list.c_str(), 0600);
        said += remembered ? std::string("remembered") : remembered.error().text;
        said += "|" + (forgotten ? std::string("forgotten") : forgotten.error().text);
        said += "|" + std::to_string(workspace::read_recent().size()) + "|" + diagnostics;
        std::error_code ec;
        fs::remove_all(home, ec);
        return said;
    });
    ASSERT_EQ(out.status, 0) << "the child could not run as a user";
    const std::string denied = IoError::from_errno(EACCES).text;
    EXPECT_EQ(out.text, denied + "|" + denied + "|150|");
}

// Two editors that remember projects at the same moment: each waits for the other's change, so every
// entry whose change succeeded is kept, newest first. A change that found the lock held past the wait
// (a loaded machine, one writer winning the lock again and again) fails as Busy and is the only loss.
TEST_F(WorkspaceTest, TwoProcessesRememberingAtOnceKeepEveryEntry) {
    ASSERT_TRUE(workspace::write_recent({}));
    constexpr int kEach = 100;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> writers;
    std::vector<int> busy_pipes;
    for (int w = 0; w < 2; ++w) {
        int busy[2];
        ASSERT_EQ(::pipe(busy), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(start[1]);
            ::close(busy[0]);
            char go;
            (void)::read(start[0], &go, 1);  // both begin when the pipe closes
            int failed = 0;
            for (int i = 0; i < kEach; ++i) {
                const auto r = workspace::remember("/w" + std::to_string(w) + "/" + std::to_string(i) + ".vxn");
                if (r) continue;
                const auto index = static_cast<unsigned char>(i);
                if (r.error().kind != IoErrorKind::Busy || ::write(busy[1], &index, 1) != 1) ++failed;
            }
            ::_exit(failed);
        }
        ::close(busy[1]);
        writers.push_back(pid);
        busy_pipes.push_back(busy[0]);
    }
    ::close(start[0]);
    ::close(start[1]);
    std::vector<std::set<int>> given_up(2);
    for (int w = 0; w < 2; ++w) {
        unsigned char index;
        while (::read(busy_pipes[w], &index, 1) == 1) given_up[w].insert(index);
        ::close(busy_pipes[w]);
        int status = 0;
        ::waitpid(writers[w], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a change failed otherwise than as Busy";
    }
    const auto list = workspace::read_recent();
    EXPECT_EQ(list.size(), 2u * kEach - given_up[0].size() - given_up[1].size());
    for (int w = 0; w < 2; ++w) {
        // Each writer's own entries stand newest first.
        std::vector<std::size_t> at;
        for (int i = kEach - 1; i >= 0; --i) {
            const fs::path p = "/w" + std::to_string(w) + "/" + std::to_string(i) + ".vxn";
            const auto it = std::find(list.begin(), list.end(), p);
            if (given_up[w].count(i)) {
                EXPECT_EQ(it, list.end()) << p;
                continue;
            }
            ASSERT_NE(it, list.end()) << p;
            at.push_back(static_cast<std::size_t>(it - list.begin()));
        }
        EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << "writer " << w;
    }
    EXPECT_TRUE(test::temporaries_in(projects_).empty());
}

// Another process that holds the list's lock does not hold the caller up: after a short wait the change
// fails, naming the lock file, and the list stays as it was; once the lock is free it works again.
TEST_F(WorkspaceTest, AHeldLockFailsTheChangeAfterAShortWait) {
    ASSERT_TRUE(workspace::write_recent({"/p/a.vxn"}));
    const fs::path lock_file = projects_ / ".projects.json.lock";
    const int other = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);  // another open file: as good as another process
    const std::string busy = "Файл «" + lock_file.string() + "» заблокирован другим процессом";
    const std::pair<const char*, std::function<Result<Replaced, IoError>()>> changes[] = {
        {"remember", [] { return workspace::remember("/p/b.vxn"); }},
        {"forget", [] { return workspace::forget("/p/a.vxn"); }},
        {"write_recent", [] { return workspace::write_recent({}); }},
    };
    for (const auto& [what, change] : changes) {
        const auto r = change();
        ASSERT_FALSE(r) << what;
        EXPECT_EQ(r.error().kind, IoErrorKind::Busy) << what;
        EXPECT_EQ(r.error().text, busy) << what;
    }
    EXPECT_EQ(workspace::read_recent(), std::vector<fs::path>{"/p/a.vxn"});
    ::close(other);
    ASSERT_TRUE(workspace::remember("/p/b.vxn"));
    EXPECT_EQ(workspace::read_recent(), (std::vector<fs::path>{"/p/b.vxn", "/p/a.vxn"}));
}

// A link, a folder or a FIFO where the lock file belongs is refused with a message naming it; nothing
// there is followed, opened or changed, and the list stays as it was.
TEST_F(WorkspaceTest, AnUnusableLockFileIsNamedAndLeftAlone) {
    ASSERT_TRUE(workspace::write_recent({"/p/a.vxn"}));
    const fs::path lock_file = projects_ / ".projects.json.lock";
    ASSERT_TRUE(fs::remove(lock_file));
    const fs::path elsewhere = dir_.path / "elsewhere";
    fs::create_directories(elsewhere);
    test::write_bytes(elsewhere / "file", "чужое");
    const auto opened = "Не удалось открыть файл «" + lock_file.string() + "»: ";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string text;
    };
    const Case cases[] = {
        {"a link to a file", [&] { fs::create_symlink(elsewhere / "file", lock_file); }, "Это символьная ссылка"},
        {"a link to nothing", [&] { fs::create_symlink(elsewhere / "none", lock_file); }, "Это символьная ссылка"},
        {"a link to itself", [&] { fs::create_symlink(lock_file.filename(), lock_file); }, "Это символьная ссылка"},
        {"a folder", [&] { fs::create_directory(lock_file); }, IoError::from_errno(EISDIR).text},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock_file.c_str(), 0644), 0); }, std::string(kNotRegularFileText)},
    };
    for (const Case& c : cases) {
        c.make();
        for (const auto& r : {workspace::remember("/p/b.vxn"), workspace::forget("/p/a.vxn")}) {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error().text, opened + c.text) << c.what;
        }
        EXPECT_EQ(workspace::read_recent(), std::vector<fs::path>{"/p/a.vxn"}) << c.what;
        fs::remove(lock_file);
    }
    EXPECT_EQ(test::read_bytes(elsewhere / "file"), "чужое");
    EXPECT_FALSE(fs::exists(elsewhere / "none"));
    // A lock file put back as it should be works again.
    ASSERT_TRUE(workspace::remember("/p/b.vxn"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock_file)));
}

TEST_F(WorkspaceTest, TheListIsWrittenThroughALinkAndAnUnflushedFolderIsAReplacedList) {
    fs::create_directories(projects_);
    fs::create_directories(dir_.path / "synced");
    test::write_bytes(dir_.path / "synced" / "list.json", R"(["/p/a.vxn"])");
    fs::create_symlink(dir_.path / "synced" / "list.json", recent_file());
    ASSERT_TRUE(workspace::remember("/p/b.vxn"));
    EXPECT_TRUE(fs::is_symlink(recent_file()));
    EXPECT_EQ(test::read_bytes(dir_.path / "synced" / "list.json"), R"(["/p/b.vxn","/p/a.vxn"])");

    const auto r = [&] {
        test::ScopedFileHook hook(test::fail_first(FileCall::SyncFolder, EIO));
        return workspace::forget("/p/a.vxn");
    }();
    ASSERT_TRUE(r) << r.error().text;
    ASSERT_TRUE(r->unsynced);
    EXPECT_EQ(r->unsynced->text, IoError::from_errno(EIO).text);
    EXPECT_EQ(workspace::read_recent(), std::vector<fs::path>{"/p/b.vxn"});
}

TEST_F(WorkspaceTest, ListingRemovesWhatKilledWritersLeftAndNothingElse) {
    const std::uint64_t gone = test::dead_pid();
    const auto running = static_cast<std::uint64_t>(::getpid());
    fs::create_directories(projects_);
    const fs::path documents = dir_.path / "Documents";
    const std::vector<fs::path> stale = {
        projects_ / temporary_name(gone, 1, 0),
        projects_ / temporary_name(gone, 2, 0),
        documents / temporary_name(gone, 6, 0),
    };
    const std::vector<fs::path> kept = {
        projects_ / temporary_name(running, 7, 0),  // its writer still runs
        projects_ / (".notes.txt." + std::to_string(gone) + ".8.tmp"),  // another program's
        projects_ / ".vxn.12.34.tmp",
        projects_ / "a.vxn.tmp",
        documents / "notes.txt",
    };
    for (const fs::path& p : stale) test::write_bytes(p, "half");
    for (const fs::path& p : kept) test::write_bytes(p, "x");
    ASSERT_TRUE(workspace::list());
    for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(WorkspaceTest, WriteRecentCreatesTheProjectsFolder) {
    EXPECT_FALSE(fs::exists(projects_));
    ASSERT_TRUE(workspace::write_recent({"/a.vxn"}));
    EXPECT_TRUE(fs::is_regular_file(recent_file()));
    // A file where the folder should be makes the write fail.
    fs::remove_all(dir_.path / "Documents");
    test::write_bytes(dir_.path / "Documents", "");
    EXPECT_FALSE(workspace::write_recent({"/a.vxn"}));
    EXPECT_FALSE(workspace::remember("/a.vxn"));
}

// ---- Listing ----------------------------------------------------------------------------------------

TEST_F(WorkspaceTest, ListFiltersAndDeduplicates) {
    const fs::path in_folder = make_project(projects_ / "a.vxn", 10);
    const fs::path documents = make_project(dir_.path / "Documents" / "Vexorin.vxn", 20);
    const fs::path elsewhere = make_project(dir_.path / "elsewhere" / "b.vxn", 30);
    const fs::path deleted = make_project(dir_.path / "elsewhere" / "deleted.vxn", 40);
    fs::remove(deleted);
    fs::create_directories(dir_.path / "dir.vxn");
    test::write_bytes(dir_.path / "other.txt", "");
    test::write_bytes(projects_ / "notes.txt", "");
    test::write_bytes(projects_ / ".vxn", "");
    test::write_bytes(projects_ / ".a.vxn.1.2.tmp", "");
    fs::create_directories(projects_ / "sub");
    make_project(projects_ / "sub" / "nested.vxn", 50);  // not recursive
    fs::create_symlink(in_folder, dir_.path / "link.vxn");
    ASSERT_TRUE(workspace::write_recent({
        elsewhere,
        deleted,
        dir_.path / "dir.vxn",
        dir_.path / "other.txt",
        in_folder,                                            // also found in the folder
        dir_.path / "elsewhere" / ".." / "elsewhere" / "b.vxn",  // the same file spelled differently
        dir_.path / "link.vxn",                               // a link to a listed file
    }));
    auto listed = workspace::list();
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (std::vector<fs::path>{fs::canonical(elsewhere), fs::canonical(documents),
                                              fs::canonical(in_folder)}));
}

// A link is listed only when it leads to a project file, under its own name; one file is one card, the
// file's own where a link to it stands beside it. Deleting a link's card takes the link away and never
// the file it leads to.
TEST_F(WorkspaceTest, OnlyLinksToProjectsAreListedOneCardPerFileAndDeletedAsLinks) {
    const fs::path notes = dir_.path / "notes";
    fs::create_directories(notes);
    test::write_bytes(notes / "thesis.txt", "четыре года работы");
    const fs::path far = make_project(dir_.path / "elsewhere" / "far.vxn", 10);
    const fs::path outside = make_project(dir_.path / "elsewhere" / "outside.vxn", 15);
    const fs::path own = make_project(projects_ / "a.vxn", 20);
    fs::create_directories(dir_.path / "folder");
    struct Link {
        const char* name;
        fs::path leads_to;
        bool listed;
    };
    const Link links[] = {
        {"outside.vxn", outside, true},             // a project elsewhere: listed as the link
        {"thesis.vxn", notes / "thesis.txt", false},  // another kind of file
        {"far.vxn", far, false},                    // the recent list's file: one card, the file's
        {"alias.vxn", "a.vxn", false},              // the folder's own project under a second name
        {"gone.vxn", notes / "missing.vxn", false},  // leads nowhere
        {"self.vxn", "self.vxn", false},            // leads to itself
        {"folder.vxn", dir_.path / "folder", false},  // leads to a folder
    };
    for (const Link& l : links) fs::create_symlink(l.leads_to, projects_ / l.name);
    test::FifoWatchdog fifo(projects_ / "fifo.vxn");  // no link, no file: not listed
    ASSERT_TRUE(fifo.made());
    fs::create_directories(projects_ / "dir.vxn");
    // The recent list names the link before the file it leads to: still the file's card.
    ASSERT_TRUE(workspace::write_recent({projects_ / "far.vxn", far}));

    auto listed = workspace::list();
    ASSERT_TRUE(listed);
    std::vector<fs::path> expected = {own, projects_ / "outside.vxn", far};
    EXPECT_EQ(*listed, expected);

    // Each link goes by itself; what it led to stays as it was.
    for (const Link& l : links) {
        ASSERT_TRUE(workspace::remove(projects_ / l.name)) << l.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(projects_ / l.name))) << l.name;
    }
    EXPECT_EQ(test::read_bytes(notes / "thesis.txt"), "четыре года работы");
    for (const fs::path& p : {far, outside, own}) EXPECT_TRUE(project::load(p)) << p;
    EXPECT_TRUE(fs::is_directory(dir_.path / "folder"));
    EXPECT_EQ(*workspace::list(), (std::vector<fs::path>{own, far}));
}

// The library deletes files and links only: a folder, a FIFO or a socket stays, with a message.
TEST_F(WorkspaceTest, RemoveRefusesWhatIsNeitherAFileNorALink) {
    fs::create_directories(dir_.path / "dir.vxn");
    ASSERT_EQ(::mkfifo((dir_.path / "fifo.vxn").c_str(), 0644), 0);
    const fs::path socket_path = dir_.path / "socket.vxn";
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.native().size(), sizeof(address.sun_path));
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(sock);
    const std::pair<const char*, std::string> refused[] = {
        {"dir.vxn", IoError::from_errno(EISDIR).text},
        {"fifo.vxn", std::string(kNotRegularFileText)},
        {"socket.vxn", std::string(kNotRegularFileText)},
    };
    for (const auto& [name, text] : refused) {
        const auto r = workspace::remove(dir_.path / name);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().text, text) << name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir_.path / name))) << name;
    }
    EXPECT_EQ(workspace::remove(dir_.path / "none.vxn").error().kind, IoErrorKind::NotFound);
    const fs::path file = make_project(dir_.path / "p.vxn");
    ASSERT_TRUE(workspace::remove(file));
    EXPECT_FALSE(fs::exists(file));
}

// The path of an entry as it stands: the folder's links resolved, its own name kept.
TEST_F(WorkspaceTest, LocateKeepsTheEntrysOwnName) {
    const fs::path real = make_project(projects_ / "a.vxn");
    fs::create_symlink(projects_, dir_.path / "shortcut");
    fs::create_symlink("a.vxn", projects_ / "b.vxn");
    fs::create_symlink("missing.vxn", projects_ / "gone.vxn");
    const std::pair<fs::path, fs::path> cases[] = {
        {dir_.path / "shortcut" / "a.vxn", real},
        {dir_.path / "shortcut" / "b.vxn", projects_ / "b.vxn"},
        {projects_ / "." / "gone.vxn", projects_ / "gone.vxn"},
        {dir_.path / "shortcut" / "..", dir_.path / "Documents"},
    };
    for (const auto& [given, expected] : cases) {
        const auto r = workspace::locate(given);
        ASSERT_TRUE(r) << given;
        EXPECT_EQ(*r, expected) << given;
    }
    EXPECT_EQ(workspace::locate(projects_ / "none.vxn").error().kind, IoErrorKind::NotFound);
}

TEST_F(WorkspaceTest, ListOrdersNewestFirstAndEqualTimesInReverseCandidateOrder) {
    const fs::path x = make_project(projects_ / "x.vxn", 5);
    const fs::path y = make_project(projects_ / "y.vxn", 5);
    const fs::path old = make_project(dir_.path / "old.vxn", 1);
    const fs::path fresh = make_project(dir_.path / "fresh.vxn", 9);
    const fs::path p = make_project(dir_.path / "p.vxn", 5);
    // Candidates: old, y, p, fresh from the list, then x from the folder (y again, dropped).
    ASSERT_TRUE(workspace::write_recent({old, y, p, fresh}));
    auto listed = workspace::list();
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (std::vector<fs::path>{fs::canonical(fresh), fs::canonical(x), fs::canonical(p),
                                              fs::canonical(y), fs::canonical(old)}));
}

TEST_F(WorkspaceTest, ListCreatesTheFolderAndFailsWhenItCannot) {
    auto empty = workspace::list();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(fs::is_directory(projects_));

    fs::remove_all(dir_.path / "Documents");
    test::write_bytes(dir_.path / "Documents", "");
    EXPECT_FALSE(workspace::list());
    ::unsetenv("HOME");
    auto none = workspace::list();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text, "Папка пользователя не найдена");
}

TEST_F(WorkspaceTest, ListFailsWhenTheFolderCannotBeRead) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    fs::create_directories(projects_);
    fs::permissions(projects_, fs::perms::owner_write | fs::perms::owner_exec, fs::perm_options::replace);
    auto r = workspace::list();
    fs::permissions(projects_, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, IoError::from_errno(EACCES).text);
}

}  // namespace
}  // namespace vx
