/*
 * Checks the rules that decide whether scene data is accepted and how it is compared and looked
 * up: names, colours, transforms, object equality and loading a list with from_objects. Most tests
 * are tables of values at either side of a limit, with the valid and invalid neighbours next to
 * each other. When several things are wrong at once, the order of the checks decides which error
 * is reported, so two tests pin that order. The transform matrix is checked by moving known points
 * through it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "fixtures.hpp"

using namespace vx;
using namespace vx::testing;

namespace {

// Stores the four numbers as given, without normalising, so that tests can pass quaternions of a
// wrong length.
Transform with_rotation(float x, float y, float z, float w) {
    Transform t;
    t.rotation = {x, y, z, w};
    return t;
}

Transform with_scale(float x, float y, float z) {
    Transform t;
    t.scale = {x, y, z};
    return t;
}

// The fourth component of 1 makes the translation count. It is dropped from the result without
// dividing by it, which is right only for matrices whose last row is 0, 0, 0, 1.
glm::vec3 apply_matrix(const glm::mat4& m, glm::vec3 p) {
    const glm::vec4 r = m * glm::vec4(p, 1);
    return {r.x, r.y, r.z};
}

}  // namespace

TEST(Names, Rules) {
    struct Case {
        const char* what;
        std::string name;
        bool valid;
    };
    // The length limit counts characters, not bytes, and includes blanks: 100 two-byte letters
    // pass, but 100 letters and a space make 101 and fail. A name of blanks only fails, including
    // the Unicode spaces listed. In the last row, three two-byte letters take 6 bytes; keeping 5
    // cuts the third in half, which is invalid UTF-8.
    const Case cases[] = {
        {"empty", "", false},
        {"three spaces", "   ", false},
        {"tabs and line breaks", "\t\n\r", false},
        {"no-break and ideographic spaces", "\xC2\xA0\xE3\x80\x80", false},
        {"word with blanks around", "  word  ", true},
        {"one letter", "Ж", true},
        {"zero-width space is a character", "\xE2\x80\x8B", true},
        {"100 Cyrillic letters (200 bytes)", repeat("Ы", 100), true},
        {"101 Cyrillic letters", repeat("Ы", 101), false},
        {"100 letters and a trailing space", repeat("Ы", 100) + " ", false},
        {"100 letters, blanks inside the count", " " + repeat("Ы", 98) + " ", true},
        {"100 four-byte characters", repeat("\xF0\x9F\x98\x80", 100), true},
        {"101 four-byte characters", repeat("\xF0\x9F\x98\x80", 101), false},
        {"invalid UTF-8", "Куб\xFF", false},
        {"Cyrillic cut by bytes", std::string("Куб").substr(0, 5), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_name(c.name), c.valid) << c.what;
        // The other arguments are valid, so a failure can come only from the name, and both
        // functions must agree.
        const auto r = validate_data(c.name, Cube{}, {}, {1, 1, 1, 1});
        EXPECT_EQ(r.ok(), c.valid) << c.what;
        if (!r.ok()) {
            EXPECT_EQ(r.error(), SceneError::InvalidName) << c.what;
        }
    }
}

TEST(Colors, Rules) {
    EXPECT_TRUE(valid_color({0, 0, 0, 0}));
    EXPECT_TRUE(valid_color({1, 1, 1, 1}));
    // -0 equals 0 in float comparison, so it lies inside the range.
    EXPECT_TRUE(valid_color({-0.0f, 0.5f, 1, 1}));
    EXPECT_FALSE(valid_color({std::nanf(""), 0, 0, 1}));
    // The nearest float to this literal is the first one above 1, so the upper limit has no
    // tolerance. The next line does the same for the lower limit with a tiny negative value.
    EXPECT_FALSE(valid_color({0, 0, 0, 1.0000001f}));
    EXPECT_FALSE(valid_color({0, -1e-30f, 0, 1}));
    EXPECT_FALSE(valid_color({0, 0, INFINITY, 1}));
}

// Starts with four bad arguments and repairs one per line from the left. Each line reports the
// first one still bad, which gives the order name, size, transform, colour.
TEST(ValidateData, FirstFailureInOrder) {
    const Color bad_color{2, 0, 0, 1};
    EXPECT_EQ(validate_data("", Sphere{0}, bad_transform(), bad_color).error(), SceneError::InvalidName);
    EXPECT_EQ(validate_data("x", Sphere{0}, bad_transform(), bad_color).error(), SceneError::InvalidSize);
    EXPECT_EQ(validate_data("x", Sphere{1}, bad_transform(), bad_color).error(), SceneError::InvalidTransform);
    EXPECT_EQ(validate_data("x", Sphere{1}, {}, bad_color).error(), SceneError::InvalidColor);
    EXPECT_TRUE(validate_data("x", Sphere{1}, {}, {0, 0, 0, 0}).ok());
}

TEST(TransformIsValid, Table) {
    // The smallest positive float. It passes as a scale because the rule is "greater than 0", with
    // no minimum.
    const float sub = std::numeric_limits<float>::denorm_min();
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        Transform t;
        bool valid;
    };
    auto translated = [](float x, float y, float z) { return at(x, y, z); };
    // Near 1,000,000 floats are 0.0625 apart, so 1,000,000.1 is stored as 1,000,000.125 and really
    // lies over the limit. The squared length of a quaternion may differ from 1 by about 0.001:
    // 1.0009 and 0.9991 pass, 1.0011 and 0.9989 do not. A scale of -0 fails because it is not
    // greater than 0.
    const Case cases[] = {
        {"identity", Transform{}, true},
        {"translation 1,000,000", translated(1'000'000, -1'000'000, 0), true},
        {"translation 1,000,000.1", translated(0, 1'000'000.1f, 0), false},
        {"translation -1,000,000.1", translated(0, 0, -1'000'000.1f), false},
        {"translation NaN", translated(nan, 0, 0), false},
        {"translation inf", translated(0, 0, INFINITY), false},
        {"rotation NaN", with_rotation(0, nan, 0, 1), false},
        {"rotation inf", with_rotation(0, 0, 0, INFINITY), false},
        {"zero quaternion", with_rotation(0, 0, 0, 0), false},
        {"quarter turn about Y", with_rotation(0, std::sqrt(0.5f), 0, std::sqrt(0.5f)), true},
        {"squared length 1.0009", with_rotation(0, 0, 0, std::sqrt(1.0009f)), true},
        {"squared length 0.9991", with_rotation(0, 0, std::sqrt(0.9991f), 0), true},
        {"squared length 1.0011", with_rotation(std::sqrt(1.0011f), 0, 0, 0), false},
        {"squared length 0.9989", with_rotation(0, std::sqrt(0.9989f), 0, 0), false},
        // Near the limit the grouping (x² + z²) + (y² + w²) decides; a left-to-right sum answers the opposite.
        {"grouped sum just inside", with_rotation(-0x1.37614ep-1f, -0x1.cf48dap-2f, -0x1.ec82a2p-3f, 0x1.36da8cp-1f),
         true},
        {"grouped sum just outside", with_rotation(-0x1.2bb226p-2f, -0x1.5a4554p-1f, 0x1.5779ecp-1f, 0x1.6c2ebcp-4f),
         false},
        {"scale 1000", with_scale(1000, 1, 1000), true},
        {"scale 1000.5", with_scale(1, 1000.5f, 1), false},
        {"scale 0", with_scale(1, 1, 0), false},
        {"scale -0", with_scale(-0.0f, 1, 1), false},
        {"scale negative", with_scale(1, -1, 1), false},
        {"scale subnormal", with_scale(sub, 1, 1), true},
        {"scale NaN", with_scale(1, nan, 1), false},
        {"scale inf", with_scale(INFINITY, 1, 1), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.t.is_valid(), c.valid) << c.what;
}

TEST(TransformMatrix, ScaleThenRotationThenTranslation) {
    Transform identity;
    // Exact comparison: the default transform must give the identity without rounding errors.
    EXPECT_EQ(identity.matrix(), glm::mat4(1.0f));

    // A quarter turn about +Z (x, y, z, w order) takes +X to +Y.
    const float h = std::sqrt(0.5f);
    Transform t = with_rotation(0, 0, h, h);
    t.scale = {2, 3, 4};
    t.translation_mm = {10, 20, 30};
    const glm::mat4 m = t.matrix();
    // (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to (10, 22, 30). Turning
    // before scaling would stretch by the y factor instead and give y = 23.
    const glm::vec3 px = apply_matrix(m, {1, 0, 0});
    EXPECT_NEAR(px.x, 10, 1e-5);
    EXPECT_NEAR(px.y, 22, 1e-5);
    EXPECT_NEAR(px.z, 30, 1e-5);
    // (0, 1, 0) becomes (0, 3, 0), turns to (-3, 0, 0) and ends at x = 10 - 3 = 7.
    const glm::vec3 py = apply_matrix(m, {0, 1, 0});
    EXPECT_NEAR(py.x, 7, 1e-5);
    EXPECT_NEAR(py.y, 20, 1e-5);
    const glm::vec3 pz = apply_matrix(m, {0, 0, 1});
    EXPECT_NEAR(pz.z, 34, 1e-5);
    // glm indexes columns first, so m[3] is the translation column, and the three checks below it
    // read the bottom row.
    EXPECT_EQ(m[3], glm::vec4(10, 20, 30, 1));
    EXPECT_EQ(m[0][3], 0.0f);
    EXPECT_EQ(m[1][3], 0.0f);
    EXPECT_EQ(m[2][3], 0.0f);

    // A quarter turn about +Y takes +X to -Z and +Z to +X.
    const glm::mat4 ry = with_rotation(0, h, 0, h).matrix();
    const glm::vec3 qx = apply_matrix(ry, {1, 0, 0});
    EXPECT_NEAR(qx.z, -1, 1e-6);
    EXPECT_NEAR(qx.x, 0, 1e-6);
    EXPECT_NEAR(apply_matrix(ry, {0, 0, 1}).x, 1, 1e-6);

    // A half turn about +X (w = 0): y and z flip.
    const glm::mat4 rx = with_rotation(1, 0, 0, 0).matrix();
    const glm::vec3 r = apply_matrix(rx, {1, 2, 3});
    // Exact comparison is possible since the quaternion holds only 0 and 1, so the arithmetic
    // involves no rounding.
    EXPECT_EQ(r, glm::vec3(1, -2, -3));
}

TEST(ObjectEquality, AllSixFields) {
    const Object base = object(1, "A", Sphere{5}, false, {0, 0.5f, 1, 1});
    EXPECT_TRUE(base == base);
    Object o = base;
    o.color.r = -0.0f;
    o.transform.translation_mm.y = -0.0f;
    EXPECT_TRUE(o == base) << "0 equals -0";
    // Each entry alters a single field. Equality is by stored value, not by meaning: w = -1
    // describes the same rotation as w = 1, yet the objects count as different. The cylinder entry
    // changes the kind of primitive and not just its size.
    const std::function<void(Object&)> changes[] = {
        [](Object& x) { x.id = 2; },
        [](Object& x) { x.name = "A "; },
        [](Object& x) { x.primitive = Sphere{5.0001f}; },
        [](Object& x) { x.primitive = Cylinder{5, 5}; },
        [](Object& x) { x.transform.rotation.w = -1; },
        [](Object& x) { x.transform.scale.z = 2; },
        [](Object& x) { x.color.a = 0.5f; },
        [](Object& x) { x.is_hole = true; },
        [](Object& x) { x.color.g = std::nanf(""); },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // A new copy per entry, so an earlier change cannot be the cause of a later inequality.
        Object changed = base;
        changes[i](changed);
        EXPECT_FALSE(changed == base) << i;
    }
    Object with_nan = base;
    with_nan.transform.scale.x = std::nanf("");
    // Comparing an object with itself must still look at the fields; a shortcut for equal
    // addresses would answer true here.
    EXPECT_FALSE(with_nan == with_nan) << "NaN equals nothing";
}

TEST(FromObjects, IdsAndNextId) {
    auto s = Scene::from_objects({object(5, "five"), object(3, "three")});
    ASSERT_TRUE(s.ok());
    // The next id is one past the largest, 5 + 1, and not one past the last in the list, which
    // would be 4 and later collide with 5.
    EXPECT_EQ(s->next_id(), 6u);
    ASSERT_EQ(s->objects().size(), 2u);
    EXPECT_EQ(s->objects()[0].id, 5u);
    EXPECT_EQ(s->objects()[1].id, 3u);
    EXPECT_TRUE(s->undo_stack().empty());
    EXPECT_TRUE(s->redo_stack().empty());
    EXPECT_FALSE(s->gesture().has_value());
    EXPECT_EQ(s->apply(cmd::AddObject{"new", Cube{}, {}, {1, 1, 1, 1}, false}).value(), std::optional<ObjectId>(6));

    // An empty list is accepted and starts counting at 1, the same as a default scene.
    auto empty = Scene::from_objects({});
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->next_id(), 1u);
    EXPECT_EQ(Scene().next_id(), 1u);

    // The highest id that can be loaded. The scene is valid, but its counter is already at the
    // limit.
    auto near_end = Scene::from_objects({object(kMaxObjectId - 1, "x")});
    ASSERT_TRUE(near_end.ok());
    EXPECT_EQ(near_end->next_id(), kMaxObjectId);
}

TEST(FromObjects, FirstBadObjectInOrder) {
    struct Case {
        const char* what;
        ObjectList objects;
        SceneError expected;
    };
    // Objects are checked one after another, and within one object the order is: id 0 or repeated,
    // then the data, then the largest id. Two objects with id 4 show it: if the first has a blank
    // name the answer is InvalidName, and if the second has it the answer is InvalidId.
    const Case cases[] = {
        {"id 0", {object(1, "a"), object(0, "b")}, SceneError::InvalidId},
        {"repeated id", {object(4, "a"), object(2, "b"), object(4, "c")}, SceneError::InvalidId},
        {"largest id", {object(kMaxObjectId, "a")}, SceneError::IdsExhausted},
        {"bad name with an id seen before", {object(4, "a"), object(4, "  ")}, SceneError::InvalidId},
        {"bad name before a repeated id", {object(4, " "), object(4, "b")}, SceneError::InvalidName},
        {"id 0 with a bad name", {object(0, "")}, SceneError::InvalidId},
        {"bad data before the largest id", {object(kMaxObjectId, "x", Sphere{-1})}, SceneError::InvalidSize},
        {"largest id before a later bad object", {object(kMaxObjectId, "x"), object(0, "")}, SceneError::IdsExhausted},
        {"bad transform", {object(1, "x"), [] {
                               // The object builder takes no transform, so a function called on
                               // the spot sets it afterwards.
                               Object o = object(2, "y");
                               o.transform = bad_transform();
                               return o;
                           }()},
         SceneError::InvalidTransform},
        {"bad colour", {object(1, "x", Cube{}, false, {0, 0, 0, -1})}, SceneError::InvalidColor},
    };
    for (const auto& c : cases) {
        const auto r = Scene::from_objects(c.objects);
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.expected) << c.what;
    }
}

TEST(SceneGet, FindsById) {
    const Scene s = abc();
    ASSERT_NE(s.get(2), nullptr);
    EXPECT_EQ(s.get(2)->name, "B");
    // Absent ids give null, not an error. No loaded object can have id 0, and 4 is the next id,
    // not yet used.
    EXPECT_EQ(s.get(0), nullptr);
    EXPECT_EQ(s.get(4), nullptr);
}
