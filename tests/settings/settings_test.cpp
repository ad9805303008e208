#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "../import/stl_fixtures.hpp"
#include "settings/settings.hpp"

namespace vx {
namespace {
namespace fs = std::filesystem;

constexpr const char* kRange = "Длина и ширина должны быть числами от 10 до 2000 мм";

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

struct LoadCase {
    const char* what;
    std::string content;
    std::optional<GridSettings> expected;  // nullopt: an error of `kind`
    IoErrorKind kind = IoErrorKind::Other;
    const char* text = nullptr;  // the exact error text where it is fixed
};

TEST(GridSettings, LoadTable) {
    std::string padded = "{\"width_mm\": 250, \"length_mm\": 1000}";
    padded.resize(4096, ' ');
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
        {"missing key", R"({"width_mm":400})", std::nullopt, IoErrorKind::Other},
        {"repeated key", R"({"width_mm":400,"width_mm":500,"length_mm":400})", std::nullopt, IoErrorKind::Other},
        {"a string value", R"({"width_mm":"400","length_mm":400})", std::nullopt, IoErrorKind::Other},
        {"array of three", "[1, 2, 3]", std::nullopt, IoErrorKind::Other},
        {"text after the value", R"({"width_mm":400,"length_mm":400} x)", std::nullopt, IoErrorKind::Other},
        {"not JSON", "width_mm = 400", std::nullopt, IoErrorKind::Other},
        {"empty file", "", std::nullopt, IoErrorKind::Other},
        {"not UTF-8", "{\"width_mm\":400,\"length_mm\":400,\"n\":\"\xFF\"}", std::nullopt, IoErrorKind::InvalidData},
    };
    test::TempDir dir;
    const fs::path file = dir.path / "settings.json";
    for (const LoadCase& c : cases) {
        test::write_bytes(file, c.content);
        auto r = GridSettings::load(file);
        if (c.expected) {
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
    EXPECT_EQ(test::read_bytes(file), "{\n  \"width_mm\": 250.0,\n  \"length_mm\": 1000.0\n}");
    EXPECT_FALSE(fs::exists(dir.path / "settings.json.tmp"));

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

TEST(GridSettings, SaveRenamesTheJsonTmpFileOverTheTarget) {
    test::TempDir dir;
    const fs::path file = dir.path / "settings.json";
    // A stale temporary file is simply overwritten; the target's old content is replaced.
    test::write_bytes(dir.path / "settings.json.tmp", "stale stale stale stale stale");
    test::write_bytes(file, "old");
    ASSERT_TRUE(GridSettings::save({100, 200}, file));
    EXPECT_EQ(test::read_bytes(file), "{\n  \"width_mm\": 100.0,\n  \"length_mm\": 200.0\n}");
    EXPECT_FALSE(fs::exists(dir.path / "settings.json.tmp"));
    // Another extension is replaced the same way; a missing one is added.
    ASSERT_TRUE(GridSettings::save({100, 200}, dir.path / "grid"));
    EXPECT_TRUE(fs::exists(dir.path / "grid"));
    // When the rename fails (a folder in the target's place) the temporary file stays behind.
    fs::create_directory(dir.path / "busy.json");
    test::write_bytes(dir.path / "busy.json" / "x", "");
    EXPECT_FALSE(GridSettings::save({100, 200}, dir.path / "busy.json"));
    EXPECT_TRUE(fs::exists(dir.path / "busy.json.tmp"));
}

TEST(GridSettings, SaveValidatesFirstAndCreatesTheFolder) {
    test::TempDir dir;
    const fs::path file = dir.path / "a" / "b" / "settings.json";
    auto bad = GridSettings::save({9, 400}, file);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text, kRange);
    EXPECT_FALSE(fs::exists(dir.path / "a"));
    ASSERT_TRUE(GridSettings::save({400, 400}, file));
    EXPECT_TRUE(fs::is_regular_file(file));
    // A file in the folder's place is an error.
    test::write_bytes(dir.path / "plain", "");
    EXPECT_FALSE(GridSettings::save({400, 400}, dir.path / "plain" / "settings.json"));
}

}  // namespace
}  // namespace vx
