// Drag gestures and the arrow nudge against a window interface without a window, with the real camera
// doing the picking and the axis projection: each drag is found by where its gizmo handle or object
// is drawn, and its travel is chosen so that it means a known distance along the grabbed axis.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include <glm/gtc/quaternion.hpp>

#include "app_fixture.hpp"
#include "main/drag.hpp"
#include "main/editing.hpp"
#include "main/wiring.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

// Runs the real begin, edit, finish and nudge functions on a scene and a camera, with a window
// interface that has no window. The fixture projects world points to pixels, so a test presses
// where a handle or object would be drawn and moves by a travel worth a known number of
// millimetres. The table test takes many cases through press, previews, return and release, and
// the later tests cover undo during a drag, refused previews, a missing release and the arrow
// nudge. Throughout, previews must leave the undo history alone, and a finished drag that changed
// something adds exactly one step.
constexpr std::uint32_t kWidth = 1000, kHeight = 700;

glm::vec3 unit(int axis) {
    glm::vec3 a(0, 0, 0);
    a[axis] = 1;
    return a;
}

// The size goes into the mesh itself, so an object made from it has no size parameters left and
// can be resized only through its transform's scale.
Primitive mesh_box(glm::vec3 size) { return Primitive(MeshPrimitive{geometry::mesh_for(Primitive(Cube{size}))}); }

// Expects unit quaternions and gives 0 for equal rotations. For a small angle the result is about
// the angle squared over 8, so the limit of 1e-6 used below allows roughly 0.16 degrees.
double quat_distance(const Quat& a, const Quat& b) {
    const double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    return 1.0 - std::fabs(dot);  // q and -q are the same rotation
}

Quat turned(const Quat& press, int axis, float degrees) {
    // Multiplying from the left applies the new turn after the press rotation, about the world
    // axis rather than the object's own. glm's constructor takes w first while Quat keeps it last,
    // so the order changes on the way in and back.
    const glm::quat r = glm::angleAxis(glm::radians(degrees), unit(axis)) * glm::quat(press.w, press.x, press.y, press.z);
    return Quat{r.x, r.y, r.z, r.w};
}

// Gathers the nine texts in a fixed order (position, rotation, size), so that two windows can be
// compared in one expectation.
QStringList fields(const AppWindow& a) {
    return {a.get_position_x(), a.get_position_y(), a.get_position_z(), a.get_rotation_x(), a.get_rotation_y(),
            a.get_rotation_z(), a.get_size_x(),     a.get_size_y(),     a.get_size_z()};
}

// What the fields show for an object when it is selected afresh.
QStringList fields_of(const Scene& scene, ObjectId id) {
    // A second window interface that has seen no drag is filled from the scene. Comparing it with
    // the dragged one shows up any field the live updates left stale.
    AppWindow fresh{nullptr};
    sync_numeric_fields(fresh, scene, id);
    return fields(fresh);
}

// A point on the object's surface straight ahead of the camera (a torus has a hole in the middle).
glm::vec3 grab_point(const Primitive& p, glm::vec3 centre) {
    // The ring lies in the XZ plane, so moving by the major radius along X lands in the middle of
    // the tube. The object's rotation and scale are not considered, so this suits objects that
    // have neither.
    if (const auto* t = std::get_if<Torus>(&p.shape)) return centre + glm::vec3(t->major_radius_mm, 0, 0);
    return centre;
}

// The handlers and the direct calls below work on the same cells, so a drag begun through begin()
// is seen by an undo invoked through the window. Tests may change view at any moment, since the
// functions and the installed handlers read it afresh on each call.
struct DragFixture : HandlerFixture {
    DragCells cells;
    DragView view;
    DragFixture() {
        // fresh_state() creates no drag cell, so it is made here, and before the next line hands
        // it to DragCells.
        state.drag = make_cell(std::optional<Drag>());
        cells = DragCells{state.scene, state.selected, state.scene_changed, state.camera, state.drag};
        view.size = ViewSize{kWidth, kHeight, float(kHeight)};
        view.scale = 1;
        view.logical_height = float(kHeight);
        // The lambda holds a pointer to this fixture and returns the current view, so a test that
        // changes the size or scale needs no second installation.
        install_object_handlers(app, state, [this](AppWindow&) { return view; });
    }
    Camera& camera() { return *state.camera; }
    const Object& object(ObjectId id) {
        const Object* o = scene().get(id);
        EXPECT_NE(o, nullptr);
        // An unknown id fails the expectation and then yields an empty object, so the test can
        // carry on without a null pointer. Otherwise the reference is to the scene's live object;
        // a test that needs the state at the press has to copy it.
        static const Object none{};
        return o ? *o : none;
    }
    // Logical pixels of a world point.
    glm::vec2 logical(glm::vec3 world) {
        // The projection uses the physical size, while begin_drag and edit_drag take logical
        // pixels, hence the division by the scale. The view size must be set.
        return camera().project(world, view.size->width, view.size->height) / view.scale;
    }
    // Where the handle of `axis` is drawn for this object in the window's edit mode.
    glm::vec2 handle_point(ObjectId id, int axis) {
        const GizmoGeometry g = gizmo_geometry(object(id));
        // In rotate mode the handle is a ring, so one of its points is used. In the other modes it
        // is an arrow, grabbed at 70% of its length, clear of the centre where the other arrows
        // meet.
        if (app.get_edit_mode() == kEditRotate) return logical(gizmo_ring_point(g, axis, 4));
        return logical(g.center + 0.7f * g.length * unit(axis));
    }
    // Logical travel that the camera reads as `along` mm along `axis` of the object.
    glm::vec2 travel_along(ObjectId id, int axis, float along) {
        const Object& o = object(id);
        const GizmoGeometry g = gizmo_geometry(o);
        // Takes the arrow's length on screen and scales it in proportion. Projecting a point
        // `along` mm away would give another distance, because perspective shortens far parts more
        // than near ones.
        const glm::vec2 v = camera().project(g.center + g.length * unit(axis), view.size->width, view.size->height) -
                            camera().project(g.center, view.size->width, view.size->height);
        // Whole 1/64 pixels, like a pointer's travel: pieces of it add up without rounding.
        return glm::round(v * (along / g.length) / view.scale * 64.f) / 64.f;
    }
    bool begin(glm::vec2 p) { return begin_drag(app, cells, view, p.x, p.y); }
    void move(glm::vec2 d) { edit_drag(app, cells, view, d.x, d.y); }
    void finish() { finish_drag(app, cells); }
};

using Drags = DragFixture;

// The table fills these members by position, so their order matters: a new one belongs at the end
// with a default, or the existing rows change meaning.
struct DragCase {
    const char* name;
    int mode;
    Primitive primitive;
    glm::vec3 start;
    std::optional<int> axis;  // none: the object itself is grabbed (free drag)
    float along = 0;          // axial travel in mm
    glm::vec2 free{0, 0};     // free travel in logical pixels
    // Gets the object as it was at the press and as it is after the travel, so a check can also
    // state what must not have changed.
    std::function<void(const Object& press, const Object& now)> expect;
    float yaw = 0.7f;
    float distance = 380;
    float scale = 1;
    bool returns = true;  // false: off the grid, so even no travel lands on it
};

// Compares exactly, which works because snapped coordinates are whole numbers and untouched ones
// keep their press value bit for bit.
void expect_position(const Object& o, glm::vec3 p) {
    EXPECT_EQ(o.transform.translation_mm.x, p.x);
    EXPECT_EQ(o.transform.translation_mm.y, p.y);
    EXPECT_EQ(o.transform.translation_mm.z, p.z);
}

std::vector<DragCase> drag_cases() {
    // The factories return closures that outlive this call, so they capture their values by copy;
    // a reference would dangle once the table is returned.
    auto at = [](glm::vec3 p) { return [p](const Object&, const Object& o) { expect_position(o, p); }; };
    auto rotated = [](int axis, float deg) {
        return [axis, deg](const Object& press, const Object& o) {
            EXPECT_LT(quat_distance(o.transform.rotation, turned(press.transform.rotation, axis, deg)), 1e-6);
            expect_position(o, press.transform.translation_mm);
            EXPECT_EQ(o.transform.scale, press.transform.scale);
        };
    };
    auto prim = [](Primitive p) { return [p](const Object&, const Object& o) { EXPECT_TRUE(o.primitive == p); }; };
    auto scaled = [](glm::vec3 s) {
        return [s](const Object& press, const Object& o) {
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(o.transform.scale[i], s[i], 2e-3f) << "axis " << i;
            EXPECT_TRUE(o.primitive == press.primitive);
            expect_position(o, press.transform.translation_mm);
        };
    };
    const Cube cube{glm::vec3(100, 100, 100)};
    std::vector<DragCase> c;
    // Move: 10 mm steps at distance 380 in a 700 px high view; other coordinates keep their press values.
    c.push_back({"move X +23 lands on 20", kEditMove, cube, {0, 7, 3}, 0, 23, {}, at({20, 7, 3})});
    // The resulting coordinate is snapped, not the travel: 3 - 26 = -23 goes to -20, whereas a
    // snapped travel would leave the object at -27.
    c.push_back({"move Y -26 from 3 lands on -20", kEditMove, cube, {3, 3, 3}, 1, -26, {}, at({3, -20, 3}), 0.7f,
                 380, 1, false});
    c.push_back({"move Z +14 from 3 lands on 20", kEditMove, cube, {0, 0, 3}, 2, 14, {}, at({0, 0, 20}), 0.7f, 380,
                 1, false});
    c.push_back({"move X +3 from 3 snaps onto the grid", kEditMove, cube, {3, 0, 0}, 0, 3, {}, at({10, 0, 0}), 0.7f,
                 380, 1, false});
    // At distance 2000 the step is 50 mm, so 80 mm is 1.6 steps and rounds to 100.
    c.push_back({"move X at distance 2000 snaps to 50", kEditMove, cube, {0, 0, 0}, 0, 80, {}, at({100, 0, 0}),
                 0.7f, 2000});
    c.push_back({"move X at scale 2 reads physical pixels", kEditMove, cube, {0, 0, 0}, 0, 37, {}, at({40, 0, 0}),
                 0.7f, 380, 2});
    // Free move at yaw 0: 0.5 mm per pixel, right is +X, down is +Z; halves round away from zero.
    c.push_back({"free move right 21 px", kEditMove, cube, {0, 0, 0}, {}, 0, {21, 0}, at({10, 0, 0}), 0});
    // 30 px are 15 mm, exactly between two steps, so this row pins the rounding: away from zero to
    // -20, not to -10.
    c.push_back({"free move up 30 px", kEditMove, cube, {0, 0, 0}, {}, 0, {0, -30}, at({0, 0, -20}), 0});
    // 1 px makes 3.5, which snaps to 0. The object moves against the pointer, because the free
    // drag puts it on the grid as well.
    c.push_back({"free move of 1 px from x = 3", kEditMove, cube, {3, 0, 0}, {}, 0, {1, 0}, at({0, 0, 0}), 0, 380, 1,
                 false});
    // View mode has no move handles, yet a grabbed object still moves: 20.5 goes to 20 and 9.5 to
    // 10, while the height of 5 stays off the grid.
    c.push_back({"free move in view mode", kEditView, cube, {0, 5, 0}, {}, 0, {41, 19}, at({20, 5, 10}), 0});
    // Rotate: 15 degree steps about the grabbed world axis (Y for the object itself).
    c.push_back({"rotate free 14 px: none", kEditRotate, cube, {0, 0, 0}, {}, 0, {14, 0}, rotated(1, 0)});
    // The step changes between 14 and 16 px, which fits half a degree per pixel: 7 degrees round
    // to 0 and 8 to 15. The 40 px of vertical travel must not count.
    c.push_back({"rotate free 16 px: 15", kEditRotate, cube, {0, 0, 0}, {}, 0, {16, 40}, rotated(1, 15)});
    c.push_back({"rotate free -46 px: -30", kEditRotate, cube, {0, 0, 0}, {}, 0, {-46, 0}, rotated(1, -30)});
    c.push_back({"rotate about X by 31 mm: 15", kEditRotate, cube, {0, 0, 0}, 0, 31, {}, rotated(0, 15)});
    c.push_back({"rotate about Z by -62 mm: -30", kEditRotate, cube, {10, 0, 0}, 2, -62, {}, rotated(2, -30)});
    // Size: primitives in 5 mm steps, never below 5; meshes through a clamped scale.
    c.push_back({"cube free up 21 px", kEditSize, cube, {0, 0, 0}, {}, 0, {30, -21}, prim(Cube{{110, 110, 110}})});
    c.push_back({"cube free down 300 px", kEditSize, cube, {0, 0, 0}, {}, 0, {0, 300}, prim(Cube{{5, 5, 5}})});
    // An axial pull moves one face while the centre stays, so the side grows by twice the travel:
    // 100 + 24 = 124, which snaps to 125. A sphere's radius grows by the travel once: 50 + 7 = 57,
    // which snaps to 55.
    c.push_back({"cube axial X +12 mm", kEditSize, cube, {0, 0, 0}, 0, 12, {}, prim(Cube{{125, 100, 100}})});
    c.push_back({"pyramid axial Y -80 mm", kEditSize, Pyramid{{60, 60, 60}}, {0, 0, 0}, 1, -80, {},
                 prim(Pyramid{{60, 5, 60}})});
    c.push_back({"sphere axial Z +7 mm", kEditSize, Sphere{50}, {0, 0, 0}, 2, 7, {}, prim(Sphere{55})});
    c.push_back({"cylinder free right 20 px", kEditSize, Cylinder{40, 100}, {0, 0, 0}, {}, 0, {20, 0},
                 prim(Cylinder{45, 100})});
    c.push_back({"cone axial Y +11 mm", kEditSize, Cone{40, 100}, {0, 0, 0}, 1, 11, {}, prim(Cone{40, 120})});
    // The tube stops at 36, nine tenths of the ring's radius of 40, and this limit is not rounded
    // to the 5 mm step.
    c.push_back({"torus axial Y +40 mm caps the tube", kEditSize, Torus{40, 10}, {0, 0, 0}, 1, 40, {},
                 prim(Torus{40, 36})});
    c.push_back({"torus axial X -100 mm keeps the hole", kEditSize, Torus{40, 10}, {0, 0, 0}, 0, -100, {},
                 prim(Torus{15, 10})});
    // A free drag multiplies both radii by the same factor, here 1.5 for 50 px, so the torus keeps
    // its proportions.
    c.push_back({"torus free up 50 px, unsnapped", kEditSize, Torus{40, 10}, {0, 0, 0}, {}, 0, {0, -50},
                 prim(Torus{60, 15})});
    c.push_back({"mesh free down 200 px clamps", kEditSize, mesh_box({20, 20, 20}), {0, 0, 0}, {}, 0, {0, 200},
                 scaled({0.001f, 0.001f, 0.001f})});
    c.push_back({"mesh free up 50 px", kEditSize, mesh_box({20, 20, 20}), {0, 0, 0}, {}, 0, {0, -50},
                 scaled({1.5f, 1.5f, 1.5f})});
    // The travel counts twice here too: 20 + 10 = 30 mm, which is 1.5 times the mesh's own width.
    // The other two axes keep scale 1.
    c.push_back({"mesh axial X +5 mm grows by twice", kEditSize, mesh_box({20, 30, 40}), {0, 0, 0}, 0, 5, {},
                 scaled({1.5f, 1, 1})});
    c.push_back({"mesh axial Y -100 mm clamps", kEditSize, mesh_box({20, 30, 40}), {0, 0, 0}, 1, -100, {},
                 scaled({1, 0.001f, 1})});
    return c;
}

}  // namespace

TEST_F(Drags, TableOfGizmoAndFreeDragsWithTheRealCamera) {
    for (const DragCase& c : drag_cases()) {
        SCOPED_TRACE(c.name);
        Scene fresh;
        // The new scene is moved into the existing cell, so the handlers and DragCells, which
        // share that cell, see it as well.
        scene() = std::move(fresh);
        camera() = Camera{};
        camera().yaw = c.yaw;
        camera().distance = c.distance;
        view.scale = c.scale;
        // Only the pixel dimensions grow with the scale. The last value stays at the logical 700,
        // so the same travel in logical pixels keeps its meaning.
        view.size = ViewSize{std::uint32_t(kWidth * c.scale), std::uint32_t(kHeight * c.scale), float(kHeight)};
        app.set_edit_mode(c.mode);
        cmd::AddObject add = add_command("A", c.primitive);
        add.transform.translation_mm = c.start;
        const ObjectId id = *scene().apply(add).value();
        add_object(scene(), "B", Cube{}, 600);  // another object off to the side
        const Object press = object(id);
        const std::size_t steps = scene().undo_stack().size();
        // An axis case needs the object selected beforehand, because it grabs one of its handles.
        // A free case starts with nothing selected, so the press itself has to select the object.
        selected() = c.axis ? std::optional(id) : std::nullopt;
        const glm::vec2 at = c.axis ? handle_point(id, *c.axis) : logical(grab_point(c.primitive, c.start));
        ASSERT_TRUE(begin(at));
        ASSERT_TRUE(state.drag->has_value());
        EXPECT_EQ((*state.drag)->axis, c.axis);
        EXPECT_EQ((*state.drag)->mode, c.mode == kEditView ? kEditMove : c.mode);
        EXPECT_EQ(selected(), id);
        EXPECT_EQ(group_ids(app), QStringList{id_text(id)});
        const glm::vec2 travel = c.axis ? travel_along(id, *c.axis, c.along) : c.free;
        // Taken after the press has set the selection text. A refused preview would replace it, so
        // an unchanged caption later means that all previews were accepted.
        const QString caption = app.get_selection_text();

        // In three uneven pieces: every preview is recomputed from the press, so the pieces add up.
        move(0.25f * travel);
        move(glm::vec2(17, -9));
        // The detour of (17, -9) cancels out: the three pieces add up to the whole travel. Were
        // each move snapped on its own, the small pieces would lose their remainders and end
        // elsewhere.
        move(0.75f * travel - glm::vec2(17, -9));
        EXPECT_EQ(app.get_selection_text(), caption) << "no preview refused";
        const Object after = object(id);
        c.expect(press, after);
        EXPECT_EQ(after.name, press.name);
        EXPECT_EQ(fields(app), fields_of(scene(), id)) << "the fields follow live";
        EXPECT_EQ(scene().undo_stack().size(), steps) << "previews record no history";

        // Out and back to the press: exactly the press values again.
        move(-travel);
        if (c.returns) {
            EXPECT_TRUE(object(id) == press) << "a drag back to the start returns exactly";
        }
        move(travel);
        EXPECT_TRUE(object(id) == after);

        // Cleared just before the release, so the check below sees only what finish() sets.
        app.set_unsaved(false);
        finish();
        EXPECT_FALSE(state.drag->has_value());
        // Some rows end where they began, such as the 14 px turn. Those must add no undo step and
        // leave the unsaved mark off.
        const bool changed = !(after == press);
        EXPECT_EQ(scene().undo_stack().size(), steps + (changed ? 1 : 0)) << "one undo step per drag";
        EXPECT_EQ(app.get_unsaved(), changed);
        if (changed) {
            ASSERT_TRUE(scene().undo());
            EXPECT_TRUE(object(id) == press) << "undo returns to the press";
        }
    }
}

TEST_F(Drags, PressOnEmptySpaceStartsNothingAndClickWithoutTravelRecordsNothing) {
    const ObjectId id = add_object(scene(), "A");
    app.set_edit_mode(kEditMove);
    EXPECT_FALSE(begin(glm::vec2(5, 5)));
    EXPECT_FALSE(state.drag->has_value());
    EXPECT_FALSE(scene().gesture().has_value());
    // Without a size nothing can be projected, so the press must be turned down even though it
    // points straight at the object.
    view.size.reset();
    EXPECT_FALSE(begin(logical(glm::vec3(0, 0, 0)))) << "no view size, no drag";
    view.size = ViewSize{kWidth, kHeight, float(kHeight)};

    const std::size_t steps = scene().undo_stack().size();
    ASSERT_TRUE(begin(logical(glm::vec3(0, 0, 0))));
    EXPECT_EQ(selected(), id);
    app.set_unsaved(false);
    finish();
    EXPECT_EQ(scene().undo_stack().size(), steps);
    EXPECT_FALSE(app.get_unsaved());
    finish();  // a release without a drag only closes what the scene has open
    EXPECT_FALSE(scene().gesture().has_value());
}

TEST_F(Drags, UndoDuringADragClosesTheGestureFirst) {
    const ObjectId id = add_object(scene(), "A");
    const Object press = object(id);
    app.set_edit_mode(kEditMove);
    selected() = id;
    ASSERT_TRUE(begin(handle_point(id, 0)));
    const QString caption = app.get_selection_text();
    ASSERT_FALSE(caption.isEmpty());
    move(travel_along(id, 0, 42));
    EXPECT_EQ(object(id).transform.translation_mm.x, 40);
    // Counted while the drag is still open. The undo first records the drag as a step and then
    // takes it back, so the count ends the same and redo holds one entry.
    const std::size_t steps = scene().undo_stack().size();

    app.invoke_undo();  // Ctrl+Z with the button still held
    EXPECT_FALSE(scene().gesture().has_value()) << "the undo closed the gesture";
    EXPECT_TRUE(object(id) == press) << "and undid the drag as one step";
    EXPECT_EQ(scene().undo_stack().size(), steps);
    EXPECT_EQ(scene().redo_stack().size(), 1u);

    // The pointer still moves after the undo has closed the gesture. The drag cell may still be
    // filled, but the scene has nothing open to preview into, so the move shows a refusal and
    // changes nothing.
    move(travel_along(id, 0, 20));
    EXPECT_EQ(app.get_selection_text(), "Перетаскивание не началось");
    EXPECT_TRUE(object(id) == press) << "later moves change nothing";
    finish();
    EXPECT_EQ(scene().undo_stack().size(), steps);
    EXPECT_EQ(scene().redo_stack().size(), 1u) << "the release records nothing and keeps redo";
    EXPECT_EQ(app.get_selection_text(), caption) << "the refusal does not outlive the drag";
    app.invoke_redo();
    EXPECT_EQ(object(id).transform.translation_mm.x, 40);
}

TEST_F(Drags, RefusedPreviewKeepsTheLastAcceptedOneAndTheDragGoesOn) {
    const ObjectId id = add_object(scene(), "A", Cube{{100, 100, 100}});
    app.set_edit_mode(kEditSize);
    ASSERT_TRUE(begin(logical(glm::vec3(0, 0, 0))));
    const QString caption = app.get_selection_text();
    move(glm::vec2(0, -20));
    EXPECT_TRUE(object(id).primitive == Primitive(Cube{{110, 110, 110}}));
    // At half a millimetre per pixel this asks for a side of about 1,050,000 mm. The refused
    // travel still counts in the total, so the next move has to bring it back: the sum is then 40
    // px up, or 100 + 20 = 120.
    move(glm::vec2(0, -2'100'000));  // beyond the largest size the scene accepts
    EXPECT_EQ(app.get_selection_text(), QString::fromUtf8(message(SceneError::InvalidSize)));
    EXPECT_TRUE(object(id).primitive == Primitive(Cube{{110, 110, 110}}));
    move(glm::vec2(0, 2'100'000 - 20));  // back to 40 px up in total
    EXPECT_TRUE(object(id).primitive == Primitive(Cube{{120, 120, 120}}));
    EXPECT_EQ(app.get_selection_text(), caption) << "an accepted preview clears the refusal";
    finish();
    EXPECT_EQ(scene().undo_stack().size(), 2u);  // the add and the drag

    // Refused, then released without an accepted preview and without a step.
    ASSERT_TRUE(begin(logical(glm::vec3(0, 0, 0))));
    move(glm::vec2(0, -2'100'000));
    EXPECT_NE(app.get_selection_text(), caption);
    finish();
    EXPECT_EQ(scene().undo_stack().size(), 2u);
    // The release has to put the normal caption back, recognised here by the object's name, or the
    // refusal would stay on screen after the drag.
    EXPECT_NE(app.get_selection_text().indexOf(QString::fromUtf8(object(id).name.c_str())), -1)
        << app.get_selection_text().toStdString();
}

TEST_F(Drags, GrabbedObjectReplacesTheSelectionAndAStaleDrag) {
    const ObjectId a = add_object(scene(), "A", Cube{{40, 40, 40}}, -150);
    const ObjectId b = add_object(scene(), "B", Cube{{40, 40, 40}}, 150);
    app.set_edit_mode(kEditMove);
    app.set_group_ids(std::vector<QString>{id_text(a), id_text(b)});
    selected() = a;
    ASSERT_TRUE(begin(logical(glm::vec3(150, 0, 0))));
    EXPECT_EQ(selected(), b);
    EXPECT_EQ(group_ids(app), QStringList{id_text(b)});
    move(glm::vec2(30, 0));
    // Reset between the two presses, so the mark seen next can come only from the second press
    // closing the drag left open on B.
    app.set_unsaved(false);
    ASSERT_TRUE(begin(logical(glm::vec3(-150, 0, 0))));  // a press without the release before it
    EXPECT_TRUE(app.get_unsaved()) << "the stale drag's step is an unsaved change";
    EXPECT_EQ((*state.drag)->id, a);
    // The second drag travels nowhere and so adds no step of its own, which keeps the count below
    // at three.
    move(glm::vec2(0, 0));
    finish();
    EXPECT_EQ(scene().undo_stack().size(), 3u) << "two adds and the first drag, closed by the second press";
}

TEST_F(Drags, NudgeMovesThePrimaryByOneGridStepPerPress) {
    const ObjectId a = add_object(scene(), "A", Cube{}, 3);
    const ObjectId b = add_object(scene(), "B", Cube{}, 300);
    auto nudge_by = [&](int x, int y, int z) { nudge(app, cells, view, x, y, z); };
    app.set_group_ids(std::vector<QString>{id_text(a), id_text(b)});
    selected() = a;
    const std::size_t steps = scene().undo_stack().size();
    struct Step {
        int x, y, z;
        glm::vec3 expected;
    };
    // The arrows: Left, Right, Up (-Z), Down (+Z), Ctrl+Up (+Y), Ctrl+Down (-Y); the 3 mm remainder stays.
    const Step presses[] = {{1, 0, 0, {13, 0, 0}},   {-1, 0, 0, {3, 0, 0}},  {-1, 0, 0, {-7, 0, 0}},
                            {0, 0, -1, {-7, 0, -10}}, {0, 0, 1, {-7, 0, 0}}, {0, 1, 0, {-7, 10, 0}},
                            {0, -1, 0, {-7, 0, 0}}};
    for (const Step& s : presses) {
        // Unlike a drag, a nudge adds the step to the coordinate without snapping it: 3 becomes
        // 13, and later -7, never 10 or 0.
        nudge_by(s.x, s.y, s.z);
        expect_position(object(a), s.expected);
    }
    EXPECT_EQ(scene().undo_stack().size(), steps + std::size(presses)) << "each nudge is its own step";
    // Both objects were in the group before. The nudge moves only the primary one and leaves it as
    // the whole selection.
    EXPECT_EQ(group_ids(app), QStringList{id_text(a)});
    EXPECT_EQ(object(b).transform.translation_mm.x, 300) << "other selected objects stay";
    EXPECT_TRUE(app.get_unsaved());

    camera().distance = 2000;  // 50 mm steps
    nudge_by(1, 0, 0);
    // The step follows the camera distance as in a drag: -7 + 50 = 43.
    EXPECT_EQ(object(a).transform.translation_mm.x, 43);
}

TEST_F(Drags, NudgeIsGuardedAndReportsARefusedMove) {
    const ObjectId a = add_object(scene(), "A");
    auto nudge_by = [&](int x, int y, int z) { nudge(app, cells, view, x, y, z); };
    const std::size_t steps = scene().undo_stack().size();
    // Four conditions are tried one at a time, each undone before the next: no selection, the home
    // page, a running operation and a field being edited. None may move the object or add a step.
    nudge_by(1, 0, 0);  // nothing selected
    selected() = a;
    app.set_home_visible(true);
    nudge_by(1, 0, 0);
    app.set_home_visible(false);
    app.set_busy(true);
    nudge_by(1, 0, 0);
    app.set_busy(false);
    app.input_state()->set_editing(true);
    nudge_by(1, 0, 0);
    app.input_state()->set_editing(false);
    EXPECT_EQ(scene().undo_stack().size(), steps);
    EXPECT_EQ(object(a).transform.translation_mm.x, 0);

    Transform far;
    // The scene still accepts this position, but one more 10 mm step would reach 1,000,005 and is
    // refused, so the object has to stay put and the reason appear as status text.
    far.translation_mm = glm::vec3(999'995, 0, 0);
    ASSERT_TRUE(scene().apply(cmd::SetTransform{a, far}).ok());
    nudge_by(1, 0, 0);
    EXPECT_EQ(object(a).transform.translation_mm.x, 999'995);
    EXPECT_FALSE(app.get_status_text().isEmpty()) << "beyond the limit: the scene's message";
    selected() = ObjectId{77};
    // No expectation follows: it is enough that the call returns when the selected id is not in
    // the scene.
    nudge_by(1, 0, 0);  // a primary the scene no longer holds
}

int main(int argc, char** argv) { return run_controller_tests(argc, argv); }
