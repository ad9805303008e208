/*
 * Checks STL import from raw bytes to the finished add-object command, and pins the error kind
 * that each sort of bad input yields. Most tests build triangle lists, serialise them as binary or
 * ASCII STL in memory and pass the text to import_bytes, or to parse_stl where the welded mesh
 * itself is inspected. The later ones write temporary files and go through load_stl, so that read
 * errors, special files and the size limit are covered too. Where several reasons for refusal
 * could apply, the expected kind also fixes which check comes first: size and count, then format,
 * then mesh, then the solid check.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

#include "../base/file_faults.hpp"
#include "import/import.hpp"
#include "stl_fixtures.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;
using stl_import::ImportErrorKind;
using test::Triangles;

// Centred on the origin, with 12 triangles, 36 listed corners and 8 distinct ones. Tests that need
// a damaged cube copy it first.
const Triangles kCube = test::box({-50, -50, -50}, {50, 50, 50});

// Reduces an import to one comparable value: nullopt for success, otherwise the error kind.
// Message text and I/O details are dropped, so tests that care about them call import_bytes or
// load_stl directly.
std::optional<ImportErrorKind> import_kind(const std::string& content, const char* file = "part.stl") {
    auto r = stl_import::import_bytes(content, file);
    if (r) return std::nullopt;
    return r.error().kind;
}

std::string with_prefix(std::string prefix, const std::string& body) { return prefix + body; }

// ---- Recognising the format -----------------------------------------------------------------------

struct FormatCase {
    // Printed when the row fails, since the loop over the table gives no other hint which input
    // was at fault.
    const char* what;
    std::string content;
    std::optional<ImportErrorKind> expected;  // nullopt: imported
};

// Most rows reuse the cube's valid facets and alter one thing around them, so a refusal can be put
// down to that one change. Rows that expect InvalidMesh were recognised and parsed, and failed
// later for having no triangles.
std::vector<FormatCase> format_cases() {
    const std::string ascii = test::ascii_stl(kCube);
    const std::string facets = test::ascii_facets(kCube);
    std::string bad_utf8 = ascii;
    // Offset 6 is just past "solid ", so the bytes land in front of "part". 0xC3 opens a two-byte
    // UTF-8 sequence and 0x28 cannot continue it, which makes the name invalid while the facets
    // stay intact.
    bad_utf8.insert(6, "\xC3\x28");  // in the solid's name
    // The binary rows turn on the length, 84 + 50 * count. The cube takes 84 + 50 * 12 = 684
    // bytes; a declared count of 11 calls for 634, and an extra byte gives 685, so both are
    // refused. A header that begins with "solid " must not send a file of matching length to the
    // ASCII reader.
    return {
        {"83 bytes are never binary", std::string(83, '\0'), ImportErrorKind::InvalidFormat},
        {"84 bytes with count 0 are binary without triangles", test::binary_stl({}), ImportErrorKind::InvalidMesh},
        {"binary cube", test::binary_stl(kCube), std::nullopt},
        {"binary whose header starts with \"solid \"", test::binary_stl(kCube, "solid cube"), std::nullopt},
        {"binary whose count does not match its length", test::binary_stl(kCube, {}, 11),
         ImportErrorKind::InvalidFormat},
        {"binary with one byte too many", test::binary_stl(kCube) + '\0', ImportErrorKind::InvalidFormat},
        {"ASCII cube", ascii, std::nullopt},
        {"ASCII without a name", "solid \n" + facets + "endsolid\n", std::nullopt},
        {"ASCII with CR LF line ends", test::ascii_stl(kCube, "part", "\r\n"), std::nullopt},
        {"ASCII without a final line break", "solid a\n" + facets + "endsolid a", std::nullopt},
        {"ASCII followed by blank lines", ascii + "\n   \n\t\r\n\n", std::nullopt},
        {"ASCII with an indented closing line and a name", "solid a\n" + facets + "   endsolid a b c\n",
         std::nullopt},
        {"ASCII solid followed directly by a line break", "solid\n" + facets + "endsolid\n",
         ImportErrorKind::InvalidFormat},
        {"ASCII with a byte-order mark", with_prefix("\xEF\xBB\xBF", ascii), ImportErrorKind::InvalidFormat},
        {"ASCII with capital SOLID", "SOLID a\n" + facets + "endsolid a\n", ImportErrorKind::InvalidFormat},
        {"ASCII with leading white space", " " + ascii, ImportErrorKind::InvalidFormat},
        {"ASCII with a second solid", ascii + ascii, ImportErrorKind::InvalidFormat},
        {"ASCII with a second endsolid line", ascii + "endsolid again\n", ImportErrorKind::InvalidFormat},
        {"ASCII with text after the closing line", ascii + "hello\n", ImportErrorKind::InvalidFormat},
        {"ASCII without a closing line", "solid a\n" + facets, ImportErrorKind::InvalidFormat},
        {"ASCII whose closing word is longer", "solid a\n" + facets + "endsolids\n", ImportErrorKind::InvalidFormat},
        {"ASCII that is not UTF-8", bad_utf8, ImportErrorKind::InvalidFormat},
        {"ASCII facet without endloop", "solid a\n  facet normal 0 0 1\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n"
                                        " vertex 0 1 0\n endfacet\nendsolid a\n",
         ImportErrorKind::InvalidFormat},
        {"ASCII facet with two vertices", "solid a\nfacet normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 "
                                          "endloop endfacet\nendsolid a\n",
         ImportErrorKind::InvalidFormat},
        {"ASCII with a word that is no number", "solid a\nfacet normal 0 0 x outer loop vertex 0 0 0 vertex 1 0 0 "
                                                "vertex 0 1 0 endloop endfacet\nendsolid a\n",
         ImportErrorKind::InvalidFormat},
        {"ASCII with a decimal comma", "solid a\nfacet normal 0 0 1 outer loop vertex 0,5 0 0 vertex 1 0 0 "
                                       "vertex 0 1 0 endloop endfacet\nendsolid a\n",
         ImportErrorKind::InvalidFormat},
        {"ASCII without facets", "solid a\nendsolid a\n", ImportErrorKind::InvalidMesh},
        {"empty file", "", ImportErrorKind::InvalidFormat},
    };
}

TEST(StlImport, RecognisesBinaryAndAsciiByTheirRules) {
    for (const FormatCase& c : format_cases()) {
        // Both sides are optionals, so an expected success is compared in the same way as an
        // expected error.
        EXPECT_EQ(import_kind(c.content), c.expected) << c.what;
    }
}

// Depends on the order of checks: the declared count has to be judged before any record is looked
// at.
TEST(StlImport, BinaryCountBoundIsTestedBeforeParsing) {
    // 200,001 records of zeros: the exact length of its count, refused without reading a triangle.
    const std::string too_many = test::binary_stl(Triangles(200'001, test::Triangle{}));
    // The text is 84 + 50 * 200,001 = 10,000,134 bytes, far below the 64 MiB file limit, so
    // TooLarge can come only from the triangle budget.
    EXPECT_EQ(import_kind(too_many), ImportErrorKind::TooLarge);
    // 200,000 is within the budget: read, then refused as a mesh (all corners coincide).
    const std::string at_limit = test::binary_stl(Triangles(200'000, test::Triangle{}));
    EXPECT_EQ(import_kind(at_limit), ImportErrorKind::InvalidMesh);
    // A NaN among 200,001 records does not matter: the count decides first.
    std::string nan_too_many = too_many;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Byte 96 is the x of the first corner: 80 bytes of header, 4 of count and 12 of normal come
    // before it. A NaN placed in the normal would prove nothing, as normals are ignored.
    std::memcpy(nan_too_many.data() + 96, &nan, 4);
    EXPECT_EQ(import_kind(nan_too_many), ImportErrorKind::TooLarge);
}

// ASCII has no declared count, so the budget can be noticed only while facets are being read. The
// same facet is repeated, because the limit concerns the number of triangles and not their shape.
TEST(StlImport, AsciiTriangleBudgetIs200000) {
    // Has a real area, so it is not degenerate by itself; copies of it still enclose nothing.
    const test::Triangle flat{glm::vec3{0, 0, 0}, glm::vec3{1, 0, 0}, glm::vec3{0, 1, 0}};
    const std::string facet = test::ascii_facets({flat});
    std::string body;
    // Room for one facet more than the loop adds, which spares repeated reallocation while the
    // long text grows.
    body.reserve(facet.size() * 200'001);
    for (int i = 0; i < 200'000; ++i) body += facet;
    // InvalidMesh rather than TooLarge shows that all 200,000 facets were accepted by the reader
    // and that the mesh check had the last word.
    EXPECT_EQ(import_kind("solid a\n" + body + "endsolid a\n"), ImportErrorKind::InvalidMesh);
    // The 200,001st item is refused whatever it is, even one that would not parse.
    EXPECT_EQ(import_kind("solid a\n" + body + facet + "endsolid a\n"), ImportErrorKind::TooLarge);
    // Had the reader parsed the item before testing the budget, this would come back as
    // InvalidFormat.
    EXPECT_EQ(import_kind("solid a\n" + body + "garbage\nendsolid a\n"), ImportErrorKind::TooLarge);
}

// ---- Coordinates ----------------------------------------------------------------------------------

TEST(StlImport, CoordinateRangeAndNonFiniteValues) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float value;
        bool accepted;
    };
    // Floats near 1,000,000 are 0.0625 apart, so the first refused value is 1,000,000.0625 and
    // -1,000,000.125 is two steps outside. Both are exact floats, so the limit is tested without
    // rounding blurring it.
    const Case cases[] = {
        {"exactly 1,000,000", 1'000'000.0f, true},
        {"exactly -1,000,000", -1'000'000.0f, true},
        {"the next float above 1,000,000", std::nextafter(1'000'000.0f, inf), false},
        {"-1,000,000.125", -1'000'000.125f, false},
        {"infinity", inf, false},
        {"-infinity", -inf, false},
        {"NaN", nan, false},
    };
    for (const Case& c : cases) {
        // A box from 0 to 10 mm whose face x = 10 (x = 0 for negative values) is moved to the value.
        const float face = c.value < 0 ? 0.0f : 10.0f;
        // The face to move is chosen by sign so that the box grows outward. Moving x = 10 to
        // -1,000,000 would turn the box inside out, and it would be refused for its orientation
        // instead of its range. NaN < 0 is false, so NaN replaces the face at x = 10.
        Triangles cube = test::box({0, 0, 0}, {10, 10, 10});
        for (auto& t : cube) {
            for (auto& v : t) {
                // All corners on the face move together, which keeps the box closed; for the
                // accepted values it remains a valid solid.
                if (v.x == face) v.x = c.value;
            }
        }
        const std::optional<ImportErrorKind> want =
            c.accepted ? std::nullopt : std::optional<ImportErrorKind>(ImportErrorKind::InvalidMesh);
        // Both forms must agree. The binary one carries the exact bits, while the ASCII one also
        // sends the value through number formatting and parsing.
        EXPECT_EQ(import_kind(test::binary_stl(cube)), want) << "binary, " << c.what;
        EXPECT_EQ(import_kind(test::ascii_stl(cube)), want) << "ASCII, " << c.what;
    }
    // Text beyond the float range reads as infinity and is refused as a mesh, not as a format error.
    const std::string huge = "solid a\nfacet normal 0 0 1 outer loop vertex 1e39 0 0 vertex 1 0 0 vertex 0 1 0 "
                             "endloop endfacet\nendsolid a\n";
    EXPECT_EQ(import_kind(huge), ImportErrorKind::InvalidMesh);
}

// ---- Welding, checks, recentring ------------------------------------------------------------------

TEST(StlImport, WeldsRepeatedCornersInOrderOfFirstAppearance) {
    // parse_stl gives the welded mesh before a command is made of it, so vertex order and indices
    // can be compared with the input.
    auto mesh = stl_import::parse_stl(test::binary_stl(kCube));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->vertices.size(), 8u);
    EXPECT_EQ(mesh->indices.size(), 36u);
    // The first triangle's corners are vertices 0, 1, 2 and equal the file's first three corners.
    for (int i = 0; i < 3; ++i) {
        // The three corners of one cube triangle differ, so none of them can weld with another and
        // they must take the first three indices.
        EXPECT_EQ(mesh->indices[i], static_cast<std::uint32_t>(i));
        EXPECT_EQ(mesh->vertices[i], kCube[0][i]);
    }
    for (std::size_t i = 0; i < mesh->indices.size(); ++i) {
        // Index i belongs to triangle i / 3, corner i % 3: i = 7 is corner 1 of triangle 2.
        // Looking up every corner proves that welding changed neither the order of the triangles
        // nor their winding.
        EXPECT_EQ(mesh->vertices[mesh->indices[i]], kCube[i / 3][i % 3]);
    }
}

// -0 and +0 compare equal but differ in their bits, so welding on raw bits would split the corner
// in two. The cube is not centred, and its corner is still sought at the origin afterwards, so
// parse_stl must leave coordinates where the file put them.
TEST(StlImport, NegativeZeroWeldsWithPositiveZeroAndKeepsTheFirstSign) {
    // A cube with a corner at the origin; the first occurrence of each zero is written as -0.
    Triangles cube = test::box({0, 0, 0}, {10, 10, 10});
    bool first = true;
    for (auto& t : cube) {
        for (auto& v : t) {
            if (v == glm::vec3{0, 0, 0}) {
                // Mixed signs, with y left at +0, so a result that makes all three zeros negative
                // or all three positive is caught as well.
                if (first) v = {-0.0f, 0.0f, -0.0f};
                // Cleared at the first origin corner, so the later occurrences keep +0 and must
                // give way to the signs seen first.
                first = false;
            }
        }
    }
    for (const bool ascii : {false, true}) {
        // The ASCII round also requires "-0" to keep its sign when written as text and read back.
        auto mesh = stl_import::parse_stl(ascii ? test::ascii_stl(cube) : test::binary_stl(cube));
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->vertices.size(), 8u) << ascii;
        std::size_t zeros = 0;
        for (const glm::vec3& v : mesh->vertices) {
            if (v == glm::vec3{0, 0, 0}) {
                ++zeros;
                // Equality cannot tell the two zeros apart, hence signbit on each component.
                EXPECT_TRUE(std::signbit(v.x) && !std::signbit(v.y) && std::signbit(v.z)) << ascii;
            }
        }
        EXPECT_EQ(zeros, 1u) << ascii;
    }
}

// Each case breaks a different rule, yet all are well-formed binary STL, so the refusal has to
// come from the mesh check and not from the reader.
TEST(StlImport, RefusesMeshesThatAreNoClosedOutwardSolid) {
    Triangles open = kCube;
    // Taking two triangles away leaves edges used by a single triangle, so the surface has a hole.
    open.pop_back();
    open.pop_back();
    Triangles degenerate = kCube;
    // The three points lie on one line through the origin, so the triangle has no area. It is
    // added to an otherwise complete cube.
    degenerate.push_back({glm::vec3{0, 0, 0}, glm::vec3{1, 1, 1}, glm::vec3{2, 2, 2}});
    const std::pair<const char*, Triangles> cases[] = {
        {"inward-facing cube", test::reversed(kCube)},
        {"cube without one face", open},
        {"cube with a collinear triangle", degenerate},
        {"single triangle", {kCube[0]}},
    };
    for (const auto& [what, tris] : cases) {
        EXPECT_EQ(import_kind(test::binary_stl(tris)), ImportErrorKind::InvalidMesh) << what;
    }
}

// Crossing surfaces get past the closedness and orientation checks, so they must be caught by the
// later solid check and reported under a kind of its own.
TEST(StlImport, RefusesSelfIntersectingMeshesThroughTheSolidCheck) {
    // Two overlapping closed cubes in one file: each edge is used twice, but the surfaces cross.
    Triangles overlapping = test::box({0, 0, 0}, {10, 10, 10});
    const Triangles second = test::box({5, 5, 5}, {15, 15, 15});
    overlapping.insert(overlapping.end(), second.begin(), second.end());
    auto r = stl_import::import_bytes(test::binary_stl(overlapping), "x.stl");
    // Asserted rather than expected, because the following lines read r.error(), which exists only
    // on failure.
    ASSERT_FALSE(r);
    // Manifold instead of InvalidMesh shows that the earlier mesh checks let the file through.
    EXPECT_EQ(r.error().kind, ImportErrorKind::Manifold);
    EXPECT_EQ(stl_import::message(r.error()), "STL не подходит для операций над телами: manifold3d status: NotManifold");
    // Two separate cubes are one valid solid.
    Triangles apart = test::box({0, 0, 0}, {10, 10, 10});
    // Leaves a gap of 10 mm along x, so the two surfaces do not even touch.
    const Triangles far = test::box({20, 0, 0}, {30, 10, 10});
    apart.insert(apart.end(), far.begin(), far.end());
    EXPECT_EQ(import_kind(test::binary_stl(apart)), std::nullopt);
}

// The box spans 20 x 10 x 1 mm around (20, 1, 100.5). The import has to move that midpoint into
// the translation and leave the vertices centred on the origin, so the object appears where the
// file placed it.
TEST(StlImport, CommandAddsACentredBodyMesh) {
    const Triangles tris = test::box({10, -4, 100}, {30, 6, 101});
    // The path need not exist: the bytes are handed over directly, and the file argument serves to
    // name the object.
    auto r = stl_import::import_bytes(test::binary_stl(tris), "/some/where/Деталь.stl");
    ASSERT_TRUE(r);
    // Refers into r, so r has to outlive it.
    const cmd::AddObject& add = *r;
    EXPECT_EQ(add.name, "Деталь");
    EXPECT_EQ(add.transform.translation_mm, (glm::vec3{20, 1, 100.5f}));
    EXPECT_EQ(add.transform.scale, (glm::vec3{1, 1, 1}));
    EXPECT_EQ(add.transform.rotation.w, 1.0f);
    EXPECT_EQ(add.transform.rotation.x, 0.0f);
    EXPECT_EQ(add.color, (Color{0.55f, 0.65f, 0.8f, 1.0f}));
    EXPECT_FALSE(add.is_hole);
    const MeshPtr* mesh = add.primitive.mesh();
    // The mesh is dereferenced below, so a primitive of another kind must stop the test here.
    ASSERT_NE(mesh, nullptr);
    // Starts the bounds reversed, far outside the box, so that the first vertex sets both of them.
    glm::vec3 lo{1e9f}, hi{-1e9f};
    for (const glm::vec3& v : (*mesh)->vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    EXPECT_EQ(lo, (glm::vec3{-10, -5, -0.5f}));
    EXPECT_EQ(hi, (glm::vec3{10, 5, 0.5f}));
    // The controller applies it as it stands.
    Scene scene;
    // Applying the unchanged command shows that the scene accepts the mesh and transform without
    // further adjustment.
    EXPECT_TRUE(scene.apply(*r));
    EXPECT_EQ(scene.objects().size(), 1u);
}

TEST(StlImport, NamesTheObjectAfterTheTrimmedStemCutTo100Characters) {
    const std::string stem150(150, 'x');
    std::string cyrillic;
    // Each letter takes two bytes in UTF-8, so 120 letters are 240 bytes. A limit counted in bytes
    // would keep 50 letters, not 100.
    for (int i = 0; i < 120; ++i) cyrillic += "ж";
    // The stem loses its folder and its last extension alone, so "a.b.stl" gives "a.b" and
    // "dir/model" stays whole. Spaces are trimmed at both ends, and if nothing is left the default
    // name is used. A byte that is not UTF-8 becomes U+FFFD, written here as EF BF BD.
    const std::pair<std::string, std::string> cases[] = {
        {"  Деталь  .stl", "Деталь"},
        {"dir/model", "model"},
        {"a.b.stl", "a.b"},
        {stem150 + ".stl", std::string(100, 'x')},
        {cyrillic + ".STL", cut_scalars(cyrillic, 100)},
        {"   .stl", "Импортированная модель"},
        {"", "Импортированная модель"},
        {"bad\xFFname.stl", "bad\xEF\xBF\xBDname"},
    };
    for (const auto& [file, name] : cases) {
        auto r = stl_import::import_bytes(test::binary_stl(kCube), file);
        ASSERT_TRUE(r) << file;
        EXPECT_EQ(r->name, name) << file;
    }
}

// ---- Reading the file -----------------------------------------------------------------------------

TEST(StlImport, LoadsFilesAndReportsReadErrors) {
    test::TempDir dir;
    const auto file = dir.path / "cube.stl";
    test::write_bytes(file, test::binary_stl(kCube));
    auto ok = stl_import::load_stl(file);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->name, "cube");

    // The second path is the folder itself: it exists but cannot be read as a file, and is
    // reported as Io just like the missing one.
    for (const auto& path : {dir.path / "missing.stl", dir.path}) {
        auto r = stl_import::load_stl(path);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().kind, ImportErrorKind::Io) << path;
        // The system's wording varies, so the expected message is built from the error's own text.
        // The next check makes sure that this text is not empty, or the bare prefix would pass.
        EXPECT_EQ(stl_import::message(r.error()), "Не удалось прочитать STL: " + r.error().io.text);
        EXPECT_FALSE(r.error().io.text.empty());
    }
}

// Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end to read up to.
// Either would hang a loader that simply opens and reads, so the kind of file has to be settled
// first.
TEST(StlImport, AFifoAFolderOrADeviceIsRefusedAtOnce) {
    test::TempDir dir;
    test::FifoWatchdog fifo(dir.path / "x.stl");
    ASSERT_TRUE(fifo.made());
    fs::create_directory(dir.path / "folder.stl");
    // A folder keeps the system's EISDIR text, while the FIFO and the device share the message for
    // things that are not regular files.
    const std::pair<fs::path, std::string> cases[] = {
        {dir.path / "x.stl", "Не удалось прочитать STL: Это не обычный файл"},
        {"/dev/zero", "Не удалось прочитать STL: Это не обычный файл"},
        {dir.path / "folder.stl", "Не удалось прочитать STL: " + IoError::from_errno(EISDIR).text},
    };
    for (const auto& [path, text] : cases) {
        auto r = stl_import::load_stl(path);
        ASSERT_FALSE(r) << path;
        EXPECT_EQ(r.error().kind, ImportErrorKind::Io) << path;
        EXPECT_EQ(stl_import::message(r.error()), text) << path;
    }
    // The right error alone is not enough: an import that was stuck until the watchdog stepped in
    // would return one too, only late.
    EXPECT_FALSE(fifo.rescued()) << "the import waited on the FIFO";
}

// 64 MiB is 64 * 1024 * 1024 = 67,108,864 bytes. A file of exactly that size is read and then
// refused for its content: its count bytes are zero, which calls for 84 bytes. One byte more is
// refused for size.
TEST(StlImport, FileSizeLimitIs64MiB) {
    test::TempDir dir;
    for (const auto& [size, kind] : {std::pair{std::uint64_t{67'108'864}, ImportErrorKind::InvalidFormat},
                                     std::pair{std::uint64_t{67'108'865}, ImportErrorKind::TooLarge}}) {
        const auto file = dir.path / "big.stl";
        // Creates the file, or empties the one left by the previous round, before it is stretched
        // to the wanted size.
        test::write_bytes(file, "");
        ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(size)), 0);  // sparse: zeros, no disk use
        auto r = stl_import::load_stl(file);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, kind) << size;
    }
}

// Fixes the full user-facing texts. Io takes its ending from the I/O error and Manifold from the
// detail string; the other kinds have fixed wording and need neither field.
TEST(StlImport, Messages) {
    using stl_import::ImportError;
    EXPECT_EQ(stl_import::message(ImportError{ImportErrorKind::Io, IoError{IoErrorKind::NotFound, "нет файла"}, {}}),
              "Не удалось прочитать STL: нет файла");
    EXPECT_EQ(stl_import::message(ImportError{ImportErrorKind::InvalidFormat, {}, {}}),
              "Некорректный или неполный STL. Выберите ASCII или бинарный STL.");
    EXPECT_EQ(stl_import::message(ImportError{ImportErrorKind::TooLarge, {}, {}}),
              "STL превышает лимит: 64 МиБ или 200 000 треугольников. Сначала упростите модель.");
    EXPECT_EQ(stl_import::message(ImportError{ImportErrorKind::InvalidMesh, {}, {}}),
              "STL должен быть замкнутым телом с гранями, направленными наружу, без вырожденных треугольников. "
              "Координаты должны быть конечными в пределах ±1 000 000 мм. Исправьте меш перед импортом.");
    EXPECT_EQ(stl_import::message(ImportError{ImportErrorKind::Manifold, {}, "invalid input: x"}),
              "STL не подходит для операций над телами: invalid input: x");
}

}  // namespace
}  // namespace vx
