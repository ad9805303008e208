/*
 * Checks project files on disk: a ZIP archive with project.json and a meshes/<id>.json entry for a
 * mesh object. The tests save scenes and inspect the archive directly, or build archives by hand
 * and load them, comparing the error kind and the message. Small helpers assemble the JSON from
 * raw fragments, so that malformed values can be put in place. The later tests drive the atomic
 * save through its options, which replace the clock and process id and add a hook before the
 * rename, and check that the old file and the folder's list of names survive a failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "csg/csg.hpp"
#include "project/project.hpp"
#include "folder_fixture.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
namespace project = vx::project;
using Kind = project::ProjectError::Kind;
using vx::testing::make_zip;
using vx::testing::read_bytes;
using vx::testing::write_bytes;
using vx::testing::ZipEntry;

class ProjectFile : public vx::testing::FolderTest {};

// id is inserted as raw JSON text and not as a number, so callers can pass 1.0, -1 or a quoted
// string as well as a valid id.
std::string cube_json(const std::string& id) {
    return R"({"color":[1,0,0,1],"id":)" + id +
           R"(,"is_hole":false,"name":"Куб","primitive":{"Cube":{"size_mm":[10,10,10]}},)"
           R"("transform":{"rotation":[0,0,0,1],"scale":[1,1,1],"translation_mm":[0,0,0]}})";
}

// file is the complete JSON value under Mesh, normally {"file":"meshes/7.json"}, so a test can
// also pass a bare string or an embedded mesh.
std::string mesh_json(const std::string& id, const std::string& file) {
    return R"({"color":[1,0,0,1],"id":)" + id + R"(,"is_hole":false,"name":"Сетка","primitive":{"Mesh":)" + file +
           R"(},"transform":{"rotation":[0,0,0,1],"scale":[1,1,1],"translation_mm":[0,0,0]}})";
}

// The arguments are raw JSON. units therefore carries its own quotes, and objects is the
// comma-separated content of the list without its brackets.
std::string doc(const std::string& objects, const std::string& version = "1", const std::string& units = "\"mm\"") {
    return R"({"version":)" + version + R"(,"units":)" + units + R"(,"objects":[)" + objects + "]}";
}

std::string tetra_entry() {
    std::string out;
    EXPECT_TRUE(project::serialize_mesh(*vx::testing::tetrahedron_mesh(), out).ok());
    return out;
}

TEST(ProjectErrorText, EveryVariantHasItsMessage) {
    // One error value is reused and earlier fields stay set, so each message has to follow from
    // kind and the field that kind uses.
    project::ProjectError e;
    e.kind = Kind::Io;
    e.io.text = "No such file or directory";
    EXPECT_EQ(project::message(e), "Ошибка файла: No such file or directory");
    e.kind = Kind::Archive;
    EXPECT_EQ(project::message(e), "Повреждённый или некорректный файл проекта");
    e.kind = Kind::Json;
    e.detail = "parse error at byte 7";
    // The parser's detail stays out of the message; the user sees one general sentence.
    EXPECT_EQ(project::message(e), "Данные проекта повреждены");
    e.kind = Kind::Corrupt;
    EXPECT_EQ(project::message(e), "Повреждённый или некорректный файл проекта");
    e.kind = Kind::UnsupportedVersion;
    e.version = 4294967295u;
    EXPECT_EQ(project::message(e), "Версия проекта 4294967295 не поддерживается");
    e.kind = Kind::WrongUnits;
    EXPECT_EQ(project::message(e), "Проект должен использовать миллиметры");
    e.kind = Kind::InvalidScene;
    e.scene = vx::SceneError::InvalidSize;
    EXPECT_EQ(project::message(e), "Некорректные данные сцены: Размер должен быть больше 0 и не превышать 1 000 000 мм");
    e.kind = Kind::TooLarge;
    EXPECT_EQ(project::message(e), "Файл проекта слишком большой");
}

TEST_F(ProjectFile, OneCubeDocumentHasTheExactBytes) {
    vx::ObjectList objects{vx::testing::object_of(1, "Куб 1", vx::Cube{{100, 100, 100}})};
    const auto path = dir / "cube.vxn";
    ASSERT_TRUE(project::save(path, *vx::Scene::from_objects(objects)).ok());
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    ASSERT_NE(za, nullptr);
    ASSERT_EQ(zip_get_num_entries(za, 0), 1);
    EXPECT_STREQ(zip_get_name(za, 0, 0), "project.json");
    auto text = project::read_entry(za, "project.json", project::kMaxDocumentBytes);
    ASSERT_TRUE(text.ok());
    // The top level keeps the order version, units, objects, while the keys inside an object are
    // alphabetical. The indent is two spaces, lists put one number on a line, and there is no
    // newline after the last brace. A change in any of these changes the saved bytes.
    EXPECT_EQ(*text,
              "{\n"
              "  \"version\": 1,\n"
              "  \"units\": \"mm\",\n"
              "  \"objects\": [\n"
              "    {\n"
              "      \"color\": [\n"
              "        0.25,\n"
              "        0.6000000238418579,\n"
              "        0.8999999761581421,\n"
              "        1.0\n"
              "      ],\n"
              "      \"id\": 1,\n"
              "      \"is_hole\": false,\n"
              "      \"name\": \"Куб 1\",\n"
              "      \"primitive\": {\n"
              "        \"Cube\": {\n"
              "          \"size_mm\": [\n"
              "            100.0,\n"
              "            100.0,\n"
              "            100.0\n"
              "          ]\n"
              "        }\n"
              "      },\n"
              "      \"transform\": {\n"
              "        \"rotation\": [\n"
              "          0.0,\n"
              "          0.0,\n"
              "          0.0,\n"
              "          1.0\n"
              "        ],\n"
              "        \"scale\": [\n"
              "          1.0,\n"
              "          1.0,\n"
              "          1.0\n"
              "        ],\n"
              "        \"translation_mm\": [\n"
              "          0.0,\n"
              "          0.0,\n"
              "          0.0\n"
              "        ]\n"
              "      }\n"
              "    }\n"
              "  ]\n"
              "}");
    zip_close(za);
}

TEST_F(ProjectFile, EntriesAreStoredWithTheFixedDateInOrder) {
    const auto path = dir / "scene.vxn";
    ASSERT_TRUE(project::save(path, vx::testing::sample_scene()).ok());
    // ZIP_CHECKCONS makes libzip compare the local headers with the central directory and refuse
    // the archive when they disagree.
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, nullptr);
    ASSERT_NE(za, nullptr);
    ASSERT_EQ(zip_get_num_entries(za, 0), 2);
    EXPECT_STREQ(zip_get_name(za, 0, 0), "project.json");
    EXPECT_STREQ(zip_get_name(za, 1, 0), "meshes/7.json");
    for (zip_uint64_t i = 0; i < 2; ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(za, i, 0, &st), 0);
        // Entries are stored without compression, and loading refuses deflated ones, so this is
        // part of the format.
        EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
        EXPECT_EQ(st.encryption_method, ZIP_EM_NONE);
        EXPECT_EQ(st.comp_size, st.size);
    }
    auto doc = project::read_entry(za, "project.json", project::kMaxDocumentBytes);
    ASSERT_TRUE(doc.ok());
    // The raw string spans three lines, so the indentation inside it is part of what has to match.
    EXPECT_NE(doc->find(R"("Mesh": {
          "file": "meshes/7.json"
        })"),
              std::string::npos);
    EXPECT_EQ(doc->find("vertices"), std::string::npos);
    auto mesh = project::read_entry(za, "meshes/7.json", project::kMaxMeshEntryBytes);
    ASSERT_TRUE(mesh.ok());
    EXPECT_EQ(*mesh, tetra_entry());
    zip_close(za);
    // DOS date 0x0021 and time 0 in every local header (offsets 10..13 after the signature).
    const std::string bytes = read_bytes(path);
    int headers = 0;
    // Walks the raw bytes from one local header signature to the next; the step of 4 moves past
    // the signature just found.
    for (std::size_t at = bytes.find("PK\3\4"); at != std::string::npos; at = bytes.find("PK\3\4", at + 4)) {
        // The bytes are little-endian: time 00 00, then date 21 00, which is 0x0021, or 1 January
        // 1980. The explicit length 4 is needed because the text begins with a NUL.
        EXPECT_EQ(bytes.substr(at + 10, 4), std::string("\0\0\x21\0", 4));
        ++headers;
    }
    EXPECT_EQ(headers, 2);
}

TEST_F(ProjectFile, RoundTripKeepsObjectsOrderAndIds) {
    const vx::Scene scene = vx::testing::sample_scene();
    const auto path = dir / "Модель.vxn";
    ASSERT_TRUE(project::save(path, scene).ok());
    auto loaded = project::load(path);
    ASSERT_TRUE(loaded.ok()) << project::message(loaded.error());
    EXPECT_EQ(loaded->objects(), scene.objects());
    // The document has no field for the next id, so load derives it from the objects.
    EXPECT_EQ(loaded->next_id(), 10u);
    // Undo history and a gesture in progress are not part of the file, so a loaded scene starts
    // without them.
    EXPECT_TRUE(loaded->undo_stack().empty());
    EXPECT_FALSE(loaded->gesture().has_value());
    // Saved again, the file is byte for byte the same.
    const auto again = dir / "again.vxn";
    ASSERT_TRUE(project::save(again, *loaded).ok());
    // Equal bytes need the fixed entry date and a stable number format; a time stamp of the save
    // would break this.
    EXPECT_EQ(read_bytes(again), read_bytes(path));
}

TEST_F(ProjectFile, EmptySceneAndCubePlusMesh) {
    const auto empty = dir / "empty.vxn";
    ASSERT_TRUE(project::save(empty, vx::Scene()).ok());
    zip_t* za = zip_open(empty.c_str(), ZIP_RDONLY, nullptr);
    ASSERT_EQ(zip_get_num_entries(za, 0), 1);
    EXPECT_EQ(*project::read_entry(za, "project.json", project::kMaxDocumentBytes),
              "{\n  \"version\": 1,\n  \"units\": \"mm\",\n  \"objects\": []\n}");
    zip_close(za);
    auto loaded = project::load(empty);
    ASSERT_TRUE(loaded.ok());
    EXPECT_TRUE(loaded->objects().empty());
    EXPECT_EQ(loaded->next_id(), 1u);

    vx::ObjectList two{vx::testing::object_of(3, "Куб", vx::Cube{}),
                       vx::testing::object_of(7, "Сетка", vx::MeshPrimitive{vx::testing::tetrahedron_mesh()})};
    const auto path = dir / "two.vxn";
    ASSERT_TRUE(project::save(path, *vx::Scene::from_objects(two)).ok());
    auto back = project::load(path);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back->objects().size(), 2u);
    EXPECT_EQ(back->objects()[0].id, 3u);
    EXPECT_EQ(back->objects()[1].id, 7u);
    // The next id is one above the largest, 7 + 1 = 8; the gap between 3 and 7 is not filled.
    EXPECT_EQ(back->next_id(), 8u);
}

TEST_F(ProjectFile, AcceptedVariantsOfStoredFiles) {
    struct Case {
        const char* name;
        std::string document;
    };
    // substr(1) drops the opening brace so that the unknown key can go in front of the others. Id
    // 18446744073709551614 is 2^64 - 2: it leaves one value for the next id, while 2^64 - 1 is
    // refused because the ids have run out.
    const Case cases[] = {
        {"document as an array", R"([1, "mm", [)" + cube_json("2") + "]]"},
        {"white space after the document", doc(cube_json("2")) + " \r\n\t"},
        {"unknown key inside an object", doc(R"({"zzz":[1,2],)" + cube_json("2").substr(1))},
        {"largest id but one", doc(cube_json("18446744073709551614"))},
    };
    for (const Case& c : cases) {
        const auto path = dir / "ok.vxn";
        write_bytes(path, make_zip({{"project.json", c.document}}));
        auto loaded = project::load(path);
        EXPECT_TRUE(loaded.ok()) << c.name << ": " << (loaded.ok() ? "" : project::message(loaded.error()));
    }
}

// Replaces the first match. A missing match is reported, because an unchanged document would load
// and the case would test nothing.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The mesh entry with its first vertex coordinate written as `number`.
std::string with_first_coordinate(std::string entry, const std::string& number) {
    // The search starts at the vertices key so that a digit earlier in the entry cannot be hit.
    std::size_t at = entry.find("\"vertices\"");
    EXPECT_NE(at, std::string::npos);
    // at lands on the first digit or minus sign and end on the comma or bracket after the number,
    // so [[0.5,0.0,1.0]] with 1e400 becomes [[1e400,0.0,1.0]].
    at = entry.find_first_of("-0123456789", at);
    const std::size_t end = entry.find_first_of(",]", at);
    entry.replace(at, end - at, number);
    return entry;
}

// kind and text are both kept because Archive and Corrupt share one message; the text alone could
// not tell them apart.
struct BadCase {
    const char* name;
    std::string file;
    Kind kind;
    std::string text;  // empty: not checked beyond the kind
};

std::string damaged_checksum() {
    // A trailing blank turned into a tab keeps the JSON valid; only the checksum tells.
    const std::string text = doc(cube_json("1")) + " ";
    std::string zip = make_zip({{"project.json", text}});
    // The entry is stored uncompressed, so the document appears as is in the archive, and its last
    // character is the blank. The recorded checksum still belongs to the blank.
    zip[zip.find(text) + text.size() - 1] = '\t';
    return zip;
}

TEST_F(ProjectFile, BadInputIsReportedAndChangesNothing) {
    const std::string tetra = tetra_entry();
    const std::string ref7 = R"({"file":"meshes/7.json"})";
    vx::Mesh reversed = *vx::testing::tetrahedron_mesh();
    // Reversing the whole list turns each triangle (a, b, c) into (c, b, a), so the surface stays
    // closed but faces inward, which loading refuses.
    std::reverse(reversed.indices.begin(), reversed.indices.end());
    std::string reversed_entry;
    ASSERT_TRUE(project::serialize_mesh(reversed, reversed_entry).ok());
    std::string many;
    // One object over the limit of 10000, with distinct ids so that a duplicate cannot be the
    // cause of the refusal.
    for (int i = 1; i <= 10001; ++i) many += (i > 1 ? "," : "") + cube_json(std::to_string(i));
    const std::string corrupt = "Повреждённый или некорректный файл проекта";
    const std::string json_text = "Данные проекта повреждены";

    // The kinds show the order of the checks. A version other than 1 is reported before wrong
    // units. A bad or missing id or a wrong mesh reference is Corrupt, while an object whose id is
    // good but lacks a field is Json. A mesh entry that is named but absent is Archive, whereas an
    // entry that nothing names is Corrupt. Numbers too large for a double become infinity and fail
    // the check of their field: InvalidScene in the document, Corrupt in a mesh entry.
    const BadCase cases[] = {
        {"not a ZIP", "this is not an archive", Kind::Archive, corrupt},
        {"empty file", "", Kind::Archive, corrupt},
        {"no project.json", make_zip({{"other.json", "{}"}}), Kind::Archive, corrupt},
        {"deflated project.json", make_zip({{"project.json", doc(cube_json("1")), ZIP_CM_DEFLATE}}), Kind::Archive,
         corrupt},
        {"deflated mesh entry",
         make_zip({{"project.json", doc(mesh_json("7", ref7))}, {"meshes/7.json", tetra, ZIP_CM_DEFLATE}}),
         Kind::Archive, corrupt},
        {"encrypted entry", make_zip({{"project.json", doc(cube_json("1")), ZIP_CM_STORE, true}}), Kind::Archive,
         corrupt},
        {"damaged checksum", damaged_checksum(), Kind::Io, "Ошибка файла: Контрольная сумма данных не совпадает"},
        {"extra entry", make_zip({{"project.json", doc(cube_json("1"))}, {"notes.txt", "hi"}}), Kind::Corrupt, corrupt},
        {"unreferenced mesh entry", make_zip({{"project.json", doc(cube_json("1"))}, {"meshes/1.json", tetra}}),
         Kind::Corrupt, corrupt},
        {"folder entry", make_zip({{"project.json", doc(mesh_json("7", ref7))}, {"meshes/", "", 0, false, true},
                                   {"meshes/7.json", tetra}}),
         Kind::Corrupt, corrupt},
        {"missing mesh entry", make_zip({{"project.json", doc(mesh_json("7", ref7))}}), Kind::Archive, corrupt},
        {"mesh reference with leading zeros",
         make_zip({{"project.json", doc(mesh_json("7", R"({"file":"meshes/007.json"})"))}, {"meshes/007.json", tetra}}),
         Kind::Corrupt, corrupt},
        {"mesh reference to another id",
         make_zip({{"project.json", doc(mesh_json("7", R"({"file":"meshes/8.json"})"))}, {"meshes/8.json", tetra}}),
         Kind::Corrupt, corrupt},
        {"mesh reference with a sign",
         make_zip({{"project.json", doc(mesh_json("7", R"({"file":"meshes/+7.json"})"))}, {"meshes/+7.json", tetra}}),
         Kind::Corrupt, corrupt},
        {"mesh reference not a string",
         make_zip({{"project.json", doc(mesh_json("7", R"({"file":7})"))}, {"meshes/7.json", tetra}}), Kind::Corrupt,
         corrupt},
        {"mesh reference not an object", make_zip({{"project.json", doc(mesh_json("7", R"("meshes/7.json")"))}}),
         Kind::Corrupt, corrupt},
        {"mesh value inside the document",
         make_zip({{"project.json", doc(mesh_json("7", R"({"mesh":{"vertices":[],"indices":[]}})"))}}),
         Kind::Corrupt, corrupt},
        {"invalid mesh", make_zip({{"project.json", doc(mesh_json("7", ref7))}, {"meshes/7.json", reversed_entry}}),
         Kind::Corrupt, corrupt},
        {"mesh entry not JSON",
         make_zip({{"project.json", doc(mesh_json("7", ref7))}, {"meshes/7.json", tetra + "x"}}), Kind::Json,
         json_text},
        {"id as 1.0", make_zip({{"project.json", doc(cube_json("1.0"))}}), Kind::Corrupt, corrupt},
        {"id as -1", make_zip({{"project.json", doc(cube_json("-1"))}}), Kind::Corrupt, corrupt},
        {"id as \"1\"", make_zip({{"project.json", doc(cube_json("\"1\""))}}), Kind::Corrupt, corrupt},
        {"id missing", make_zip({{"project.json", doc(R"({"name":"x"})")}}), Kind::Corrupt, corrupt},
        {"element not an object", make_zip({{"project.json", doc("[1]")}}), Kind::Corrupt, corrupt},
        {"repeated key", make_zip({{"project.json", R"({"version":1,"units":"mm","units":"mm","objects":[]})"}}),
         Kind::Json, json_text},
        {"repeated key inside an object",
         make_zip({{"project.json", doc(R"({"id":1,"id":1,)" + cube_json("1").substr(1))}}), Kind::Json, json_text},
        {"unknown top-level key", make_zip({{"project.json", R"({"version":1,"units":"mm","objects":[],"x":0})"}}),
         Kind::Json, json_text},
        {"missing top-level key", make_zip({{"project.json", R"({"version":1,"units":"mm"})"}}), Kind::Json, json_text},
        {"document followed by text", make_zip({{"project.json", doc("") + "x"}}), Kind::Json, json_text},
        {"document with a NUL", make_zip({{"project.json", doc("") + std::string(1, '\0')}}), Kind::Json, json_text},
        {"version as a string", make_zip({{"project.json", doc("", "\"1\"")}}), Kind::Json, json_text},
        {"object missing a field", make_zip({{"project.json", doc(R"({"id":1})")}}), Kind::Json, json_text},
        {"version 2", make_zip({{"project.json", doc("", "2")}}), Kind::UnsupportedVersion,
         "Версия проекта 2 не поддерживается"},
        {"version 2 with wrong units", make_zip({{"project.json", doc("", "2", "\"cm\"")}}), Kind::UnsupportedVersion,
         "Версия проекта 2 не поддерживается"},
        {"units MM", make_zip({{"project.json", doc("", "1", "\"MM\"")}}), Kind::WrongUnits,
         "Проект должен использовать миллиметры"},
        {"10,001 objects", make_zip({{"project.json", doc(many)}}), Kind::TooLarge, "Файл проекта слишком большой"},
        {"duplicate ids", make_zip({{"project.json", doc(cube_json("3") + "," + cube_json("3"))}}), Kind::InvalidScene,
         "Некорректные данные сцены: Недопустимый или повторяющийся идентификатор объекта"},
        {"id 0", make_zip({{"project.json", doc(cube_json("0"))}}), Kind::InvalidScene, ""},
        {"largest id", make_zip({{"project.json", doc(cube_json("18446744073709551615"))}}), Kind::InvalidScene,
         "Некорректные данные сцены: Идентификаторы объектов закончились"},
        // Numbers beyond the 64-bit range read as infinity, so the field's own check reports them.
        {"cube size beyond the double range",
         make_zip({{"project.json", doc(replaced(cube_json("1"), "[10,10,10]", "[1e400,10,10]"))}}), Kind::InvalidScene,
         "Некорректные данные сцены: Размер должен быть больше 0 и не превышать 1 000 000 мм"},
        {"cube size a 401-digit integer",
         make_zip({{"project.json",
                    doc(replaced(cube_json("1"), "[10,10,10]", "[10,1" + std::string(400, '0') + ",10]"))}}),
         Kind::InvalidScene, "Некорректные данные сцены: Размер должен быть больше 0 и не превышать 1 000 000 мм"},
        {"translation below minus the double range",
         make_zip({{"project.json", doc(replaced(cube_json("1"), "\"translation_mm\":[0,0,0]",
                                                 "\"translation_mm\":[0,-1e400,0]"))}}),
         Kind::InvalidScene, ""},
        {"mesh coordinate beyond the double range",
         make_zip({{"project.json", doc(mesh_json("7", ref7))}, {"meshes/7.json", with_first_coordinate(tetra, "1e400")}}),
         Kind::Corrupt, corrupt},
        {"blank name",
         make_zip({{"project.json", doc(R"({"color":[1,0,0,1],"id":1,"is_hole":false,"name":"   ",)"
                                        R"("primitive":{"Sphere":{"radius_mm":1}},)"
                                        R"("transform":[[0,0,0],[0,0,0,1],[1,1,1]]})")}}),
         Kind::InvalidScene, "Некорректные данные сцены: Название объекта должно содержать от 1 до 100 символов"},
    };
    for (const BadCase& c : cases) {
        const auto path = dir / "bad.vxn";
        write_bytes(path, c.file);
        auto loaded = project::load(path);
        ASSERT_FALSE(loaded.ok()) << c.name;
        EXPECT_EQ(loaded.error().kind, c.kind) << c.name << ": " << project::message(loaded.error());
        if (!c.text.empty()) {
            EXPECT_EQ(project::message(loaded.error()), c.text) << c.name;
        }
        // Loading must not write: the file keeps its bytes and no other name appears beside it.
        EXPECT_EQ(read_bytes(path), c.file) << c.name;
        EXPECT_EQ(names(), std::vector<std::string>{"bad.vxn"}) << c.name;
    }
}

TEST_F(ProjectFile, AMeshThatCrossesItselfIsStillRefusedByMerges) {
    // Two overlapping cubes in one list: a closed mesh as the file keeps it, but not a solid.
    vx::Mesh cubes = vx::geometry::primitive_mesh(vx::Cube{});
    const vx::Mesh second = vx::geometry::primitive_mesh(vx::Cube{});
    // Taken before the second cube's vertices are added, so it is the offset that moves that
    // cube's indices onto its own vertices: its index 0 becomes base.
    const auto base = static_cast<std::uint32_t>(cubes.vertices.size());
    for (glm::vec3 v : second.vertices) cubes.vertices.push_back(v + glm::vec3(50, 0, 0));
    for (std::uint32_t i : second.indices) cubes.indices.push_back(i + base);
    // Both shells are closed, so the mesh check passes; it does not look for surfaces that cross.
    ASSERT_TRUE(cubes.is_valid());
    vx::ObjectList objects{vx::testing::object_of(1, "Сетка", vx::MeshPrimitive{std::make_shared<const vx::Mesh>(cubes)}),
                           vx::testing::object_of(2, "Куб", vx::Cube{})};
    const auto path = dir / "crossing.vxn";
    ASSERT_TRUE(project::save(path, *vx::Scene::from_objects(objects)).ok());
    auto loaded = project::load(path);
    ASSERT_TRUE(loaded.ok());
    for (int run = 0; run < 2; ++run) {
        auto merged = vx::csg::combine(loaded->objects());
        ASSERT_FALSE(merged.ok());
        EXPECT_EQ(merged.error().kind, vx::CsgError::Kind::Manifold);
    }
}

TEST_F(ProjectFile, MissingFileAndFolderAreIoErrors) {
    auto missing = project::load(dir / "nothing.vxn");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, Kind::Io);
    EXPECT_EQ(missing.error().io.kind, vx::IoErrorKind::NotFound);
    // rfind with position 0 tests for a prefix; the rest of the message is the system's wording
    // and is left open.
    EXPECT_EQ(project::message(missing.error()).rfind("Ошибка файла: ", 0), 0u);
    auto folder = project::load(dir);
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.error().kind, Kind::Io);
}

TEST_F(ProjectFile, FileSizeLimitIsTestedBeforeReading) {
    const auto path = dir / "big.vxn";
    {
        std::ofstream(path).put('x');
    }
    // Growing the file this way fills it with zeros without a write from the test, so no large
    // buffer is needed.
    fs::resize_file(path, project::kMaxFileBytes + 1);
    auto over = project::load(path);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, Kind::TooLarge);
    // At the limit the size passes and the content decides.
    fs::resize_file(path, project::kMaxFileBytes);
    auto at = project::load(path);
    ASSERT_FALSE(at.ok());
    // One x followed by zeros is no archive, so Archive here proves that the size check lets the
    // exact limit through.
    EXPECT_EQ(at.error().kind, Kind::Archive);
}

TEST_F(ProjectFile, EntryLimitsAreExact) {
    // A mesh entry padded with white space to the limit loads; one byte more does not.
    const std::string tetra = tetra_entry();
    const std::string document = doc(mesh_json("7", R"({"file":"meshes/7.json"})"));
    // Trailing white space is allowed after the mesh, so the entry can be padded to the exact
    // limit without changing what it holds.
    std::string at_limit = tetra + std::string(project::kMaxMeshEntryBytes - tetra.size(), ' ');
    const auto path = dir / "limit.vxn";
    write_bytes(path, make_zip({{"project.json", document}, {"meshes/7.json", at_limit}}));
    auto ok = project::load(path);
    ASSERT_TRUE(ok.ok()) << project::message(ok.error());
    at_limit.push_back('\n');
    write_bytes(path, make_zip({{"project.json", document}, {"meshes/7.json", at_limit}}));
    auto over = project::load(path);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, Kind::TooLarge);

    // Only the declared size: the central directory (and local header) claim one byte over the limit while
    // the data is small. Refused as too large before any byte of it is read.
    {
        std::string zip = make_zip({{"project.json", document}, {"meshes/7.json", tetra}});
        auto patch_size = [&](std::size_t header, std::size_t field) {
            const std::uint32_t size = project::kMaxMeshEntryBytes + 1;
            // Writes the size as four little-endian bytes. With a limit of 24 MiB the value is
            // 0x01800001, stored as 01 00 80 01.
            for (int b = 0; b < 4; ++b) zip[header + field + b] = static_cast<char>((size >> (8 * b)) & 0xff);
        };
        // The inner search finds the first central record and the outer one continues 4 bytes
        // later. In the same way the local search starts past the header at offset 0.
        const std::size_t central = zip.find("PK\1\2", zip.find("PK\1\2") + 4);  // the second entry's
        const std::size_t local = zip.find("PK\3\4", 4);
        // In a ZIP the uncompressed size sits at offset 24 of a central record and at offset 22 of
        // a local header. Both are patched so that they still agree with each other.
        patch_size(central, 24);
        patch_size(local, 22);
        write_bytes(path, zip);
        auto declared = project::load(path);
        ASSERT_FALSE(declared.ok());
        EXPECT_EQ(declared.error().kind, Kind::TooLarge) << project::message(declared.error());
    }

    // The running total counts every entry read: three objects sharing id 7 read the 24 MiB entry three times.
    at_limit.pop_back();
    // Three readings make 72 MiB and two make 48 MiB, so the limit on the total lies between them.
    // The archive holds the entry once and stays below the limit for the file itself.
    const std::string three = doc(mesh_json("7", R"({"file":"meshes/7.json"})") + "," +
                                  mesh_json("7", R"({"file":"meshes/7.json"})") + "," +
                                  mesh_json("7", R"({"file":"meshes/7.json"})"));
    write_bytes(path, make_zip({{"project.json", three}, {"meshes/7.json", at_limit}}));
    auto total = project::load(path);
    ASSERT_FALSE(total.ok());
    EXPECT_EQ(total.error().kind, Kind::TooLarge);
    // Two readings stay under the total and fail later, on the entry count.
    const std::string two = doc(mesh_json("7", R"({"file":"meshes/7.json"})") + "," +
                                mesh_json("7", R"({"file":"meshes/7.json"})"));
    write_bytes(path, make_zip({{"project.json", two}, {"meshes/7.json", at_limit}}));
    auto count = project::load(path);
    ASSERT_FALSE(count.ok());
    // Both objects also carry id 7, but Corrupt and not InvalidScene shows that the entry count is
    // checked before duplicate ids are.
    EXPECT_EQ(count.error().kind, Kind::Corrupt);

    // The document's own limit.
    std::string big_doc = doc(cube_json("1"));
    // Pads to one byte over the limit; removing one blank further down gives exactly the limit,
    // which has to load.
    big_doc += std::string(project::kMaxDocumentBytes + 1 - big_doc.size(), ' ');
    write_bytes(path, make_zip({{"project.json", big_doc}}));
    auto doc_over = project::load(path);
    ASSERT_FALSE(doc_over.ok());
    EXPECT_EQ(doc_over.error().kind, Kind::TooLarge);
    big_doc.pop_back();
    write_bytes(path, make_zip({{"project.json", big_doc}}));
    EXPECT_TRUE(project::load(path).ok());
}

TEST_F(ProjectFile, ReadEntryStopsAtTheLimit) {
    const auto path = dir / "entries.vxn";
    write_bytes(path, make_zip({{"a", "12345"}, {"b", ""}}));
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, nullptr);
    ASSERT_NE(za, nullptr);
    // The limit is inclusive: five bytes pass with a limit of 5 and fail with 4.
    EXPECT_EQ(*project::read_entry(za, "a", 5), "12345");
    EXPECT_EQ(project::read_entry(za, "a", 4).error().kind, Kind::TooLarge);
    // An empty entry is valid content and differs from a missing one, which is reported as
    // Archive.
    EXPECT_EQ(*project::read_entry(za, "b", 0), "");
    EXPECT_EQ(project::read_entry(za, "A", 5).error().kind, Kind::Archive);  // exact name only
    EXPECT_EQ(project::read_entry(za, "c", 5).error().kind, Kind::Archive);
    zip_close(za);
}

// Makes count cubes with ids from 1, since 0 is not a valid id. The scene is moved out of the
// result to avoid copying the list.
vx::Scene scene_of(std::size_t count) {
    vx::ObjectList objects;
    for (std::size_t i = 0; i < count; ++i) {
        objects.push_back(vx::testing::object_of(i + 1, "Куб " + std::to_string(i + 1), vx::Cube{}));
    }
    return std::move(*vx::Scene::from_objects(std::move(objects)));
}

TEST_F(ProjectFile, SaveRefusesBeforeTouchingAnyFile) {
    const auto path = dir / "p.vxn";
    // The scene itself accepts 10001 objects; the limit belongs to the file, and 10000 still saves
    // and loads.
    auto many = project::save(path, scene_of(10001));
    ASSERT_FALSE(many.ok());
    EXPECT_EQ(many.error().kind, Kind::TooLarge);
    EXPECT_TRUE(project::save(path, scene_of(10000)).ok());
    EXPECT_EQ(project::load(path)->objects().size(), 10000u);
    const std::string before = read_bytes(path);

    // An invalid mesh (a scene never holds one; this one is spoilt after the scene took it).
    auto mesh = std::make_shared<vx::Mesh>(*vx::testing::tetrahedron_mesh());
    auto spoilt = vx::Scene::from_objects({vx::testing::object_of(1, "x", vx::MeshPrimitive{mesh})});
    ASSERT_TRUE(spoilt.ok());
    // The scene holds the same mesh through a shared pointer, so the change reaches it without a
    // second check by from_objects.
    std::reverse(mesh->indices.begin(), mesh->indices.end());
    auto invalid = project::save(path, *spoilt);
    ASSERT_FALSE(invalid.ok());
    EXPECT_EQ(invalid.error().kind, Kind::Corrupt);
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(names(), std::vector<std::string>{"p.vxn"});
    auto fresh = project::save(dir / "new.vxn", *spoilt);
    EXPECT_EQ(fresh.error().kind, Kind::Corrupt);
    EXPECT_EQ(names(), std::vector<std::string>{"p.vxn"});
}

// Runs `body` in a child process, as an unprivileged user when asked (root ignores folder permissions).
template <class F>
int run_in_child(bool unprivileged, F body) {
    // The child ends with _exit, so it neither returns into the test nor runs TearDown, which
    // would delete the folder the parent is using.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. 99 marks a failed switch, kept apart from the small codes of body.
        if (unprivileged && ::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // 98 stands for a child that was ended by a signal and so has no exit code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

TEST_F(ProjectFile, FailedSavesLeaveTheOldProjectAndNoTemporaryFile) {
    const auto path = dir / "old.vxn";
    ASSERT_TRUE(project::save(path, scene_of(2)).ok());
    const std::string old = read_bytes(path);

    // Read-only folder (the file itself the child's own, so that the folder is what refuses).
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    // Without write permission no name can be added to the folder, so the temporary file cannot be
    // created, while reading still works.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // A failed EXPECT in the child would not reach the parent, so each check has its own exit
    // code.
    const int code = run_in_child(true, [&] {
        auto r = project::save(path, scene_of(5));
        if (r.ok()) return 1;
        if (r.error().kind != Kind::Io) return 2;
        if (project::message(r.error()) != "Ошибка файла: " + vx::IoError::from_errno(EACCES).text) return 3;
        return 0;
    });
    // Restored before the checks, because the saves below need to write into the folder.
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_bytes(path), old);
    EXPECT_EQ(names(), std::vector<std::string>{"old.vxn"});

    // Interrupted between the flushed write and the rename: the temporary file was complete and is removed.
    vx::AtomicWriteOptions interrupted;
    bool temp_was_complete = false;
    interrupted.before_rename = [&](const fs::path& temp) -> vx::Result<void, vx::IoError> {
        // Loading the temporary file from the hook proves that all 5 objects were written before
        // the rename.
        temp_was_complete = project::load(temp).ok() && project::load(temp)->objects().size() == 5;
        // An error from the hook makes save give up, clean up and pass the text on as an Io error.
        return vx::Err{vx::IoError{vx::IoErrorKind::Other, "interrupted"}};
    };
    auto r = project::save(path, scene_of(5), interrupted);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, Kind::Io);
    EXPECT_EQ(project::message(r.error()), "Ошибка файла: interrupted");
    EXPECT_TRUE(temp_was_complete);
    EXPECT_EQ(read_bytes(path), old);
    EXPECT_EQ(names(), std::vector<std::string>{"old.vxn"});

    // A process that dies at the same moment leaves its temporary file but never a damaged project.
    const int died = run_in_child(false, [&] {
        vx::AtomicWriteOptions die;
        // _exit skips the cleanup, as a crash would. Code 0 comes from the hook, so the return 1
        // below is reached only when the hook did not end the process.
        die.before_rename = [](const fs::path&) -> vx::Result<void, vx::IoError> { ::_exit(0); };
        (void)project::save(path, scene_of(5), die);
        return 1;
    });
    EXPECT_EQ(died, 0);
    EXPECT_EQ(read_bytes(path), old);
    ASSERT_TRUE(project::load(path).ok());
    EXPECT_EQ(names().size(), 2u);

    // A save that succeeds replaces the file.
    std::error_code ec;
    // The leftover is removed by hand, so the final check on names sees what the next save leaves
    // behind.
    for (const auto& n : names()) {
        if (n != "old.vxn") fs::remove(dir / n, ec);
    }
    ASSERT_TRUE(project::save(path, scene_of(5)).ok());
    EXPECT_EQ(project::load(path)->objects().size(), 5u);
    EXPECT_EQ(names(), std::vector<std::string>{"old.vxn"});
}

vx::MeshPtr padded_mesh(std::size_t vertices) {
    // A closed cube plus many unused vertices with long coordinates: big text, valid mesh.
    auto cube = vx::geometry::primitive_mesh(vx::Cube{{10, 10, 10}});
    // resize keeps the cube's vertices in front, so its triangles stay correct, and appends copies
    // up to the requested count. Each added vertex takes 26 characters of compact text: 25 for
    // [-1234.5,-1234.5,-1234.5] and one for the comma.
    cube.vertices.resize(vertices, glm::vec3(-1234.5f, -1234.5f, -1234.5f));
    return std::make_shared<const vx::Mesh>(std::move(cube));
}

TEST_F(ProjectFile, ArchiveOverTheFileLimitFailsAfterWritingAndIsRemoved) {
    // Two mesh entries of about 17 MB each pass every JSON limit but make a file above 32 MiB.
    const auto mesh = padded_mesh(660000);
    // The sizes depend on the number format, so they are measured. 660000 vertices of 26
    // characters give about 17.2 million bytes: below the entry limit, but 34.3 million for two,
    // above 32 MiB, which is 33554432.
    std::string text;
    ASSERT_TRUE(project::serialize_mesh(*mesh, text).ok());
    ASSERT_LT(text.size(), project::kMaxMeshEntryBytes);
    ASSERT_GT(2 * text.size(), project::kMaxFileBytes);
    // Both objects share one mesh in memory, but the entries are named by object id, so the text
    // is written twice.
    vx::ObjectList objects{vx::testing::object_of(1, "a", vx::MeshPrimitive{mesh}),
                           vx::testing::object_of(2, "b", vx::MeshPrimitive{mesh})};
    const auto path = dir / "huge.vxn";
    ASSERT_TRUE(project::save(path, scene_of(1)).ok());
    const std::string old = read_bytes(path);
    bool renamed_attempted = false;
    vx::AtomicWriteOptions watch;
    watch.before_rename = [&](const fs::path&) -> vx::Result<void, vx::IoError> {
        renamed_attempted = true;
        return {};
    };
    auto r = project::save(path, *vx::Scene::from_objects(objects), watch);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, Kind::TooLarge);
    EXPECT_FALSE(renamed_attempted);  // the size check comes first
    EXPECT_EQ(read_bytes(path), old);
    EXPECT_EQ(names(), std::vector<std::string>{"huge.vxn"});
}

TEST_F(ProjectFile, TemporaryNamesAndTheirExhaustion) {
    const auto path = dir / "Модель.vxn";
    const std::uint64_t ns = 1765700000123456700u;
    // With a set process id and clock the temporary name can be foretold, which a real clock would
    // prevent.
    vx::AtomicWriteOptions fixed;
    fixed.process_id = [] { return std::uint64_t{4242}; };
    fixed.clock_ns = [=] { return std::optional<std::uint64_t>(ns); };
    std::string seen;
    fixed.before_rename = [&](const fs::path& temp) -> vx::Result<void, vx::IoError> {
        seen = temp.filename().string();
        return {};
    };
    ASSERT_TRUE(project::save(path, scene_of(1), fixed).ok());
    // The name is made of the process id and the time in nanoseconds; the first attempt adds no
    // number, and the project's own name does not appear.
    EXPECT_EQ(seen, ".vx.4242.1765700000123456700.tmp");

    // 99 names taken by a writer that still runs (this process): the hundredth attempt is used.
    const auto self = static_cast<std::uint64_t>(::getpid());
    fixed.process_id = [=] { return self; };
    // Takes the names of attempts 0 to 98, so attempt 99 is the first free one.
    for (unsigned attempt = 0; attempt < 99; ++attempt) {
        write_bytes(dir / vx::temporary_name(self, ns, attempt), "left behind");
    }
    ASSERT_TRUE(project::save(path, scene_of(2), fixed).ok());
    EXPECT_EQ(seen, vx::temporary_name(self, ns, 99));
    EXPECT_EQ(project::load(path)->objects().size(), 2u);

    // All 100 taken: Corrupt, and nothing is created or changed.
    write_bytes(dir / vx::temporary_name(self, ns, 99), "left behind");
    // There are 101 names at this point: the project and the 100 taken ones. The list is the
    // reference for the later checks.
    const auto before = names();
    const std::string old = read_bytes(path);
    auto r = project::save(path, scene_of(3), fixed);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, Kind::Corrupt);
    EXPECT_EQ(project::message(r.error()), "Повреждённый или некорректный файл проекта");
    EXPECT_EQ(names(), before);
    EXPECT_EQ(names().size(), 101u);
    EXPECT_EQ(read_bytes(path), old);

    // A name that is not UTF-8 keeps its own bytes; the temporary's name does not depend on it.
    const auto odd = dir / "Mod\xFF" "el.vxn";
    // The names for ns are still taken, so the clock is moved on by 1000 ns and attempt 0 is free
    // again.
    fixed.clock_ns = [=] { return std::optional<std::uint64_t>(ns + 1000); };
    ASSERT_TRUE(project::save(odd, scene_of(1), fixed).ok());
    EXPECT_EQ(seen, vx::temporary_name(self, ns + 1000, 0));
    EXPECT_TRUE(project::load(odd));
    fs::remove(odd);

    // A clock before 1970 and a path without a file name are Corrupt as well.
    vx::AtomicWriteOptions early;
    // An empty optional is how the clock reports a time it cannot express, and no name can be
    // built from it.
    early.clock_ns = [] { return std::optional<std::uint64_t>(); };
    EXPECT_EQ(project::save(dir / "new.vxn", scene_of(1), early).error().kind, Kind::Corrupt);
    // Appending an empty part leaves a trailing separator and so no file name. Corrupt and not Io
    // shows that this is noticed before the absent folder sub matters.
    EXPECT_EQ(project::save(dir / "sub" / "", scene_of(1)).error().kind, Kind::Corrupt);
    EXPECT_EQ(names(), before);
}

TEST_F(ProjectFile, BareFileNameSavesIntoTheCurrentFolder) {
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    // A bare name has an empty parent path, which save has to treat as the current folder.
    auto r = project::save("bare.vxn", scene_of(1));
    auto loaded = project::load("bare.vxn");
    // Changed back before the ASSERTs, since a failing ASSERT returns at once and would leave the
    // process in a folder that TearDown deletes.
    fs::current_path(previous);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(names(), std::vector<std::string>{"bare.vxn"});
}

TEST_F(ProjectFile, SaveIntoAMissingFolderIsAnIoError) {
    // The parent folder does not exist: save does not create missing folders, and the empty list
    // of names shows that nothing was left.
    auto r = project::save(dir / "no" / "such.vxn", scene_of(1));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, Kind::Io);
    EXPECT_TRUE(names().empty());
}

}  // namespace
