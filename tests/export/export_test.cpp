/*
 * Exercises the STL export end to end on real files in a temporary folder. The helpers at the top
 * build scenes out of plain objects and pick floats and integers out of the written bytes, so the
 * layout is checked without relying on the importer. Other tests send scenes through export and
 * import and compare volume and position with hand-computed values or with the merge result. The
 * rest provoke failures through injected options and file-call hooks, then look at the error, the
 * old target and the folder listing together, since a failed export may neither damage the target
 * nor leave a temporary file behind.
 */
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>
#include <glm/geometric.hpp>

#include "../base/file_faults.hpp"
#include "../import/stl_fixtures.hpp"
#include "export/export.hpp"
#include "import/import.hpp"

namespace vx {
namespace {
namespace fs = std::filesystem;
using stl_export::ExportErrorKind;

// The cube is centred on `at` and `size` is its full edge: size 100 at x = 10 spans -40 to 60.
Object cube_at(glm::vec3 at, float size, bool hole = false) {
    Object o;
    o.name = hole ? "Отверстие" : "Куб";
    o.primitive = Primitive{Cube{glm::vec3{size}}};
    o.transform.translation_mm = at;
    o.is_hole = hole;
    return o;
}

// Adds the objects through the scene's own command, in the order given. A refused object is
// reported with EXPECT, because ASSERT cannot be used in a function that returns a value; the test
// then goes on with a scene that lacks it.
Scene scene_of(std::vector<Object> objects) {
    Scene scene;
    for (Object& o : objects) {
        EXPECT_TRUE(scene.apply(cmd::AddObject{o.name, o.primitive, o.transform, o.color, o.is_hole}));
    }
    return scene;
}

// Bare file names, sorted because directory iteration has no defined order. Subfolders are listed
// but not entered, so a test can compare the result with a literal list to prove that no temporary
// file remains.
std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// Copied with memcpy because 50-byte records put floats at unaligned offsets. The bytes are taken
// in host order, which matches STL's little-endian floats on a little-endian machine. The caller
// makes sure that offset + 4 lies within the bytes.
float f32_at(const std::string& bytes, std::size_t offset) {
    float v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// A scene with no objects and one made of holes alone must give the same error: holes have nothing
// to cut. The empty folder at the end shows that the refusal comes without leaving a file.
TEST(StlExport, NothingToExportWithoutBodies) {
    test::TempDir dir;
    const fs::path target = dir.path / "out.stl";
    for (const Scene& scene : {Scene{}, scene_of({cube_at({0, 0, 0}, 10, true), cube_at({5, 0, 0}, 10, true)})}) {
        auto r = stl_export::save_stl(target, scene);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, ExportErrorKind::NoBodies);
        EXPECT_EQ(stl_export::message(r.error()), "Добавьте хотя бы одно тело для экспорта");
    }
    EXPECT_TRUE(files_in(dir.path).empty());
}

TEST(StlExport, BinaryLayoutInSceneCoordinates) {
    test::TempDir dir;
    const fs::path target = dir.path / "cube.stl";
    ASSERT_TRUE(stl_export::save_stl(target, scene_of({cube_at({10, 20, 30}, 100)})));
    const std::string bytes = test::read_bytes(target);
    ASSERT_GE(bytes.size(), 84u);
    // The triangle count follows the 80-byte header, so the records start at 84 and the file size
    // is fixed by the count: 12 triangles make 84 + 600 = 684 bytes.
    const std::uint32_t n = u32_at(bytes, 80);
    // Two triangles for each of the six faces is the least a closed cube can have; a finer split
    // of the faces is accepted too.
    EXPECT_GE(n, 12u);
    EXPECT_EQ(bytes.size(), 84u + 50u * n);
    EXPECT_EQ(bytes.substr(0, 80), std::string(80, '\0'));
    glm::vec3 lo{1e9f}, hi{-1e9f};
    for (std::uint32_t i = 0; i < n; ++i) {
        // One record is 50 bytes: the normal at 0, three corners at 12, 24 and 36, and a two-byte
        // attribute field at 48.
        const std::size_t at = 84 + 50 * std::size_t{i};
        const glm::vec3 normal{f32_at(bytes, at), f32_at(bytes, at + 4), f32_at(bytes, at + 8)};
        glm::vec3 p[3];
        for (int k = 0; k < 3; ++k) {
            p[k] = {f32_at(bytes, at + 12 + 12 * k), f32_at(bytes, at + 16 + 12 * k), f32_at(bytes, at + 20 + 12 * k)};
            lo = glm::min(lo, p[k]);
            hi = glm::max(hi, p[k]);
        }
        EXPECT_EQ(bytes[at + 48], '\0');
        EXPECT_EQ(bytes[at + 49], '\0');
        // The normal is the unit cross product of the written corners and points away from the centre.
        const glm::vec3 cross = glm::cross(p[1] - p[0], p[2] - p[0]);
        EXPECT_NEAR(glm::length(normal), 1.0f, 1e-6f);
        EXPECT_NEAR(glm::dot(normal, cross / glm::length(cross)), 1.0f, 1e-6f);
        // The cube is convex, so the vector from its centre to a triangle's centroid must have a
        // positive component along an outward normal. A reversed winding would pass the cross
        // product check above, as normal and corners would flip together, but not this one.
        EXPECT_GT(glm::dot(normal, (p[0] + p[1] + p[2]) / 3.0f - glm::vec3{10, 20, 30}), 0.0f);
    }
    // Half the edge to either side of the centre: 10 - 50 = -40 and 10 + 50 = 60 on x. These
    // values are exact in float, so the corners are compared without a tolerance.
    EXPECT_EQ(lo, (glm::vec3{-40, -30, -20}));
    EXPECT_EQ(hi, (glm::vec3{60, 70, 80}));
    EXPECT_EQ(files_in(dir.path), (std::vector<fs::path>{"cube.stl"}));
}

TEST(StlExport, RoundTripKeepsTheVolume) {
    struct Case {
        const char* what;
        std::vector<Object> objects;
        double volume;
        glm::vec3 centre;
    };
    // Expected values by hand. The two cubes span x from -50 to 100, so 150 * 100 * 100 = 1.5e6,
    // centred at 25. The corner hole spans 25 to 75 on each axis and overlaps the cube in a
    // 25-wide corner, which removes 15625.
    const Case cases[] = {
        {"one cube", {cube_at({0, 0, 0}, 100)}, 1e6, {0, 0, 0}},
        {"two overlapping cubes", {cube_at({0, 0, 0}, 100), cube_at({50, 0, 0}, 100)}, 1.5e6, {25, 0, 0}},
        {"a cube minus a corner hole", {cube_at({0, 0, 0}, 100), cube_at({50, 50, 50}, 50, true)},
         1e6 - 25.0 * 25 * 25, {0, 0, 0}},
        {"a hole that misses", {cube_at({0, 0, 0}, 10), cube_at({100, 0, 0}, 10, true)}, 1000, {0, 0, 0}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const fs::path target = dir.path / "round.stl";
        auto saved = stl_export::save_stl(target, scene_of(c.objects));
        ASSERT_TRUE(saved) << c.what << ": " << stl_export::message(saved.error());
        auto imported = stl_import::load_stl(target);
        ASSERT_TRUE(imported) << c.what << ": " << stl_import::message(imported.error());
        // The imported object is named after the file without its extension.
        EXPECT_EQ(imported->name, "round");
        const Mesh& mesh = **imported->primitive.mesh();
        // The tolerance is relative, one millionth of the volume: 1 for the cube of 1e6, 0.001 for
        // the cube of 1000.
        EXPECT_NEAR(test::volume_of(mesh), c.volume, c.volume * 1e-6) << c.what;
        const glm::vec3 t = imported->transform.translation_mm;
        // The importer puts the position into the translation, and the expected point is the
        // centre of the bounding box, not of mass: the corner hole leaves the box as it was, so
        // the centre stays at 0.
        EXPECT_NEAR(glm::length(t - c.centre), 0.0f, 1e-4f) << c.what;
    }
}

// ---- merged scenes through STL and back ---------------------------------------------------------

Object placed(Primitive p, glm::vec3 at, bool hole = false, Quat rot = {}, glm::vec3 scale = {1, 1, 1}) {
    Object o;
    o.name = "Тело";
    o.primitive = std::move(p);
    o.transform.translation_mm = at;
    o.transform.rotation = rot;
    o.transform.scale = scale;
    o.is_hole = hole;
    return o;
}

// What the world's floats can change in a mesh's volume: per triangle its area times half a float step
// at its largest world coordinate on each axis (the export rounds every corner there).
double world_rounding_bound(const Mesh& m, glm::vec3 at) {
    // Moving a triangle's corners by a small d along an axis changes the enclosed volume by about
    // d times the triangle's area projected on that axis. Summing this over axes and triangles
    // bounds the total, with no credit for errors that cancel.
    double bound = 0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const glm::dvec3 a = glm::dvec3(m.vertices[m.indices[t]]) + glm::dvec3(at);
        const glm::dvec3 b = glm::dvec3(m.vertices[m.indices[t + 1]]) + glm::dvec3(at);
        const glm::dvec3 c = glm::dvec3(m.vertices[m.indices[t + 2]]) + glm::dvec3(at);
        const glm::dvec3 n = glm::cross(b - a, c - a) * 0.5;
        for (int k = 0; k < 3; ++k) {
            int e = 0;
            // frexp gives e with 2^(e-1) <= x < 2^e, where neighbouring floats lie 2^(e-24) apart.
            // For a largest coordinate of 100, e is 7 and the spacing 2^-17; near 30000, e is 15
            // and it grows to 2^-9, which is why a far-off scene needs this bound.
            std::frexp(std::max({std::abs(a[k]), std::abs(b[k]), std::abs(c[k])}), &e);
            bound += std::abs(n[k]) * std::ldexp(1.0, e - 24);
        }
    }
    return bound;
}

// Named scenes for the round trip: fixed ones with contacts and placements that are hard for a
// merge, such as a shared edge, tangency and large coordinates, then random pairs. The name goes
// into the failure trace, so a failing pair can be found by its index.
std::vector<std::pair<std::string, std::vector<Object>>> merged_scenes() {
    // Components are in the order x, y, z, w, so this is a quarter turn about x: sine and cosine
    // of half of 90 degrees.
    const Quat quarter{0.70710677f, 0, 0, 0.70710677f};
    std::vector<std::pair<std::string, std::vector<Object>>> scenes = {
        {"cube and an off-centre sphere", {placed(Cube{}, {}), placed(Sphere{50}, {50, 1, 2})}},
        {"pyramid minus a sphere", {placed(Pyramid{}, {}), placed(Sphere{50}, {20, 40, 10}, true)}},
        {"cubes sharing an edge", {placed(Cube{}, {}), placed(Cube{}, {100, 100, 0})}},
        {"turned torus minus torus", {placed(Torus{}, {}, false, quarter), placed(Torus{}, {}, true)}},
        {"cube minus a tangent torus", {placed(Cube{}, {}), placed(Torus{37.5f, 12.5f}, {0, 37.5f, 0}, true)}},
        {"far from the origin", {placed(Cube{}, {3e4f, -2e4f, 1e4f}), placed(Sphere{40}, {3e4f + 30, -2e4f, 1e4f + 20})}},
    };
    // Random pairs of every shape, turned and stretched, a third of them cut.
    std::mt19937 rng(20261216);
    // The fixed seed repeats the same pairs from run to run. The standard leaves the
    // distributions' algorithm and the evaluation order of function arguments open, so another
    // toolchain may draw other scenes under the same names.
    auto uniform = [&](double lo, double hi) { return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(rng)); };
    const std::vector<Primitive> palette = {Cube{}, Sphere{}, Cylinder{}, Cone{}, Pyramid{}, Torus{}};
#ifdef VEXORIN_FEWER_RANDOM_SCENES
    // Six pairs still include two cuts, pairs 2 and 5.
    constexpr int kPairs = 6;
#else
    constexpr int kPairs = 24;
#endif
    for (int i = 0; i < kPairs; ++i) {
        std::vector<Object> pair;
        for (int k = 0; k < 2; ++k) {
            // The small shift on z gives an all-zero draw a length to divide by, where normalising
            // would otherwise yield NaN.
            const glm::vec3 axis = glm::normalize(glm::vec3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1) + 1e-3f));
            // Half the turning angle, as a quaternion takes it: 0 to pi here covers full turns of
            // 0 to 360 degrees.
            const float half = uniform(0, 3.14159);
            // The index bounds are inclusive and must follow the palette: 0 to 5 for six shapes.
            pair.push_back(placed(palette[std::uniform_int_distribution<std::size_t>(0, 5)(rng)],
                                  {uniform(-30, 30), uniform(-30, 30), uniform(-30, 30)}, false,
                                  Quat{axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half), std::cos(half)},
                                  {uniform(0.6, 1.4), uniform(0.6, 1.4), uniform(0.6, 1.4)}));
        }
        // The second object turns into a hole in pairs 2, 5, 8 and so on; the first stays a body,
        // so there is always something to cut.
        pair[1].is_hole = i % 3 == 2;
        scenes.push_back({"random pair " + std::to_string(i), std::move(pair)});
    }
    return scenes;
}

// Merges the objects directly to get a reference volume, exports the same objects as a scene, and
// expects the imported file to enclose that volume.
TEST(StlExport, MergedScenesMakeTheRoundTrip) {
    test::TempDir dir;
    for (const auto& [name, objects] : merged_scenes()) {
        SCOPED_TRACE(name);
        auto merged = csg::combine(objects);
        // A hole may swallow the whole body in a random pair. That leaves nothing to export and is
        // skipped; any other merge error fails the test.
        if (!merged.ok() && merged.error().kind == CsgError::Kind::EmptyResult) continue;
        ASSERT_TRUE(merged.ok()) << message(merged.error());
        const double volume = test::volume_of(*merged->mesh);

        const fs::path target = dir.path / "merged.stl";
        auto saved = stl_export::save_stl(target, scene_of(objects));
        ASSERT_TRUE(saved) << stl_export::message(saved.error());
        const std::string bytes = test::read_bytes(target);
        const std::uint32_t count = u32_at(bytes, 80);
        for (std::uint32_t t = 0; t < count; ++t) {
            // Looks at the three floats of the normal, where a sliver triangle could produce 0 /
            // 0.
            for (std::size_t k = 0; k < 12; k += 4) ASSERT_TRUE(std::isfinite(f32_at(bytes, 84 + 50 * t + k)));
        }

        auto imported = stl_import::load_stl(target);
        ASSERT_TRUE(imported) << stl_import::message(imported.error());
        const Mesh& mesh = **imported->primitive.mesh();
        EXPECT_TRUE(mesh.is_valid());
        // The relative part allows for the two volumes being computed from different meshes, the
        // second for corners rounded to floats at their world position.
        EXPECT_NEAR(test::volume_of(mesh), volume,
                    1e-6 * volume + world_rounding_bound(*merged->mesh, merged->transform.translation_mm));

        // And the imported solid is an input of the next merge, over the scene it came from.
        std::vector<Object> again = objects;
        again.push_back(placed(imported->primitive, imported->transform.translation_mm));
        // The merge takes the imported solid, which is the last element of the list, and a cube of
        // edge 20 placed at the same translation.
        auto united = csg::combine(std::vector<Object>{again.back(), placed(Cube{{20, 20, 20}}, imported->transform.translation_mm)});
        ASSERT_TRUE(united.ok()) << message(united.error());
    }
}

// A cube with an edge of a millionth is refused by the merge. The export must pass that on as a
// Csg error, with the merge's own text after its prefix, and create no file.
TEST(StlExport, MergeErrorsAreWrapped) {
    test::TempDir dir;
    auto r = stl_export::save_stl(dir.path / "x.stl", scene_of({cube_at({0, 0, 0}, 0.000001f)}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, ExportErrorKind::Csg);
    EXPECT_EQ(stl_export::message(r.error()),
              "Не удалось подготовить STL: Объект должен иметь корректную замкнутую поверхность");
    EXPECT_TRUE(files_in(dir.path).empty());
}

TEST(StlExport, ReplacesTheTargetAtomically) {
    test::TempDir dir;
    const fs::path target = dir.path / "out.stl";
    test::write_bytes(target, "old");
    const Scene scene = scene_of({cube_at({0, 0, 0}, 10)});

    // The temporary file: ".vx.", pid, clock + attempt, ".tmp", beside the target. The pid is this
    // process's, so that the file left behind below counts as a running writer's and stays.
    const auto self = static_cast<std::uint64_t>(::getpid());
    // With pid and clock fixed, the temporary names can be predicted. Attempt 0 is occupied below,
    // so the export has to move on to attempt 1.
    const std::string left = temporary_name(self, 1000, 0);
    AtomicWriteOptions options;
    options.process_id = [=] { return self; };
    options.clock_ns = [] { return std::optional<std::uint64_t>{1000}; };
    std::vector<fs::path> seen;
    // Runs when the temporary file is finished but not yet renamed: it must already hold all 684
    // bytes while the target still reads as before.
    options.before_rename = [&](const fs::path& temp) -> Result<void, IoError> {
        seen.push_back(temp);
        EXPECT_EQ(test::read_bytes(temp).size(), 84u + 50u * 12u);
        EXPECT_EQ(test::read_bytes(target), "old");
        return {};
    };
    test::write_bytes(dir.path / left, "left behind");
    ASSERT_TRUE(stl_export::save_stl(target, scene, options));
    EXPECT_EQ(seen, (std::vector<fs::path>{dir.path / temporary_name(self, 1000, 1)}));
    EXPECT_EQ(test::read_bytes(target).size(), 84u + 50u * 12u);
    EXPECT_EQ(test::read_bytes(dir.path / left), "left behind");
    // Removed so that the folder listings below can expect the target alone.
    fs::remove(dir.path / left);

    // A failure before the rename leaves the target as it was and removes the temporary file.
    test::write_bytes(target, "old");
    options.before_rename = [](const fs::path&) -> Result<void, IoError> {
        return Err{IoError{IoErrorKind::Other, "сбой"}};
    };
    auto failed = stl_export::save_stl(target, scene, options);
    ASSERT_FALSE(failed);
    EXPECT_EQ(stl_export::message(failed.error()), "Не удалось записать STL: сбой");
    EXPECT_EQ(test::read_bytes(target), "old");
    EXPECT_EQ(files_in(dir.path), (std::vector<fs::path>{"out.stl"}));

    // A folder in the target's place is refused before anything is written.
    fs::create_directory(dir.path / "taken.stl");
    // A file inside keeps the folder from being empty. The listing below does not descend into it,
    // so only the folder's name shows up.
    test::write_bytes(dir.path / "taken.stl" / "x", "");
    auto blocked = stl_export::save_stl(dir.path / "taken.stl", scene);
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, ExportErrorKind::Io);
    EXPECT_EQ(files_in(dir.path), (std::vector<fs::path>{"out.stl", "taken.stl"}));
}

TEST(StlExport, FailingSystemCallsAndAReadOnlyTargetKeepTheOldFile) {
    test::TempDir dir;
    const fs::path target = dir.path / "out.stl";
    const Scene scene = scene_of({cube_at({0, 0, 0}, 10)});
    // One case for each step up to and including the rename, paired with the errno whose text the
    // message must carry.
    const std::pair<FileCallHook, int> cases[] = {
        {test::fail_first(FileCall::CreateTemporary, ENOSPC), ENOSPC},
        {test::full_disk(100), ENOSPC},
        {test::fail_first(FileCall::Write, EIO), EIO},
        {test::fail_first(FileCall::SyncFile, EIO), EIO},
        {test::fail_first(FileCall::Rename, EIO), EIO},
    };
    for (const auto& [hook, err] : cases) {
        test::write_bytes(target, "old");
        // The lambda's scope destroys the hook as soon as the export returns, so the checks below
        // run with ordinary file calls. The binding is captured by an initialiser because C++17
        // does not let a lambda capture structured bindings directly.
        const auto r = [&, &hook = hook] {
            test::ScopedFileHook failing(hook);
            return stl_export::save_stl(target, scene);
        }();
        ASSERT_FALSE(r) << err;
        EXPECT_EQ(stl_export::message(r.error()), "Не удалось записать STL: " + IoError::from_errno(err).text);
        EXPECT_EQ(test::read_bytes(target), "old");
        EXPECT_EQ(files_in(dir.path), (std::vector<fs::path>{"out.stl"}));
    }
    // After the rename the file is exported: a folder that cannot be flushed comes back as the caveat.
    const auto unflushed = [&] {
        test::ScopedFileHook failing(test::fail_first(FileCall::SyncFolder, EIO));
        return stl_export::save_stl(target, scene);
    }();
    ASSERT_TRUE(unflushed);
    // Success with `unsynced` set: the new content is in place, and only its survival of a crash
    // is in doubt.
    ASSERT_TRUE(unflushed->unsynced);
    EXPECT_EQ(unflushed->unsynced->text, IoError::from_errno(EIO).text);
    EXPECT_GT(fs::file_size(target), 84u);
    test::write_bytes(target, "old");
    // On POSIX a rename needs write permission on the folder, not on the file it replaces, so a
    // read-only target is protected only if the export looks for it and refuses.
    fs::permissions(target, fs::perms::owner_read);
    auto read_only = stl_export::save_stl(target, scene);
    ASSERT_FALSE(read_only);
    EXPECT_EQ(stl_export::message(read_only.error()), "Не удалось записать STL: Файл доступен только для чтения");
    EXPECT_EQ(test::read_bytes(target), "old");
}

TEST(StlExport, TemporaryNameFailures) {
    test::TempDir dir;
    const Scene scene = scene_of({cube_at({0, 0, 0}, 10)});
    AtomicWriteOptions options;
    // Names taken by a writer that still runs (this process).
    const auto self = static_cast<std::uint64_t>(::getpid());
    options.process_id = [=] { return self; };
    options.clock_ns = [] { return std::optional<std::uint64_t>{500}; };
    const fs::path target = dir.path / "t.stl";
    // Occupies attempts 0 to 99, all that the export makes, so it gives up with AlreadyExists.
    // Freeing number 99 afterwards proves that the limit is not one short.
    for (unsigned k = 0; k < 100; ++k) test::write_bytes(dir.path / temporary_name(self, 500, k), "");
    auto taken = stl_export::save_stl(target, scene, options);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind, ExportErrorKind::Io);
    EXPECT_EQ(taken.error().io.kind, IoErrorKind::AlreadyExists);
    EXPECT_EQ(stl_export::message(taken.error()), "Не удалось записать STL: Не удалось создать временный файл");
    EXPECT_FALSE(fs::exists(target));
    fs::remove(dir.path / temporary_name(self, 500, 99));
    EXPECT_TRUE(stl_export::save_stl(target, scene, options));  // the last attempt is still tried

    // A clock without a reading leaves no way to form a temporary name, so the export must report
    // an error with some text.
    options.clock_ns = [] { return std::optional<std::uint64_t>{}; };
    auto clock = stl_export::save_stl(dir.path / "c.stl", scene, options);
    ASSERT_FALSE(clock);
    EXPECT_EQ(clock.error().io.kind, IoErrorKind::Other);
    EXPECT_FALSE(clock.error().io.text.empty());

    // The first path ends in a separator and has an empty file name; the second has the file name
    // "..", so a test for emptiness alone would let it through.
    for (const fs::path& nameless : {dir.path / "", dir.path / ".."}) {
        auto r = stl_export::save_stl(nameless, scene);
        ASSERT_FALSE(r) << nameless;
        EXPECT_EQ(r.error().io.kind, IoErrorKind::InvalidInput);
        EXPECT_EQ(stl_export::message(r.error()), "Не удалось записать STL: Имя файла не найдено");
    }

    // The export does not create missing folders; the system's ENOENT text reaches the caller.
    auto no_folder = stl_export::save_stl(dir.path / "missing" / "x.stl", scene);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().io.kind, IoErrorKind::NotFound);
    EXPECT_EQ(no_folder.error().io.text, IoError::from_errno(ENOENT).text);
}

// Any name the file system holds is exported to, and replaced there; one past its limit creates nothing.
TEST(StlExport, NamesUpToTheFileSystemsLimitAreWritten) {
    test::TempDir dir;
    const Scene scene = scene_of({cube_at({0, 0, 0}, 10)});
    // The letter takes two bytes in UTF-8, so 118 of them fill 236 bytes. The limit on names
    // counts bytes, not characters.
    std::string stem;
    while (stem.size() < 236) stem += "ф";
    const fs::path target = dir.path / (stem + ".stl");  // 240 bytes
    // The first round creates the file, the second replaces it. The temporary name is not built
    // from the target's, so a long target name does not push it over the limit.
    for (int round = 0; round < 2; ++round) {
        const auto r = stl_export::save_stl(target, scene);
        ASSERT_TRUE(r) << stl_export::message(r.error());
    }
    EXPECT_EQ(test::read_bytes(target).size(), 84u + 50u * 12u);
    // 236 + 16 + 4 = 256 bytes, one more than the 255 that common file systems allow.
    const auto too_long = stl_export::save_stl(dir.path / (stem + std::string(16, 'x') + ".stl"), scene);
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error().io.text, IoError::from_errno(ENAMETOOLONG).text);
    EXPECT_EQ(files_in(dir.path).size(), 1u);
}

// A bare name has an empty parent path, which must be taken as the current folder for both the
// temporary file and the target.
TEST(StlExport, BareFileNameWritesIntoTheCurrentFolder) {
    test::TempDir dir;
    const fs::path before = fs::current_path();
    fs::current_path(dir.path);
    auto r = stl_export::save_stl("bare.stl", scene_of({cube_at({0, 0, 0}, 10)}));
    // The current folder belongs to the whole process, so it is restored before ASSERT_TRUE, which
    // would leave the test early on failure.
    fs::current_path(before);
    ASSERT_TRUE(r);
    EXPECT_EQ(files_in(dir.path), (std::vector<fs::path>{"bare.stl"}));
}

// Calls the writer directly with a hand-made mesh, which need not be closed, as no merge comes
// before it.
TEST(StlExport, WriterMapsByTheTransformAndWritesNoNonFiniteNormal) {
    test::TempDir dir;
    Mesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}};
    mesh.indices = {0, 1, 2, 0, 1, 3};  // the second triangle has no area
    Transform t;
    t.translation_mm = {5, 6, 7};
    ASSERT_TRUE(stl_export::write_stl(dir.path / "m.stl", mesh, t));
    const std::string bytes = test::read_bytes(dir.path / "m.stl");
    ASSERT_EQ(bytes.size(), 84u + 100u);
    EXPECT_EQ(u32_at(bytes, 80), 2u);
    EXPECT_EQ(f32_at(bytes, 84 + 8), 1.0f);   // normal z of the first triangle
    EXPECT_EQ(f32_at(bytes, 84 + 12), 5.0f);  // first corner moved by the translation
    // x of the second corner: 1 in the mesh plus the translation of 5.
    EXPECT_EQ(f32_at(bytes, 84 + 24), 6.0f);
    // The second record starts at 84 + 50 = 134, with its normal first.
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(f32_at(bytes, 134 + 4 * k), 0.0f);  // no direction: zero, not 0 / 0
}

// Builds the errors by hand: the kind selects the prefix, and for Csg and Io the matching member
// supplies the rest of the text.
TEST(StlExport, Messages) {
    using stl_export::ExportError;
    EXPECT_EQ(stl_export::message(ExportError{ExportErrorKind::NoBodies, {}, {}}),
              "Добавьте хотя бы одно тело для экспорта");
    EXPECT_EQ(stl_export::message(ExportError{ExportErrorKind::Csg, CsgError{CsgError::Kind::EmptyResult, {}}, {}}),
              "Не удалось подготовить STL: Отверстие удалило тело целиком");
    EXPECT_EQ(stl_export::message(ExportError{ExportErrorKind::Io, {}, IoError{IoErrorKind::Other, "диск полон"}}),
              "Не удалось записать STL: диск полон");
}

}  // namespace
}  // namespace vx
