/*
 * Checks how scene objects and meshes turn into JSON and back. An object becomes a value tree with
 * sorted keys, which a separate dump turns into text; a mesh can also be written straight to a
 * compact string, vertices first. The tests pin the exact text, then the round trip, then what the
 * readers accept and refuse. Shape and number type are judged here and the validity of the scene
 * is left to a later step, so infinite sizes and dangling indices still count as read. The last
 * test holds two mesh readers to the same answer, down to the bits of the coordinates.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "json/json.hpp"
#include "project/forms_internal.hpp"
#include "project/project.hpp"

namespace {

using vx::json::Style;
using vx::json::Value;
namespace project = vx::project;

// 0.25 is exact in binary while 0.6f and 0.9f are not, so the colour shows how the writer treats
// rounding. The transform keeps its defaults, which the expected text shows to be the identity.
vx::Object palette_cube() {
    vx::Object o;
    o.id = 1;
    o.name = "Куб 1";
    o.primitive = vx::Cube{{100, 100, 100}};
    o.color = {0.25f, 0.6f, 0.9f, 1.0f};
    return o;
}

std::string compact(const Value& v) { return *vx::json::dump(v, Style::Compact); }

// An EXPECT is used because ASSERT needs a function that returns void. Bad text is recorded as a
// failure and a default Value is returned, so the test is marked as failed even where the caller
// expects a refusal.
Value parsed(const std::string& text) {
    auto v = vx::json::parse(text);
    EXPECT_TRUE(v.ok()) << text;
    return v.ok() ? *v : Value();
}

vx::MeshPtr tetrahedron() {
    auto m = std::make_shared<vx::Mesh>();
    m->vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    // Each edge is walked once in both directions, for example 2 to 1 in the first triangle and 1
    // to 2 in the last, which makes the surface closed. The winding faces outward.
    m->indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    return m;
}

TEST(ObjectForm, PaletteCubeHasTheDocumentedKeysAndNumbers) {
    auto v = project::serialize_object(palette_cube());
    ASSERT_TRUE(v.ok());
    // Floats are widened to double before printing, so 0.6f comes out as 0.6000000238418579 and
    // not as 0.6. Whole values keep a decimal part, as in 1.0, while the integer id has none.
    EXPECT_EQ(compact(*v),
              R"({"color":[0.25,0.6000000238418579,0.8999999761581421,1.0],"id":1,"is_hole":false,)"
              R"("name":"Куб 1","primitive":{"Cube":{"size_mm":[100.0,100.0,100.0]}},)"
              R"("transform":{"rotation":[0.0,0.0,0.0,1.0],"scale":[1.0,1.0,1.0],)"
              R"("translation_mm":[0.0,0.0,0.0]}})");
}

TEST(ObjectForm, EachShapeWritesItsFieldsInSortedOrder) {
    struct Case {
        vx::Primitive primitive;
        const char* text;
    };
    // One vertex but indices up to 2: the object writer is expected to succeed, so it does not
    // check that indices point at existing vertices.
    vx::Mesh two{{{0.5f, 0, 1}}, {0, 1, 2}};
    // The constructors take radius then height, so Cylinder{40, 100} must come out with height_mm
    // first; output in declaration order would fail here. Inside a mesh, indices precede vertices
    // for the same reason, unlike in the compact mesh text.
    const Case cases[] = {
        {vx::Sphere{50}, R"({"Sphere":{"radius_mm":50.0}})"},
        {vx::Cylinder{40, 100}, R"({"Cylinder":{"height_mm":100.0,"radius_mm":40.0}})"},
        {vx::Cone{40, 100}, R"({"Cone":{"height_mm":100.0,"radius_mm":40.0}})"},
        {vx::Pyramid{{100, 100, 100}}, R"({"Pyramid":{"size_mm":[100.0,100.0,100.0]}})"},
        {vx::Torus{40, 10}, R"({"Torus":{"major_radius_mm":40.0,"tube_radius_mm":10.0}})"},
        {vx::MeshPrimitive{std::make_shared<const vx::Mesh>(two)},
         R"({"Mesh":{"mesh":{"indices":[0,1,2],"vertices":[[0.5,0.0,1.0]]}}})"},
    };
    for (const Case& c : cases) {
        vx::Object o = palette_cube();
        o.primitive = c.primitive;
        auto v = project::serialize_object(o);
        ASSERT_TRUE(v.ok());
        EXPECT_EQ(compact((*v)["primitive"]), c.text);
    }
}

TEST(ObjectForm, EveryShapeReadsBackEqual) {
    const vx::Primitive shapes[] = {vx::Cube{{1.5f, 2, 3}}, vx::Sphere{0.1f},        vx::Cylinder{3, 7},
                                    vx::Cone{0.3f, 1e6f},   vx::Pyramid{{1, 2, 1e-7f}}, vx::Torus{40, 10},
                                    vx::MeshPrimitive{tetrahedron()}};
    for (const auto& shape : shapes) {
        vx::Object o;
        // This is 2^64 - 2. It overflows a signed 64-bit integer and a double would round it, so
        // it survives only if ids stay unsigned integers all the way.
        o.id = 18446744073709551614u;
        o.name = "  Тор с пробелами  ";
        o.primitive = shape;
        o.transform.translation_mm = {-1e6f, 0.1f, 123.456f};
        // This is (1, 2, 3, 4) divided by the square root of 30, a unit quaternion whose four
        // parts differ, so swapped components would show.
        o.transform.rotation = {0.18257418f, 0.36514837f, 0.5477226f, 0.73029673f};
        o.transform.scale = {0.001f, 1000, 3.3f};
        o.color = {0, 0.333f, 1, 0.5f};
        o.is_hole = true;
        auto v = project::serialize_object(o);
        ASSERT_TRUE(v.ok());
        // Through text as well, since that is how the project file carries it.
        auto back = project::deserialize_object(parsed(*vx::json::dump(*v, Style::Pretty)));
        ASSERT_TRUE(back.ok()) << back.error().text;
        // The mesh read back is a new allocation, so this equality has to compare mesh contents
        // and not pointers.
        EXPECT_EQ(*back, o) << shape.tag();
    }
}

TEST(ObjectForm, ReaderAcceptsWhatTheRulesAllow) {
    // Three freedoms in one text: a shape's fields as an array, the transform as an array of
    // translation, rotation and scale, and integers where floats are expected. The unknown key
    // carries nested values that the reader has to skip.
    const std::string base = R"({"color":[1,0,0,1],"id":3,"is_hole":false,"name":"a",)"
                             R"("primitive":{"Cylinder":[2,5]},)"
                             R"("transform":[[1,2,3],[0,0,0,1],[1,1,1]],"extra":{"any":[1,{"x":2}]}})";
    auto o = project::deserialize_object(parsed(base));
    ASSERT_TRUE(o.ok()) << o.error().text;
    EXPECT_EQ(o->id, 3u);
    const auto& cyl = std::get<vx::Cylinder>(o->primitive.shape);
    EXPECT_EQ(cyl.radius_mm, 2.0f);  // declaration order: radius, height
    EXPECT_EQ(cyl.height_mm, 5.0f);
    EXPECT_EQ(o->transform.translation_mm.z, 3.0f);
    EXPECT_EQ(o->color.r, 1.0f);

    // Unknown keys are ignored at every level; all the array forms read like objects.
    auto nested = project::deserialize_object(parsed(
        R"({"color":[1,1,1,1],"id":4,"is_hole":true,"name":"b","x":null,)"
        R"("primitive":{"Mesh":{"zz":1,"mesh":{"q":[],"vertices":[[0,0,0],[1,0,0],[0,1,0],[0,0,1]],)"
        R"("indices":[0,2,1,0,1,3,0,3,2,1,2,3]}}},)"
        R"("transform":{"scale":[1,1,1],"rotation":[0,0,0,1],"translation_mm":[0,0,0],"skew":5}})"));
    ASSERT_TRUE(nested.ok()) << nested.error().text;
    EXPECT_EQ((*nested->primitive.mesh())->vertices.size(), 4u);
    // Arrays at two levels: the outermost holds the one field of Mesh, the next holds vertices
    // then indices. The result is one vertex and the triangle 0, 0, 0, which is degenerate and
    // still read.
    auto mesh_array = project::deserialize_object(parsed(
        R"({"color":[1,1,1,1],"id":4,"is_hole":true,"name":"b","primitive":{"Mesh":[[[[0,0,0]],[0,0,0]]]},)"
        R"("transform":[[0,0,0],[0,0,0,1],[1,1,1]]})"));
    ASSERT_TRUE(mesh_array.ok()) << mesh_array.error().text;
    // The outer array lists the fields and the inner one is size_mm, so the doubled brackets are
    // needed: [[1,2,3]] gives y = 2.
    auto sized = project::deserialize_object(parsed(
        R"({"color":[1,1,1,1],"id":4,"is_hole":false,"name":"c","primitive":{"Pyramid":[[1,2,3]]},)"
        R"("transform":[[0,0,0],[0,0,0,1],[1,1,1]]})"));
    ASSERT_TRUE(sized.ok());
    EXPECT_EQ(std::get<vx::Pyramid>(sized->primitive.shape).size_mm.y, 2.0f);

    // Out-of-range floats are not a reading error: they fail validation later.
    auto huge = project::deserialize_object(parsed(
        R"({"color":[1,1,1,1],"id":4,"is_hole":false,"name":"c","primitive":{"Sphere":{"radius_mm":1e39}},)"
        R"("transform":[[0,0,0],[0,0,0,1],[1,1,1]]})"));
    ASSERT_TRUE(huge.ok());
    // The largest finite float is about 3.4e38, so narrowing 1e39 gives infinity.
    EXPECT_EQ(std::get<vx::Sphere>(huge->primitive.shape).radius_mm, std::numeric_limits<float>::infinity());
}

TEST(ObjectForm, ReaderRefusesShapesOutsideTheRules) {
    // head, sphere and transform are valid fragments that join into an acceptable object. Cases
    // swap in a spoilt part, so a refusal points at that part.
    const std::string head = R"({"color":[1,1,1,1],"id":3,"is_hole":false,"name":"a",)";
    const std::string sphere = R"("primitive":{"Sphere":{"radius_mm":5}})";
    const std::string transform = R"("transform":[[0,0,0],[0,0,0,1],[1,1,1]])";
    struct Case {
        const char* name;
        std::string text;
    };
    // Ids must be unsigned integers that fit 64 bits: 1.0 is refused despite its whole value, and
    // 18446744073709551616 is one past the top. Shape names are case-sensitive, and exactly one
    // shape may be present.
    const Case cases[] = {
        {"missing key", R"({"color":[1,1,1,1],"id":3,"is_hole":false,)" + sphere + "," + transform + "}"},
        {"both Cube and Sphere",
         head + R"("primitive":{"Sphere":{"radius_mm":5},"Cube":{"size_mm":[1,1,1]}},)" + transform + "}"},
        {"empty primitive", head + R"("primitive":{},)" + transform + "}"},
        {"variant as a bare string", head + R"("primitive":"Cube",)" + transform + "}"},
        {"variant name in lower case", head + R"("primitive":{"sphere":{"radius_mm":5}},)" + transform + "}"},
        {"variant missing its field", head + R"("primitive":{"Sphere":{}},)" + transform + "}"},
        {"variant array too long", head + R"("primitive":{"Cylinder":[1,2,3]},)" + transform + "}"},
        {"variant array too short", head + R"("primitive":{"Torus":[3]},)" + transform + "}"},
        {"radius as a string", head + R"("primitive":{"Sphere":{"radius_mm":"5"}},)" + transform + "}"},
        {"radius as null", head + R"("primitive":{"Sphere":{"radius_mm":null}},)" + transform + "}"},
        {"size with 2 numbers", head + R"("primitive":{"Cube":{"size_mm":[1,1]}},)" + transform + "}"},
        {"size as an object", head + R"("primitive":{"Cube":{"size_mm":{"x":1,"y":1,"z":1}}},)" + transform + "}"},
        {"transform with two arrays", head + sphere + R"(,"transform":[[0,0,0],[0,0,0,1]]})"},
        {"rotation with 3 numbers", head + sphere + R"(,"transform":[[0,0,0],[0,0,0],[1,1,1]]})"},
        {"scale with 4 numbers", head + sphere + R"(,"transform":[[0,0,0],[0,0,0,1],[1,1,1,1]]})"},
        {"colour with 3 numbers", R"({"color":[1,1,1],"id":3,"is_hole":false,"name":"a",)" + sphere + "," +
                                      transform + "}"},
        {"is_hole as 0", R"({"color":[1,1,1,1],"id":3,"is_hole":0,"name":"a",)" + sphere + "," + transform + "}"},
        {"name as a number", R"({"color":[1,1,1,1],"id":3,"is_hole":false,"name":5,)" + sphere + "," + transform +
                                 "}"},
        {"id as 1.0", R"({"color":[1,1,1,1],"id":1.0,"is_hole":false,"name":"a",)" + sphere + "," + transform + "}"},
        {"id as -1", R"({"color":[1,1,1,1],"id":-1,"is_hole":false,"name":"a",)" + sphere + "," + transform + "}"},
        {"id as a string", R"({"color":[1,1,1,1],"id":"1","is_hole":false,"name":"a",)" + sphere + "," + transform +
                               "}"},
        {"id beyond 64 bits", R"({"color":[1,1,1,1],"id":18446744073709551616,"is_hole":false,"name":"a",)" +
                                  sphere + "," + transform + "}"},
        {"index -1", head + R"("primitive":{"Mesh":{"mesh":{"vertices":[],"indices":[-1]}}},)" + transform + "}"},
        {"index 1.5", head + R"("primitive":{"Mesh":{"mesh":{"vertices":[],"indices":[1.5]}}},)" + transform + "}"},
        {"vertex with 4 numbers",
         head + R"("primitive":{"Mesh":{"mesh":{"vertices":[[1,2,3,4]],"indices":[]}}},)" + transform + "}"},
        {"object as an array", "[[1,1,1,1],3,false,\"a\"]"},
    };
    for (const Case& c : cases) {
        // parsed() also expects valid JSON, so the refusal has to come from the rules for objects
        // and not from the syntax.
        EXPECT_FALSE(project::deserialize_object(parsed(c.text)).ok()) << c.name;
    }
    // A key given twice never gets past the reader of the text.
    EXPECT_FALSE(vx::json::parse(head + R"("name":"b",)" + sphere + "," + transform + "}").ok());
}

TEST(CompactMesh, WritesTheDocumentedText) {
    // Here 0.6f is written as 0.6, a short decimal that reads back to the same float, unlike the
    // object form's widened digits. The other values cover exponent notation, the sign of -0.0 and
    // the largest 32-bit index.
    vx::Mesh m{{{0.5f, 0, 1}, {0.6f, 100, 1e6f}, {-0.0f, 1.5e-7f, -3}}, {0, 1, 2, 4294967295u}};
    // Starting from a filled string shows that serialize_mesh appends and leaves what was there.
    std::string out = "prefix:";
    ASSERT_TRUE(project::serialize_mesh(m, out).ok());
    EXPECT_EQ(out, R"(prefix:{"vertices":[[0.5,0.0,1.0],[0.6,100.0,1000000.0],[-0.0,1.5e-07,-3.0]],)"
                   R"("indices":[0,1,2,4294967295]})");
    std::string empty;
    ASSERT_TRUE(project::serialize_mesh(vx::Mesh{}, empty).ok());
    EXPECT_EQ(empty, R"({"vertices":[],"indices":[]})");
}

TEST(CompactMesh, RoundTripsEveryValueExactly) {
    vx::Mesh m;
    for (int i = 0; i < 5000; ++i) {
        // a runs from -250 to about 249.9 in steps of 0.1, values that are rarely exact in binary.
        const float a = static_cast<float>(i) * 0.1f - 250.0f;
        m.vertices.push_back({a, a * 1.000001f + 1e-3f, 1.0f / (static_cast<float>(i) + 1.0f)});
        // 7919 shares no factor with 5000, so the 5000 indices are a permutation: 0, 2919, 838 and
        // so on. The largest product, 7919 * 4999 = 39587081, fits an int.
        m.indices.push_back(static_cast<std::uint32_t>(i * 7919) % 5000);
    }
    std::string text;
    ASSERT_TRUE(project::serialize_mesh(m, text).ok());
    auto back = project::deserialize_mesh(text);
    ASSERT_TRUE(back.ok()) << back.error().text;
    EXPECT_EQ(back->vertices, m.vertices);
    EXPECT_EQ(back->indices, m.indices);
    // The value form keeps them as well.
    Value value = project::mesh_value(m);
    vx::Object o;
    o.id = 1;
    o.name = "m";
    o.primitive = vx::MeshPrimitive{std::make_shared<const vx::Mesh>(m)};
    auto form = project::serialize_object(o);
    ASSERT_TRUE(form.ok());
    EXPECT_EQ((*form)["primitive"]["Mesh"]["mesh"], value);
    auto obj = project::deserialize_object(parsed(*vx::json::dump(*form, Style::Compact)));
    ASSERT_TRUE(obj.ok());
    EXPECT_EQ(**obj->primitive.mesh(), m);
}

TEST(CompactMesh, ReaderRules) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    };
    // A repeated key is refused even inside an ignored value, and ignored nesting has a depth
    // limit. An index must be written as an integer, so 1e0 fails though it equals 1. The NUL case
    // gives its length, 28 characters plus the NUL, because a plain C string would end before it.
    const Case cases[] = {
        {"plain", R"({"vertices":[[1,2,3]],"indices":[0]})", true},
        {"keys in the other order", R"({"indices":[0],"vertices":[[1,2,3]]})", true},
        {"followed by white space", "{\"vertices\":[[1,2,3]],\"indices\":[0]}\r\n\t ", true},
        {"array form", "[[[1,2,3]],[0]]", true},
        {"unknown keys with nested values", R"({"a":{"b":[{"c":1}],"d":"x"},"vertices":[],"z":[[]],"indices":[]})",
         true},
        {"negative zero index", R"({"vertices":[],"indices":[-0]})", true},
        {"largest index", R"({"vertices":[],"indices":[4294967295]})", true},
        {"followed by a second document", R"({"vertices":[],"indices":[]}{"vertices":[],"indices":[]})", false},
        {"followed by a NUL", std::string("{\"vertices\":[],\"indices\":[]}\0", 29), false},
        {"followed by other bytes", R"({"vertices":[],"indices":[]}x)", false},
        {"missing indices", R"({"vertices":[]})", false},
        {"missing vertices", R"({"indices":[]})", false},
        {"repeated key", R"({"vertices":[],"indices":[],"vertices":[]})", false},
        {"repeated key in an ignored object", R"({"vertices":[],"indices":[],"x":{"a":1,"a":2}})", false},
        {"array form too short", "[[]]", false},
        {"array form too long", "[[],[],[]]", false},
        {"vertex with 4 numbers", R"({"vertices":[[1,2,3,4]],"indices":[]})", false},
        {"vertex with 2 numbers", R"({"vertices":[[1,2]],"indices":[]})", false},
        {"vertex as an object", R"({"vertices":[{"x":1,"y":2,"z":3}],"indices":[]})", false},
        {"coordinate as a string", R"({"vertices":[["1",2,3]],"indices":[]})", false},
        {"coordinate as null", R"({"vertices":[[null,2,3]],"indices":[]})", false},
        {"index -1", R"({"vertices":[],"indices":[-1]})", false},
        {"index 1.5", R"({"vertices":[],"indices":[1.5]})", false},
        {"index 1e0", R"({"vertices":[],"indices":[1e0]})", false},
        {"index above 32 bits", R"({"vertices":[],"indices":[4294967296]})", false},
        {"index as an array", R"({"vertices":[],"indices":[[0]]})", false},
        {"vertices as an object", R"({"vertices":{},"indices":[]})", false},
        {"indices as a number", R"({"vertices":[],"indices":5})", false},
        {"a bare number", "5", false},
        {"empty text", "", false},
        {"deep nesting in an ignored key", R"({"vertices":[],"indices":[],"x":)" + std::string(100, '[') +
                                               std::string(100, ']') + "}",
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(project::deserialize_mesh(c.text).ok(), c.ok) << c.name;
    }
    // Index 7 is read although the text has a single vertex, so this reader does not check indices
    // against the vertex count.
    auto m = project::deserialize_mesh(R"({"vertices":[[1,-2,3e2]],"indices":[7]})");
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(m->vertices[0], glm::vec3(1.0f, -2.0f, 300.0f));
    EXPECT_EQ(m->indices[0], 7u);
    auto inf = project::deserialize_mesh(R"({"vertices":[[1e39,0,0]],"indices":[]})");
    ASSERT_TRUE(inf.ok());
    EXPECT_EQ(inf->vertices[0].x, std::numeric_limits<float>::infinity());
}

TEST(CompactMesh, ShortcutAndGeneralReaderAgreeBitForBit) {
    // The list mixes the writer's own layout with spellings that number parsers easily disagree
    // on: leading zeros, a bare dot, a plus sign, hexadecimal, nan, trailing commas, and values
    // too large or too small for a double.
    const std::string cases[] = {
        R"({"vertices":[[0.5,0.0,1.0],[-0.0,-0,0]],"indices":[0,1,2]})",
        R"({"vertices":[[1E5,1e+5,-1e-5]],"indices":[]})",
        R"({"vertices":[[123456789012345678901234567890,-9223372036854775809,18446744073709551615]],"indices":[]})",
        R"({"vertices":[[1e39,-1e39,1e-400]],"indices":[4294967295]})",
        R"({"vertices":[[1e400,0,0]],"indices":[]})",
        R"({"vertices":[[0.1,0.2,0.30000000000000004]],"indices":[0]}   )",
        R"({"vertices":[[01,0,0]],"indices":[]})",
        R"({"vertices":[[1.,0,0]],"indices":[]})",
        R"({"vertices":[[.5,0,0]],"indices":[]})",
        R"({"vertices":[[+1,0,0]],"indices":[]})",
        R"({"vertices":[[1,0,0],],"indices":[]})",
        R"({"vertices":[[1,0,0]],"indices":[-0]})",
        R"({"vertices":[[1,0,0]],"indices":[00]})",
        R"({"vertices":[[1,0,0]],"indices":[4294967296]})",
        R"({"vertices":[[1,0,0]],"indices":[1,]})",
        R"({"vertices":[],"indices":[]}x)",
        R"({"vertices":[],"indices":[])",
        R"({"vertices":[[Infinity,0,0]],"indices":[]})",
        R"({"vertices":[[nan,0,0]],"indices":[]})",
        R"({"vertices":[[0x10,0,0]],"indices":[]})",
    };
    for (const std::string& c : cases) {
        auto fast = project::deserialize_mesh(c);
        auto general = project::detail::read_mesh_general(c);
        // The test does not say which texts are valid, just that both readers give the same
        // verdict. ASSERT guards the dereferences that follow.
        ASSERT_EQ(fast.ok(), general.ok()) << c;
        if (!fast.ok()) continue;
        // Equal counts have to be settled first, because memcmp reads the length of fast from both
        // arrays.
        ASSERT_EQ(fast->vertices.size(), general->vertices.size()) << c;
        // Bytes are compared because == treats 0.0 and -0.0 as equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(fast->vertices.data(), general->vertices.data(),
                              fast->vertices.size() * sizeof(glm::vec3)),
                  0)
            << c;
        EXPECT_EQ(fast->indices, general->indices) << c;
    }
    // Integer "-0" is the integer zero (positive); the decimal -0.0 keeps its sign.
    auto m = project::deserialize_mesh(R"({"vertices":[[-0,-0.0,0]],"indices":[]})");
    ASSERT_TRUE(m.ok());
    EXPECT_FALSE(std::signbit(m->vertices[0].x));
    EXPECT_TRUE(std::signbit(m->vertices[0].y));
}

}  // namespace
