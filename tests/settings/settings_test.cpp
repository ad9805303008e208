/*
 * Exercises the grid size settings against real files in a temporary folder: checking the range,
 * reading JSON and writing it back. The load tests write bytes and compare the size or error that
 * comes out, while the save tests compare exact bytes and then load the file again. Several tests
 * install a hook that sees each file system call, so they can fail a chosen call, stop the process
 * before it, or look at the folder in the middle of a save. A hook acts only while its scoped
 * object lives, so the checks on what remains on disk come after that scope has closed.
 */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "../base/file_faults.hpp"
#include "../import/stl_fixtures.hpp"
#include "settings/settings.hpp"

namespace vx {
namespace {
namespace fs = std::filesystem;

// Compared as a whole string with the errors of validate, load and save, so rewording the message
// or moving a bound of 10 or 2000 must be done here too.
constexpr const char* kRange = "Длина и ширина должны быть числами от 10 до 2000 мм";
// A file that holds no grid size: our own words, never the JSON reader's English.
constexpr const char* kDamaged = "Файл настроек повреждён (нужны числа width_mm и length_mm)";

// A missing file is a normal first start and not an error. The second load also lacks the parent
// folders, and that must count as missing in the same way.
TEST(GridSettings, DefaultIs400By400AndMissingFileGivesIt) {
    test::TempDir dir;
    auto r = GridSettings::load(dir.path / "settings.json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->width_mm, 400.0f);
    EXPECT_EQ(r->length_mm, 400.0f);
    auto nested = GridSettings::load(dir.path / "no" / "such" / "settings.json");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->width_mm, 400.0f);
}

// Both bounds belong to the range. The nextafter rows use the closest float on the outer side of
// each bound, so a check with a tolerance would fail here. NaN needs its own row because each
// ordered comparison with it is false: a test written as "below 10 or above 2000" would let it
// through.
TEST(GridSettings, ValidateRange) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<GridSettings, bool> cases[] = {
        {{10, 10}, true},
        {{2000, 2000}, true},
        {{400, 9.5f}, false},
        {{std::nextafter(10.0f, 0.0f), 400}, false},
        {{400, std::nextafter(2000.0f, inf)}, false},
        {{0, 400}, false},
        {{-400, 400}, false},
        {{nan, 400}, false},
        {{400, inf}, false},
    };
    for (const auto& [s, ok] : cases) {
        auto r = GridSettings::validate(s);
        EXPECT_EQ(r.ok(), ok) << s.width_mm << " x " << s.length_mm;
        if (ok) {
            EXPECT_EQ(r->width_mm, s.width_mm);
            EXPECT_EQ(r->length_mm, s.length_mm);
        } else {
            EXPECT_EQ(r.error().kind, IoErrorKind::InvalidInput);
            EXPECT_EQ(r.error().text, kRange);
        }
    }
}

// One row of the load table. The last two members have defaults, so a row that expects success can
// stop after its size. With text left null, only the error kind and a non-empty message are
// checked, as in the row that is not UTF-8.
struct LoadCase {
    const char* what;
    std::string content;
    std::optional<GridSettings> expected;  // nullopt: an error of `kind`
    IoErrorKind kind = IoErrorKind::Other;
    const char* text = nullptr;  // the exact error text where it is fixed
};

TEST(GridSettings, LoadTable) {
    // Spaces after a JSON value are legal, so padding changes the size of the file and not its
    // meaning. That puts the limit itself under test: 4096 bytes load as 250 by 1000, and one more
    // space is refused although the text would still parse.
    std::string padded = "{\"width_mm\": 250, \"length_mm\": 1000}";
    padded.resize(4096, ' ');
    // The rows separate three kinds of failure: a file too large or badly encoded is InvalidData,
    // content of the wrong shape is Other, and numbers outside the range are InvalidInput. Numbers
    // too big for their type belong to the last group: 1e39 fits a double but exceeds the largest
    // float, about 3.4e38, and 1e400 exceeds the double as well, yet both must end in the range
    // message. 1e-400 becomes 0, which is below 10.
    const LoadCase cases[] = {
        {"as written", "{\n  \"width_mm\": 250.0,\n  \"length_mm\": 1000.0\n}", GridSettings{250, 1000}},
        {"keys in the other order, integers", R"({"length_mm":12,"width_mm":12.5})", GridSettings{12.5f, 12}},
        {"an extra key is ignored", R"({"width_mm":100,"length_mm":200,"colour":"red"})", GridSettings{100, 200}},
        {"array of two numbers", "[300, 500]", GridSettings{300, 500}},
        {"exponent form", R"({"width_mm":1e3,"length_mm":2E2})", GridSettings{1000, 200}},
        {"exactly 4096 bytes", padded, GridSettings{250, 1000}},
        {"4097 bytes", padded + " ", std::nullopt, IoErrorKind::InvalidData, "Файл настроек слишком большой"},
        {"length 9.5", R"({"width_mm":400,"length_mm":9.5})", std::nullopt, IoErrorKind::InvalidInput, kRange},
        {"width beyond the float range", R"({"width_mm":1e39,"length_mm":400})", std::nullopt,
         IoErrorKind::InvalidInput, kRange},
        // Beyond the 64-bit range too: the range message, never the JSON reader's own text.
        {"width beyond the double range", R"({"width_mm":1e400,"length_mm":400})", std::nullopt,
         IoErrorKind::InvalidInput, kRange},
        {"length below minus the double range", R"({"width_mm":400,"length_mm":-1e400})", std::nullopt,
         IoErrorKind::InvalidInput, kRange},
        {"a 401-digit integer", "[" + std::string("1") + std::string(400, '0') + ", 400]", std::nullopt,
         IoErrorKind::InvalidInput, kRange},
        {"tiny numbers read as zero", R"({"width_mm":1e-400,"length_mm":400})", std::nullopt,
         IoErrorKind::InvalidInput, kRange},
        {"missing key", R"({"width_mm":400})", std::nullopt, IoErrorKind::Other, kDamaged},
        {"repeated key", R"({"width_mm":400,"width_mm":500,"length_mm":400})", std::nullopt, IoErrorKind::Other, kDamaged},
        {"a string value", R"({"width_mm":"400","length_mm":400})", std::nullopt, IoErrorKind::Other, kDamaged},
        {"array of three", "[1, 2, 3]", std::nullopt, IoErrorKind::Other, kDamaged},
        {"text after the value", R"({"width_mm":400,"length_mm":400} x)", std::nullopt, IoErrorKind::Other, kDamaged},
        {"not JSON", "width_mm = 400", std::nullopt, IoErrorKind::Other, kDamaged},
        {"empty file", "", std::nullopt, IoErrorKind::Other, kDamaged},
        {"not UTF-8", "{\"width_mm\":400,\"length_mm\":400,\"n\":\"\xFF\"}", std::nullopt, IoErrorKind::InvalidData},
    };
    test::TempDir dir;
    const fs::path file = dir.path / "settings.json";
    // The rows share one path, so load has to read the disk each time; a result remembered from an
    // earlier row would show up as a wrong size or error.
    for (const LoadCase& c : cases) {
        test::write_bytes(file, c.content);
        auto r = GridSettings::load(file);
        if (c.expected) {
            // ASSERT and not EXPECT, because the next lines read the value, which is not there
            // after a failure.
            ASSERT_TRUE(r) << c.what << ": " << r.error().text;
            EXPECT_EQ(r->width_mm, c.expected->width_mm) << c.what;
            EXPECT_EQ(r->length_mm, c.expected->length_mm) << c.what;
        } else {
            ASSERT_FALSE(r) << c.what;
            EXPECT_EQ(r.error().kind, c.kind) << c.what;
            EXPECT_FALSE(r.error().text.empty()) << c.what;
            if (c.text) {
                EXPECT_EQ(r.error().text, c.text) << c.what;
            }
        }
    }
}

// Only a missing file may turn into the default size. A folder at that path exists but cannot be
// read as a file, so the caller must hear of it.
TEST(GridSettings, LoadReportsOtherReadErrors) {
    test::TempDir dir;
    fs::create_directory(dir.path / "settings.json");
    auto r = GridSettings::load(dir.path / "settings.json");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().kind, IoErrorKind::NotFound);
}

TEST(GridSettings, SaveWritesExactBytesThroughTheTemporaryName) {
    test::TempDir dir;
    const fs::path file = dir.path / "settings.json";
    ASSERT_TRUE(GridSettings::save({250, 1000}, file));
    // The format is fixed to the byte: width first, two spaces of indent, whole numbers with ".0",
    // and no line break at the end.
    EXPECT_EQ(test::read_bytes(file), "{\n  \"width_mm\": 250.0,\n  \"length_mm\": 1000.0\n}");
    EXPECT_FALSE(fs::exists(dir.path / "settings.json.tmp"));

    // Numbers are written with the fewest digits that read back as the same float. The float
    // 1999.9f is really 1999.9000244140625, and writing it as a plain double would put those
    // digits in the file.
    const std::pair<GridSettings, std::string> values[] = {
        {{12.5f, 400}, "{\n  \"width_mm\": 12.5,\n  \"length_mm\": 400.0\n}"},
        {{10, 1999.9f}, "{\n  \"width_mm\": 10.0,\n  \"length_mm\": 1999.9\n}"},
        {{33.333332f, 2000}, "{\n  \"width_mm\": 33.333332,\n  \"length_mm\": 2000.0\n}"},
    };
    for (const auto& [s, bytes] : values) {
        ASSERT_TRUE(GridSettings::save(s, file));
        EXPECT_EQ(test::read_bytes(file), bytes);
        auto back = GridSettings::load(file);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->width_mm, s.width_mm);
        EXPECT_EQ(back->length_mm, s.length_mm);
    }
}

TEST(GridSettings, SaveReplacesTheFileThroughATemporaryFileOfItsOwn) {
    test::TempDir dir;
    const fs::path file = dir.path / "settings.json";
    // Earlier versions wrote "settings.json.tmp" in place and could leave it behind.
    test::write_bytes(dir.path / "settings.json.tmp", "stale stale stale stale stale");
    test::write_bytes(file, "old");
    std::vector<std::string> before_rename;
    {
        // The hook runs before the call it is told about, and returning 0 lets that call go ahead.
        // At the rename the new content is waiting under its temporary name while the real file
        // must still hold the old bytes.
        test::ScopedFileHook hook([&](FileCall c, std::size_t&) {
            if (c == FileCall::Rename) {
                before_rename = test::temporaries_in(dir.path);
                EXPECT_EQ(test::read_bytes(file), "old");
            }
            return 0;
        });
        ASSERT_TRUE(GridSettings::save({100, 200}, file));
    }
    ASSERT_EQ(before_rename.size(), 1u);
    // The temporary name carries the id of the process that made it, so it can be told apart from
    // one left by another process.
    const auto parts = parse_temporary_name(before_rename[0]);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->pid, static_cast<std::uint64_t>(::getpid()));
    EXPECT_EQ(test::read_bytes(file), "{\n  \"width_mm\": 100.0,\n  \"length_mm\": 200.0\n}");
    EXPECT_FALSE(fs::exists(dir.path / "settings.json.tmp"));
    // Another extension, or none, is replaced the same way.
    ASSERT_TRUE(GridSettings::save({100, 200}, dir.path / "grid"));
    EXPECT_TRUE(fs::exists(dir.path / "grid"));
    // A folder in the target's place is refused, and nothing is left behind.
    fs::create_directory(dir.path / "busy.json");
    // A folder with something in it cannot be removed as an empty one could, so the save has no
    // way to make room for its file.
    test::write_bytes(dir.path / "busy.json" / "x", "");
    auto refused = GridSettings::save({100, 200}, dir.path / "busy.json");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, IoError::from_errno(EISDIR).text);
    EXPECT_FALSE(fs::exists(dir.path / "busy.json.tmp"));
    EXPECT_TRUE(test::temporaries_in(dir.path).empty());
}

TEST(GridSettings, AKilledSaveLeavesTheOldOrTheNewSettingsAndTheNextSaveCleansUp) {
    test::TempDir dir;
    const fs::path file = dir.path / "settings.json";
    auto save = [&] { (void)GridSettings::save({250, 1000}, file); };
    const std::vector<FileCall> calls = test::calls_of(8, save);
    // When no rename was recorded, find returns the end and the index equals the number of calls,
    // which the next assertion catches.
    const auto rename_at = static_cast<std::size_t>(std::find(calls.begin(), calls.end(), FileCall::Rename) - calls.begin());
    ASSERT_LT(rename_at, calls.size());
    // The last round, with k equal to the number of calls, has nothing left to stop before, so
    // that save runs to its end.
    for (std::size_t k = 0; k <= calls.size(); ++k) {
        // Starts each round from 20 by 30, since a round stopped after the rename leaves 250 by
        // 1000 behind.
        ASSERT_TRUE(GridSettings::save({20, 30}, file));
        EXPECT_EQ(test::killed_before_call(k, 8, save), k < calls.size()) << k;
        auto now = GridSettings::load(file);
        ASSERT_TRUE(now) << "killed before call " << k << ": " << now.error().text;
        // Stopping before call k means that calls 0 to k-1 were made. With the rename at index 3,
        // rounds 0 to 3 still read 20 and round 4 is the first to read 250.
        EXPECT_EQ(now->width_mm, k <= rename_at ? 20.0f : 250.0f) << k;
        ASSERT_TRUE(GridSettings::save({20, 30}, file));
        EXPECT_TRUE(test::temporaries_in(dir.path).empty()) << k;
    }
}

// Each row pairs a hook with the error number the caller must see. Every one of these failures
// comes no later than the rename, so the old file stays in place and the temporary has to be
// removed.
TEST(GridSettings, FailingSystemCallsKeepTheOldSettings) {
    test::TempDir dir;
    const fs::path file = dir.path / "settings.json";
    const std::pair<FileCallHook, int> cases[] = {
        {test::fail_first(FileCall::CreateTemporary, ENOSPC), ENOSPC},
        {test::full_disk(10), ENOSPC},
        {test::fail_first(FileCall::SyncFile, EIO), EIO},
        {test::fail_first(FileCall::Rename, EIO), EIO},
    };
    for (const auto& [hook, err] : cases) {
        ASSERT_TRUE(GridSettings::save({20, 30}, file));
        // The lambda ends the life of the hook before the checks below, which need working file
        // calls. The binding is captured by name because not every compiler lets a plain [&]
        // capture a structured binding.
        const auto r = [&, &hook = hook] {
            test::ScopedFileHook failing(hook);
            return GridSettings::save({250, 1000}, file);
        }();
        ASSERT_FALSE(r) << err;
        EXPECT_EQ(r.error().text, IoError::from_errno(err).text);
        auto kept = GridSettings::load(file);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->width_mm, 20.0f);
        EXPECT_TRUE(test::temporaries_in(dir.path).empty());
    }
}

// A settings file that is a link is written through, as every file is; a folder flush that fails after
// the rename leaves the new settings in place and comes back as their caveat.
TEST(GridSettings, SaveWritesThroughALinkAndTellsAnUnflushedFolder) {
    test::TempDir dir;
    fs::create_directories(dir.path / "synced");
    const fs::path target = dir.path / "synced" / "grid.json";
    test::write_bytes(target, "old");
    const fs::path file = dir.path / "settings.json";
    // A relative link is resolved from the folder that holds the link, not from the working
    // directory.
    fs::create_symlink("synced/grid.json", file);
    ASSERT_TRUE(GridSettings::save({250, 1000}, file));
    // A rename onto the link's own path would replace the link with a plain file and leave the
    // target holding "old".
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(test::read_bytes(target), "{\n  \"width_mm\": 250.0,\n  \"length_mm\": 1000.0\n}");
    EXPECT_EQ(GridSettings::load(file)->width_mm, 250.0f);

    const auto r = [&] {
        test::ScopedFileHook hook(test::fail_first(FileCall::SyncFolder, EIO));
        return GridSettings::save({300, 300}, file);
    }();
    ASSERT_TRUE(r) << r.error().text;
    // The save counts as a success because the new file is already in place; the failed flush
    // travels inside the result and not as an error.
    ASSERT_TRUE(r->unsynced);
    EXPECT_EQ(r->unsynced->text, IoError::from_errno(EIO).text);
    EXPECT_EQ(GridSettings::load(file)->width_mm, 300.0f);
    EXPECT_TRUE(test::temporaries_in(dir.path / "synced").empty());
}

// Opening a pipe for reading normally waits until somebody writes to it, so a careless load would
// hang here. The watchdog keeps the test from hanging, and rescued() being false shows that load
// came back without its help.
TEST(GridSettings, AFifoInThePlaceOfTheFileIsRefusedAtOnce) {
    test::TempDir dir;
    test::FifoWatchdog fifo(dir.path / "settings.json");
    ASSERT_TRUE(fifo.made());
    auto r = GridSettings::load(dir.path / "settings.json");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, kNotRegularFileText);
    EXPECT_FALSE(fifo.rescued());
}

TEST(GridSettings, SaveValidatesFirstAndCreatesTheFolder) {
    test::TempDir dir;
    const fs::path file = dir.path / "a" / "b" / "settings.json";
    auto bad = GridSettings::save({9, 400}, file);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text, kRange);
    // The width of 9 is refused before the disk is touched, so not even the outer folder may
    // appear.
    EXPECT_FALSE(fs::exists(dir.path / "a"));
    ASSERT_TRUE(GridSettings::save({400, 400}, file));
    EXPECT_TRUE(fs::is_regular_file(file));
    // A file in the folder's place is an error.
    test::write_bytes(dir.path / "plain", "");
    EXPECT_FALSE(GridSettings::save({400, 400}, dir.path / "plain" / "settings.json"));
}

}  // namespace
}  // namespace vx
