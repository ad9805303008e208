// The selection model, the properties the window shows of it, the numeric fields and the view handlers,
// all against a window interface without a window.
#include <gtest/gtest.h>

#include <cmath>

#include "app_fixture.hpp"
#include "main/wiring.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

// The base fixture is constructed first, so app and state exist when the handlers are connected.
// After that each app.invoke_ call in these tests runs the real handler on the fixture's scene,
// selection and camera.
struct Selection : HandlerFixture {
    Selection() { install_object_handlers(app, state); }
};

// Triangulates a cube of the given size and wraps the result as a mesh primitive, so the tests get
// a mesh whose extents are known in advance: {20, 10, 40} must read back as 20.0, 10.0 and 40.0.
Primitive mesh_box(glm::vec3 size) {
    return Primitive(MeshPrimitive{geometry::mesh_for(Primitive(Cube{size}))});
}

// Order matters to the callers: three positions, three rotations, three sizes. They compare the
// list as a whole, and mid(6) picks out the sizes.
QStringList fields(const AppWindow& a) {
    return {a.get_position_x(), a.get_position_y(), a.get_position_z(), a.get_rotation_x(), a.get_rotation_y(),
            a.get_rotation_z(), a.get_size_x(),     a.get_size_y(),     a.get_size_z()};
}

// Needs unit quaternions, whose dot product is the cosine of half the angle between the two
// rotations. The result is 0 for equal rotations and grows with the square of a small angle, so
// the limit of 1e-6 used below lets through about 0.16 degrees. The products are taken in double,
// so that float rounding does not eat into that limit.
double quat_distance(const Quat& a, const Quat& b) {
    // q and -q are the same rotation.
    const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    return 1.0 - std::fabs(dot);
}

}  // namespace

TEST(ParseObjectId, AcceptsPlusAndDigitsOfAnExistingObjectOnly) {
    Scene scene;
    const ObjectId a = add_object(scene, "A");
    const ObjectId b = add_object(scene, "B");
    // The table below spells these ids out as text, so the test stops here if a fresh scene does
    // not number its objects from 1.
    ASSERT_EQ(a, 1u);
    ASSERT_EQ(b, 2u);
    struct Case {
        const char* text;
        std::optional<ObjectId> id;
    };
    // Besides the spelling, the id has to be in the scene: "3" and "0" are well-formed digits and
    // still give nothing, because only 1 and 2 exist.
    const Case cases[] = {
        {"1", 1},          {"+2", 2},           {"002", 2},          {"", std::nullopt},
        {"+", std::nullopt}, {"-", std::nullopt}, {"-1", std::nullopt}, {"++1", std::nullopt},
        {"3", std::nullopt}, {"0", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"1.0", std::nullopt}, {"0x1", std::nullopt}, {"١", std::nullopt},  // Arabic-Indic one
        {"18446744073709551615", std::nullopt},  // fits, names nothing
        {"18446744073709551617", std::nullopt},  // 2^64 + 1 would wrap to 1
        {"99999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases) {
        // Both overloads must agree on each text. The Arabic-Indic digit reaches the first as two
        // UTF-8 bytes and the second as a single character that Unicode counts as a digit, so a
        // general "is it a digit" test would accept it there.
        EXPECT_EQ(parse_object_id(scene, std::string_view(c.text)), c.id) << c.text;
        EXPECT_EQ(parse_object_id(scene, QString::fromUtf8(c.text)), c.id) << c.text;
    }
}

TEST_F(Selection, AdditiveClicksToggleAndTheLastEntryIsPrimary) {
    const ObjectId a = add_object(scene(), "A"), b = add_object(scene(), "B"), c = add_object(scene(), "C");
    app.invoke_select_object(id_text(a), true);
    app.invoke_select_object(id_text(b), true);
    app.invoke_select_object(id_text(c), true);
    EXPECT_EQ(group_ids(app), QStringList({"1", "2", "3"}));
    // A second additive click takes the entry out. Removing one from the middle leaves the order
    // of the others and the primary alone; removing the last one, as the click on c does next,
    // passes the primary on to the entry before it.
    app.invoke_select_object(id_text(b), true);
    EXPECT_EQ(group_ids(app), QStringList({"1", "3"}));
    EXPECT_EQ(selected(), c);
    app.invoke_select_object(id_text(c), true);
    EXPECT_EQ(group_ids(app), QStringList({"1"}));
    EXPECT_EQ(selected(), a);
    EXPECT_EQ(app.get_selection_text(), "A · ID 1");

    // An id that names nothing leaves an additive selection as it is.
    app.invoke_select_object("77", true);
    EXPECT_EQ(group_ids(app), QStringList({"1"}));
    app.invoke_select_object(id_text(a), true);
    EXPECT_TRUE(group_ids(app).isEmpty());
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_TRUE(*state.scene_changed);
}

// Unlike the additive click on "77" above, which is ignored, a plain click replaces the selection,
// so a click on an id that no longer exists leaves nothing selected.
TEST_F(Selection, PlainClickOnAGoneObjectClearsTheSelection) {
    const ObjectId a = add_object(scene(), "A");
    add_object(scene(), "B");
    app.invoke_select_object(id_text(a), false);
    EXPECT_EQ(selected(), a);
    EXPECT_EQ(group_ids(app), QStringList({"1"}));
    // Deleted in the scene directly, not through a window handler, so that the click below arrives
    // with an id that was valid when the object was selected.
    ASSERT_TRUE(scene().apply(cmd::DeleteObject{a}).ok());
    app.invoke_select_object(id_text(a), false);
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_TRUE(group_ids(app).isEmpty());
    EXPECT_EQ(app.get_selection_text(), "Ничего не выбрано");
}

TEST_F(Selection, UnreadableAndDuplicateGroupEntriesAreReadAsTheyStand) {
    const ObjectId a = add_object(scene(), "A"), b = add_object(scene(), "B");
    add_object(scene(), "C");
    // Written straight into the property, past the click handler. "junk" is no number, 9 names
    // nothing and 2 comes twice, which leaves objects 1 and 2. They come back in scene order
    // although "2" stands first.
    app.set_group_ids({"2", "junk", "9", "1", "2"});
    const auto objects = selected_objects(app, scene());
    ASSERT_EQ(objects.size(), 2u);  // scene order, each once
    EXPECT_EQ(objects[0].id, a);
    EXPECT_EQ(objects[1].id, b);
}

TEST_F(Selection, CombineFlagsFollowTheSelectionAndHoles) {
    struct Case {
        const char* what;
        std::vector<bool> holes;  // one object per entry
        QStringList group;
        bool can_combine, can_intersect;
    };
    // Combining takes at least two objects with a body among them; with fewer than two usable ids
    // selected, the whole scene is considered. So a body and a hole can be combined with only "1"
    // selected, while two holes cannot. Intersecting looks at the selection alone and accepts no
    // hole in it. An id that is gone does not count: {"1", "9"} gives the same flags as no
    // selection.
    const Case cases[] = {
        {"empty scene", {}, {}, false, false},
        {"one body", {false}, {}, false, false},
        {"two bodies, none selected", {false, false}, {}, true, false},
        {"body and hole, one selected", {false, true}, {"1"}, true, false},
        {"two bodies selected", {false, false}, {"1", "2"}, true, true},
        {"body and hole selected", {false, true}, {"1", "2"}, true, false},
        {"two holes", {true, true}, {}, false, false},
        {"two holes selected", {true, true}, {"1", "2"}, false, false},
        {"two ids, one gone", {false, false, false}, {"1", "9"}, true, false},
        {"same id twice", {false, false}, {"1", "1"}, false, true},
    };
    for (const Case& c : cases) {
        *state.scene = Scene();
        // Each case starts from a new scene, whose ids begin at 1 again; the group texts in the
        // table depend on that.
        for (bool hole : c.holes) add_object(scene(), "O", Cube{}, 0, hole);
        app.set_group_ids(std::vector<QString>(c.group.begin(), c.group.end()));
        // The primary is passed as none in every case, so the expected flags can come only from
        // the group ids and the scene.
        refresh_selection_text(app, scene(), std::nullopt);
        EXPECT_EQ(app.get_can_combine(), c.can_combine) << c.what;
        EXPECT_EQ(app.get_can_intersect(), c.can_intersect) << c.what;
    }
}

TEST_F(Selection, RefreshWritesCaptionRowsColourAndHoleFlag) {
    const ObjectId a = add_object(scene(), "Куб 1");
    const ObjectId h = add_object(scene(), "<b>Дырка</b>", Sphere{}, 130, true);
    ASSERT_TRUE(scene().apply(cmd::SetColor{h, Color(1.f, 0.5f, 0.f, 0.3f)}).ok());
    selected() = h;
    // Both objects are in the group and h is the primary: both rows are marked selected, while
    // caption, name, colour and hole flag are those of h alone. The markup in its name must come
    // through as plain characters.
    select_objects(app, scene(), {*scene().get(a), *scene().get(h)}, h);
    EXPECT_EQ(app.get_selection_text(), "<b>Дырка</b> · ID 2");
    EXPECT_TRUE(app.get_selection_is_hole());
    EXPECT_EQ(app.get_object_name(), "<b>Дырка</b>");
    EXPECT_EQ(app.get_color_hex(), "#FF8000");  // 127.5 rounds away from zero
    // The object's alpha is 0.3, but the swatch is opaque: transparency shows neither here nor in
    // the hex text.
    EXPECT_EQ(app.get_object_color(), QColor(255, 128, 0, 255));
    const auto& rows = app.get_scene_objects()->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (SceneRow{"1", "Куб 1", false, true}));
    // The row says that the object is a hole by a suffix; the caption above carries the ID
    // instead, and the name field has neither.
    EXPECT_EQ(rows[1], (SceneRow{"2", "<b>Дырка</b> · Отверстие", true, true}));

    update_selection_text(app, scene(), std::nullopt);
    EXPECT_EQ(app.get_selection_text(), "Ничего не выбрано");
    EXPECT_FALSE(app.get_selection_is_hole());
    EXPECT_EQ(app.get_object_name(), "");
    EXPECT_EQ(app.get_color_hex(), "");
    // With nothing selected the swatch falls back to a neutral grey, while the hex field is empty
    // and does not spell that grey out.
    EXPECT_EQ(app.get_object_color(), QColor(128, 128, 128, 255));
    EXPECT_FALSE(app.get_scene_objects()->rows()[1].selected);
}

TEST(ColorHex, RoundsHalvesAwayAndClamps) {
    // 0.25 * 255 = 63.75 gives 64 (40), and 0.6 gives 153 (99). 0.9f lies just below 0.9, so
    // 229.499994 goes down to 229 (E5). Multiplied in single precision it would first round to
    // 229.5 and end up as E6, so the precision of the product matters here.
    EXPECT_EQ(color_hex(Color(0.25f, 0.6f, 0.9f, 1.f)), "#4099E5");
    EXPECT_EQ(color_hex(Color(232 / 255.f, 90 / 255.f, 89 / 255.f, 0.f)), "#E85A59");
    // Out-of-range channels stop at 00 and FF, and exactly half a step rounds up to 01.
    EXPECT_EQ(color_hex(Color(-1.f, 2.f, 0.5f / 255.f, 1.f)), "#00FF01");
    // A channel that is not a number becomes 00. It needs handling of its own, since comparisons
    // with NaN are false and converting it to an integer is undefined.
    EXPECT_EQ(color_hex(Color(NAN, 1.f, 0.f, 1.f)), "#00FF00");
}

TEST_F(Selection, NumericFieldsShowOneDecimalPerPrimitive) {
    struct Case {
        Primitive primitive;
        int kind;
        QStringList sizes;
    };
    // Round shapes store radii but show diameters: Sphere{50} reads 100.0. The torus shows its
    // outer diameter, 2 * (40 + 10) = 100, and its tube, 2 * 10 = 20. Sizes that a primitive lacks
    // are empty, not zero, and 20.25 shows as 20.3.
    const Case cases[] = {
        {Cube{{100, 20.25f, 3}}, 1, {"100.0", "20.3", "3.0"}},
        {Sphere{50}, 2, {"100.0", "", ""}},
        {Cylinder{40, 100}, 3, {"80.0", "100.0", ""}},
        {mesh_box({20, 10, 40}), 4, {"20.0", "10.0", "40.0"}},
        {Cone{12.5f, 7}, 5, {"25.0", "7.0", ""}},
        {Pyramid{{1, 2, 3}}, 6, {"1.0", "2.0", "3.0"}},
        {Torus{40, 10}, 7, {"100.0", "20.0", ""}},
    };
    for (const Case& c : cases) {
        *state.scene = Scene();
        auto add = add_command("O", c.primitive, -130.f);
        // Small enough to show as "0.0": the field hides this offset, which is why committing
        // shown text must not overwrite the exact value.
        add.transform.translation_mm.z = 0.04f;
        add.transform.rotation = rotation_from_degrees(90, 0, 0);
        const ObjectId id = *scene().apply(add).value();
        sync_numeric_fields(app, scene(), id);
        EXPECT_EQ(app.get_primitive_kind(), c.kind);
        EXPECT_EQ(fields(app), QStringList({"-130.0", "0.0", "0.0", "90.0", "0.0", "0.0"}) + c.sizes) << c.kind;
    }
    // Only a mesh's sizes include the object's scale.
    *state.scene = Scene();
    auto add = add_command("M", mesh_box({20, 10, 40}));
    // The shown size is extent times scale: 20 * 2 = 40, 10 * 0.5 = 5, 40 * 1 = 40.
    add.transform.scale = glm::vec3(2, 0.5f, 1);
    const ObjectId scaled = *scene().apply(add).value();
    sync_numeric_fields(app, scene(), scaled);
    EXPECT_EQ(fields(app).mid(6), QStringList({"40.0", "5.0", "40.0"}));

    sync_numeric_fields(app, scene(), std::nullopt);
    EXPECT_EQ(app.get_primitive_kind(), 0);
    for (const QString& f : fields(app)) EXPECT_EQ(f, "");
}

TEST(EulerAngles, RoundTripThroughTheFieldsRotation) {
    const glm::dvec3 angles[] = {
        {0, 0, 0},     {90, 0, 0},   {0, 90, 0},     {0, 0, 90},    {30, 45, 60},    {-170, 10, 120},
        {179, -89, 5}, {12, 90, 30}, {-40, -90, 75}, {0, 90, 0},    {180, 0, 180},   {45, 89.9, -45},
    };
    for (const glm::dvec3& a : angles) {
        const Quat q = rotation_from_degrees(a.x, a.y, a.z);
        const glm::dvec3 back = euler_degrees(q);
        const Quat again = rotation_from_degrees(back.x, back.y, back.z);
        // Rotations are compared here, not angles: with Y at 90 or -90 degrees X and Z turn about
        // the same axis, so many triples describe one rotation and the typed one need not come
        // back.
        EXPECT_LT(quat_distance(q, again), 1e-6) << a.x << " " << a.y << " " << a.z;
        if (std::fabs(a.y) < 89) {
            // Away from gimbal lock the angles themselves come back (up to a whole turn).
            for (int i = 0; i < 3; ++i) {
                // The remainder folds the difference into -180 to 180, so 180 coming back as -180
                // differs by -360 and counts as 0.
                const double d = std::remainder(back[i] - a[i], 360.0);
                EXPECT_NEAR(d, 0.0, 1e-3) << i << ": " << a.x << " " << a.y << " " << a.z;
            }
        }
    }
    // The product order is X, then Y, then Z about the world axes: qx * qy * qz.
    const Quat q = rotation_from_degrees(90, 90, 0);
    // With both half angles at 45 degrees each component is 0.5 in size. The sign of z tells the
    // order: qx * qy gives +0.5, qy * qx would give -0.5.
    EXPECT_NEAR(q.x, 0.5, 1e-6);
    EXPECT_NEAR(q.y, 0.5, 1e-6);
    EXPECT_NEAR(q.z, 0.5, 1e-6);
    EXPECT_NEAR(q.w, 0.5, 1e-6);
}

// numeric_command gets all its input as arguments, here with 5 as the object id, and returns
// either a command or a message for the user. It applies nothing, so no scene is needed.
TEST(NumericCommand, EveryModeAndPrimitive) {
    Transform t;
    t.translation_mm = {1, 2, 3};
    t.scale = {2, 1, 1};
    const Primitive mesh = mesh_box({20, 10, 40});
    // Gives nothing for a message and for any other command, so a comparison with a primitive
    // fails on both. The next helper does the same for transforms.
    auto primitive_of = [](const std::variant<Command, QString>& r) -> std::optional<Primitive> {
        if (const auto* c = std::get_if<Command>(&r)) {
            if (const auto* p = std::get_if<cmd::SetPrimitive>(c)) return p->primitive;
        }
        return std::nullopt;
    };
    auto transform_of = [](const std::variant<Command, QString>& r) -> std::optional<Transform> {
        if (const auto* c = std::get_if<Command>(&r)) {
            if (const auto* s = std::get_if<cmd::SetTransform>(c)) return s->transform;
        }
        return std::nullopt;
    };
    // An empty string stands for "a command came back", which is how the sphere check further down
    // tests for success.
    auto message_of = [](const std::variant<Command, QString>& r) {
        return std::holds_alternative<QString>(r) ? std::get<QString>(r) : QString();
    };

    // Move and rotate are the same for every primitive.
    for (const Primitive& p : {Primitive(Cube{}), Primitive(Sphere{}), Primitive(Torus{}), mesh}) {
        // Surrounding spaces, a decimal comma and an exponent are all readable. Only the position
        // may change; the scale in t has to survive.
        const auto moved = transform_of(numeric_command(5, p, t, 1, " 12,5 ", "-3", "1e2"));
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->translation_mm, glm::vec3(12.5f, -3, 100));
        EXPECT_EQ(moved->scale, t.scale);
        const auto turned = transform_of(numeric_command(5, p, t, 2, "90", "0", "0"));
        ASSERT_TRUE(turned);
        EXPECT_NEAR(turned->rotation.x, std::sqrt(0.5), 1e-6);
        EXPECT_NEAR(turned->rotation.w, std::sqrt(0.5), 1e-6);
        EXPECT_EQ(turned->translation_mm, t.translation_mm);
    }
    auto sized = [&](const Primitive& p, const char* x, const char* y, const char* z) {
        return numeric_command(5, p, t, 3, x, y, z);
    };
    EXPECT_EQ(primitive_of(sized(Cube{}, "10", "20", "30")), Primitive(Cube{{10, 20, 30}}));
    EXPECT_EQ(primitive_of(sized(Pyramid{}, "10", "20", "30")), Primitive(Pyramid{{10, 20, 30}}));
    // The typed value is a diameter and the primitive keeps a radius, so 30 becomes 15. The y and
    // z fields are empty for a sphere and must not cause an error; the cone below likewise ignores
    // the "x" in its z field.
    EXPECT_EQ(primitive_of(sized(Sphere{}, "30", "", "")), Primitive(Sphere{15}));
    EXPECT_EQ(primitive_of(sized(Cylinder{}, "30", "7", "")), Primitive(Cylinder{15, 7}));
    EXPECT_EQ(primitive_of(sized(Cone{}, "30", "7", "x")), Primitive(Cone{15, 7}));
    // The tube radius is 20 / 2 = 10 and the ring radius 41 / 2 - 10 = 10.5, just larger than the
    // tube. With 40 the two would be equal, and the next line expects that to be refused: the
    // limit is strict.
    EXPECT_EQ(primitive_of(sized(Torus{}, "41", "20", "")), Primitive(Torus{10.5f, 10}));
    EXPECT_EQ(message_of(sized(Torus{}, "40", "20", "")), "Внешний диаметр должен быть больше двух диаметров трубки");
    EXPECT_EQ(message_of(sized(Torus{}, "inf", "20", "")), "Внешний диаметр должен быть больше двух диаметров трубки");
    EXPECT_EQ(message_of(sized(Torus{}, "100", "0", "")), "Внешний диаметр должен быть больше двух диаметров трубки");
    const auto scaled = transform_of(sized(mesh, "10", "20", "80"));
    ASSERT_TRUE(scaled);
    // The scale is the wanted size over the mesh's own extent: 10 / 20, 20 / 10, 80 / 40. It
    // replaces the old scale; the 2 that t has in x does not enter the result.
    EXPECT_EQ(scaled->scale, glm::vec3(0.5f, 2, 2));
    EXPECT_EQ(message_of(sized(mesh, "10", "0", "80")), "Недопустимые размеры результата CSG");
    EXPECT_EQ(message_of(sized(mesh, "10", "nan", "80")), "Недопустимые размеры результата CSG");
    // A mesh without vertices has no extent to divide by, so no scale can give it the requested
    // size.
    const Primitive flat(MeshPrimitive{std::make_shared<const Mesh>()});
    EXPECT_EQ(message_of(numeric_command(5, flat, t, 3, "1", "1", "1")), "Недопустимые размеры результата CSG");

    // Limits are the scene's: a zero cube size or an overflowing number is still a command.
    EXPECT_EQ(primitive_of(sized(Cube{}, "0", "1", "1")), Primitive(Cube{{0, 1, 1}}));
    // 1e39 is beyond the largest float, about 3.4e38, and becomes infinity. Rejecting it is left
    // to the scene, as the ApplyValues test below shows.
    EXPECT_EQ(primitive_of(sized(Cube{}, "1e39", "1", "1")), Primitive(Cube{{INFINITY, 1, 1}}));

    // Unreadable numbers; the x text is read before the mode is looked at.
    for (int mode : {0, 1, 2, 3, 9}) {
        for (const char* bad : {"", "  ", "abc", "1,2,3", "12.5mm", "0x10", "1..2"}) {
            EXPECT_EQ(message_of(numeric_command(5, Cube{}, t, mode, bad, "1", "1")), "Введите корректные числа")
                << mode << " '" << bad << "'";
        }
    }
    EXPECT_EQ(message_of(numeric_command(5, Cube{}, t, 1, "1", "", "1")), "Введите корректные числа");
    EXPECT_EQ(message_of(numeric_command(5, Cube{}, t, 2, "1", "1", "y")), "Введите корректные числа");
    EXPECT_EQ(message_of(numeric_command(5, Sphere{}, t, 3, "1", "", "")), "");  // y and z not read
    for (int mode : {0, 4, -1}) {
        // x is readable here, so the mode is what gets reported; the unreadable y and z do not
        // matter because no tool asks for them.
        EXPECT_EQ(message_of(numeric_command(5, Cube{}, t, mode, "1", "x", "y")),
                  "Выберите инструмент: перемещение, поворот или размер");
    }
}

TEST(NumericCommand, UntouchedFieldsKeepTheirExactValues) {
    // Fields show one decimal; committing the shown text must not move the object by that rounding.
    Transform t;
    t.translation_mm = {12.46f, -0.04f, 3.333f};
    t.rotation = rotation_from_degrees(10.04, 20, 30);
    // 12.46 shows as 12.5 and -0.04 as 0.0, so those two texts count as untouched and the exact
    // values stay. 3.333 shows as 3.3, so "4" is an edit. "0,0" matches as well: it is the number
    // that is compared, not the spelling.
    const auto moved = numeric_command(5, Cube{}, t, 1, "12.5", "0,0", "4");
    const auto& move = std::get<cmd::SetTransform>(std::get<Command>(moved));
    EXPECT_EQ(move.transform.translation_mm, glm::vec3(12.46f, -0.04f, 4));

    const auto turned = numeric_command(5, Cube{}, t, 2, "10.0", "20.0", "30.0");
    const auto& turn = std::get<cmd::SetTransform>(std::get<Command>(turned));
    // Exact equality, not nearness: turning the quaternion into angles and back would lose the
    // 0.04 degrees and disturb the last digits.
    EXPECT_TRUE(turn.transform == t);

    const Primitive torus(Torus{40.04f, 9.98f});  // shows 100.0 and 20.0
    const auto same = numeric_command(5, torus, t, 3, "100.0", "20.0", "");
    EXPECT_EQ(std::get<cmd::SetPrimitive>(std::get<Command>(same)).primitive, torus);
    // The outer size is untouched and keeps its exact half, 40.04 + 9.98 = 50.02. The new tube
    // radius is 5, so the ring radius becomes 50.02 - 5 = 45.02.
    const auto thinner = numeric_command(5, torus, t, 3, "100.0", "10", "");
    EXPECT_EQ(std::get<cmd::SetPrimitive>(std::get<Command>(thinner)).primitive, Primitive(Torus{45.02f, 5}));
}

TEST_F(Selection, ApplyValuesMovesWithADecimalCommaUnderARussianLocale) {
    // Tells whether a comma locale was found. The checks run either way, and the skip at the very
    // end only reports that they ran under the C locale.
    const bool comma = use_comma_locale();
    const ObjectId id = add_object(scene(), "Куб 1");
    selected() = id;
    update_selection_text(app, scene(), id);
    const auto undo_steps = scene().undo_stack().size();
    app.invoke_apply_values(1, "12,5", "0.0", "0.0");
    EXPECT_EQ(scene().get(id)->transform.translation_mm, glm::vec3(12.5f, 0, 0));
    EXPECT_EQ(app.get_position_x(), "12.5");
    EXPECT_TRUE(app.get_unsaved());
    EXPECT_TRUE(*state.scene_changed);
    EXPECT_EQ(scene().undo_stack().size(), undo_steps + 1);
    app.invoke_apply_values(1, "12.5", "0,0", "0");
    EXPECT_EQ(scene().undo_stack().size(), undo_steps + 1) << "the same values add no undo step";
    // The locale belongs to the whole process, so it is put back before the skip returns from the
    // test. The checks above are EXPECTs for the same reason: a failing ASSERT would leave without
    // restoring it.
    restore_c_locale();
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma here; checked under C only";
}

TEST_F(Selection, ApplyValuesReportsAndKeepsTheScene) {
    const ObjectId id = add_object(scene(), "Куб 1");
    selected() = id;
    update_selection_text(app, scene(), id);
    struct Case {
        int mode;
        const char *x, *y, *z, *message;
    };
    // The first two rows are stopped while the input is read; the others become commands that the
    // scene refuses. Both kinds must end up in the status line.
    const Case cases[] = {
        {1, "x", "0", "0", "Введите корректные числа"},
        {0, "1", "0", "0", "Выберите инструмент: перемещение, поворот или размер"},
        {3, "0", "100", "100", "Размер должен быть больше 0 и не превышать 1 000 000 мм"},
        {3, "1e39", "100", "100", "Размер должен быть больше 0 и не превышать 1 000 000 мм"},
        {1, "2000000", "0", "0", "Недопустимое положение, поворот или масштаб"},
        {2, "inf", "0", "0", "Недопустимое положение, поворот или масштаб"},
    };
    for (const Case& c : cases) {
        app.set_status_text("");
        app.invoke_apply_values(c.mode, c.x, c.y, c.z);
        EXPECT_EQ(app.get_status_text(), QString::fromUtf8(c.message)) << c.x;
    }
    // The one step is the object's creation: a refused value adds nothing to undo and does not
    // mark the project unsaved.
    EXPECT_EQ(scene().undo_stack().size(), 1u);
    EXPECT_FALSE(app.get_unsaved());

    // Rotation typed and read back.
    app.invoke_apply_values(2, "90", "0", "0");
    update_selection_text(app, scene(), id);
    EXPECT_EQ(app.get_rotation_x(), "90.0");
    // Nothing selected: nothing happens.
    selected().reset();
    app.set_status_text("");
    // "x" would produce the number message if it were read, so an empty status shows that the
    // handler returns before reading anything.
    app.invoke_apply_values(1, "x", "0", "0");
    EXPECT_EQ(app.get_status_text(), "");
}

TEST_F(Selection, ApplyValuesShrinksAMultiSelectionToThePrimary) {
    const ObjectId a = add_object(scene(), "A"), b = add_object(scene(), "B");
    app.invoke_select_object(id_text(a), true);
    app.invoke_select_object(id_text(b), true);
    // b was clicked last and is the primary, so only b gets the size. The group then shrinks to
    // it, and the selection matches what was changed.
    app.invoke_apply_values(3, "10", "100.0", "100.0");
    EXPECT_EQ(scene().get(b)->primitive, Primitive(Cube{{10, 100, 100}}));
    EXPECT_EQ(group_ids(app), QStringList({"2"}));
}

TEST_F(Selection, SelectAllAndDeselectAreGuarded) {
    for (int i = 0; i < 3; ++i) add_object(scene(), "O");
    app.invoke_select_all();
    EXPECT_EQ(group_ids(app), QStringList({"1", "2", "3"}));
    EXPECT_EQ(selected(), ObjectId(3));
    EXPECT_EQ(app.get_selection_text(), "O · ID 3");
    app.invoke_deselect();
    EXPECT_TRUE(group_ids(app).isEmpty());
    EXPECT_EQ(selected(), std::nullopt);

    // Three states in which the shortcuts must do nothing: the home page is showing, work is
    // running, or a text field is being edited. Each is tried alone, so each must be enough by
    // itself.
    const std::function<void(bool)> guards[] = {
        [&](bool on) { app.set_home_visible(on); },
        [&](bool on) { app.set_busy(on); },
        [&](bool on) { app.input_state()->set_editing(on); },
    };
    for (const auto& guard : guards) {
        guard(true);
        app.invoke_select_all();
        EXPECT_TRUE(group_ids(app).isEmpty());
        guard(false);
    }
    // All guards are off again here. This fills the selection, so that the loop below can see a
    // deselect that should have been ignored.
    app.invoke_select_all();
    for (const auto& guard : guards) {
        guard(true);
        app.invoke_deselect();
        EXPECT_EQ(group_ids(app).size(), 3);
        guard(false);
    }
    *state.scene = Scene();
    app.invoke_select_all();
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_TRUE(group_ids(app).isEmpty());
}

TEST_F(Selection, ChooseModeRefillsTheFields) {
    const ObjectId id = add_object(scene(), "A");
    app.invoke_choose_mode(3);
    EXPECT_EQ(app.get_edit_mode(), 3);
    EXPECT_EQ(app.get_primitive_kind(), 0);
    for (const QString& f : fields(app)) EXPECT_EQ(f, "");
    selected() = id;
    // Changing the mode discards text that was typed but not applied and fills the field from the
    // object again.
    app.set_size_x("typed, not committed");
    app.invoke_choose_mode(7);  // no range test
    EXPECT_EQ(app.get_edit_mode(), 7);
    EXPECT_EQ(app.get_size_x(), "100.0");
    EXPECT_TRUE(*state.scene_changed);
}

TEST_F(Selection, ViewHandlersMoveTheCamera) {
    Camera& c = *state.camera;
    // One call cannot zoom by more than a factor of exp(-0.12), however large the delta: 380
    // becomes about 337. Repeated steps then end at the distance limits, 40 and 5000.
    app.invoke_zoom(1000);
    EXPECT_FLOAT_EQ(c.distance, 380.f * std::exp(-0.12f));
    EXPECT_TRUE(*state.view_changed);
    for (int i = 0; i < 100; ++i) app.invoke_zoom(120);
    EXPECT_FLOAT_EQ(c.distance, 40.f);
    for (int i = 0; i < 100; ++i) app.invoke_zoom(-120);
    EXPECT_FLOAT_EQ(c.distance, 5000.f);

    c = Camera();
    app.invoke_orbit(10, 200);
    // Ten units of drag turn the yaw by 0.1, from 0.7 to 0.6; the 200 units of vertical drag run
    // into the pitch limit.
    EXPECT_FLOAT_EQ(c.yaw, 0.7f - 0.1f);
    EXPECT_FLOAT_EQ(c.pitch, -1.4f);

    c = Camera();
    // At this distance one unit of drag is one millimetre, and with the yaw at 0 sideways movement
    // lies along x, so the expected numbers can be read off the arguments. The target moves
    // against the drag in x, which makes the scene follow the pointer.
    c.distance = 760;
    c.yaw = 0;
    app.invoke_pan(10, 5);
    EXPECT_NEAR(c.target.x, -10, 1e-5);
    EXPECT_NEAR(c.target.y, 5, 1e-5);
    EXPECT_NEAR(c.target.z, 0, 1e-5);
    c = Camera();
    c.distance = 760;
    c.yaw = 0;
    c.pitch = 1.5707964f;  // straight down: vertical movement goes into z
    app.invoke_pan(0, 5);
    EXPECT_NEAR(c.target.y, 0, 1e-6);
    EXPECT_NEAR(c.target.z, -5, 1e-5);
}

TEST_F(Selection, FitViewFramesThePrimaryOrTheWholeScene) {
    const Camera start = *state.camera;
    app.invoke_fit_view(true);  // empty scene: nothing to frame
    EXPECT_EQ(state.camera->target, start.target);
    EXPECT_EQ(state.camera->distance, start.distance);

    add_object(scene(), "A", Cube{}, -500);
    // The cubes are centred on x = -500 and 500, so the target tells what was framed: 500 means b
    // alone, 0 means the whole scene.
    const ObjectId b = add_object(scene(), "B", Cube{}, 500);
    app.invoke_fit_view(true);  // nothing selected: the whole scene
    EXPECT_NEAR(state.camera->target.x, 0, 1e-3);
    selected() = b;
    app.invoke_fit_view(true);
    EXPECT_NEAR(state.camera->target.x, 500, 1e-3);
    // With false the selection is ignored: b is still the primary, yet the whole scene is framed.
    app.invoke_fit_view(false);
    EXPECT_NEAR(state.camera->target.x, 0, 1e-3);
    EXPECT_TRUE(*state.view_changed);
}

int main(int argc, char** argv) { return run_controller_tests(argc, argv); }
