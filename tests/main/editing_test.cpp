// The scene-editing handlers against a window interface without a window: adding, deleting,
// duplicating, the clipboard with its paste offset, renaming, body/hole, colour, undo and redo.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "main/editing.hpp"
#include "main/wiring.hpp"

using namespace vx;
using namespace vx::app;
using namespace vx::app::testing_support;

namespace {

// The handlers are installed once per test on the fixture's app and state. Tests then act through
// the app.invoke_ calls, as the window would, and read the outcome back from the app's properties,
// the scene and the shared state.
struct Editing : HandlerFixture {
    Editing() {
        install_object_handlers(app, state);
    }
    // A missing id records a non-fatal failure and yields a default object, so the test goes on to
    // its other checks instead of dereferencing null.
    const Object& object(ObjectId id) {
        const Object* o = scene().get(id);
        EXPECT_NE(o, nullptr) << id;
        // Static because the function returns a reference, which has to outlive the call.
        static const Object none;
        return o ? *o : none;
    }
    // New objects are appended, so this is the latest one added or pasted. The scene must not be
    // empty.
    const Object& last() { return scene().objects().back(); }
};

// Keeps scene order, so comparing the result checks the order of objects as well as their names.
std::vector<std::string> names(const Scene& scene) {
    std::vector<std::string> out;
    for (const Object& o : scene.objects()) out.push_back(o.name);
    return out;
}

}  // namespace

TEST_F(Editing, AddSequenceNamesAndPlacesByObjectCount) {
    app.invoke_add_cube();
    app.invoke_add_sphere();
    app.invoke_add_cylinder();
    app.invoke_add_cone();
    app.invoke_add_pyramid();
    app.invoke_add_torus();
    const std::vector<std::string> expected_names = {"Куб 1",   "Сфера 2",    "Цилиндр 3",
                                                     "Конус 4", "Пирамида 5", "Тор 6"};
    EXPECT_EQ(names(scene()), expected_names);
    // Places alternate right and left of the origin in steps of 130, by the count of objects
    // already there: with 3 present the next goes to +260, with 4 to -260.
    const float xs[] = {0, 130, -130, 260, -260, 390};
    for (std::size_t i = 0; i < 6; ++i) {
        const Object& o = scene().objects()[i];
        EXPECT_EQ(o.transform.translation_mm, glm::vec3(xs[i], 0, 0)) << i;
        // The add calls above follow the order of primitive_buttons(), so one index serves both
        // lists.
        EXPECT_EQ(o.primitive, primitive_buttons()[i].primitive) << i;
        EXPECT_EQ(o.color, primitive_buttons()[i].color) << i;
        EXPECT_TRUE(o.transform.scale == glm::vec3(1, 1, 1));
        EXPECT_FALSE(o.is_hole);
    }
    EXPECT_EQ(object(1).primitive, Primitive(Cube{{100, 100, 100}}));
    EXPECT_EQ(object(6).primitive, Primitive(Torus{40, 10}));
    EXPECT_EQ(selected(), ObjectId(6));
    EXPECT_EQ(group_ids(app), QStringList({"6"}));
    EXPECT_EQ(app.get_selection_text(), "Тор 6 · ID 6");
    EXPECT_EQ(app.get_scene_objects()->count(), 6);
    EXPECT_TRUE(app.get_unsaved());
    EXPECT_TRUE(*state.scene_changed);
    // Continues the same pattern without adding objects: index 7 is the fourth step to the right,
    // 4 * 130 = 520, and index 8 its mirror.
    EXPECT_EQ(add_position_x(7), 520.f);
    EXPECT_EQ(add_position_x(8), -520.f);

    // Deleting lowers the count, so a name and place can come back.
    app.invoke_delete_object("2");
    // Five objects are left, so the cube takes number 6 and x = 390. The torus still has both, so
    // neither the number nor the place is unique; the id is what tells objects apart.
    app.invoke_add_cube();
    EXPECT_EQ(last().name, "Куб 6");
    EXPECT_EQ(last().transform.translation_mm.x, 390.f);
}

TEST_F(Editing, AddFailureGoesToTheCaption) {
    // With the id counter at its limit the add is refused. The error goes to the selection
    // caption, and neither the scene nor the unsaved flag changes.
    scene().set_next_id_for_testing(kMaxObjectId);
    app.invoke_add_cube();
    EXPECT_EQ(app.get_selection_text(), "Идентификаторы объектов закончились");
    EXPECT_TRUE(scene().objects().empty());
    EXPECT_FALSE(app.get_unsaved());
}

TEST_F(Editing, DeleteOneObjectKeepsOrDropsThePrimary) {
    const ObjectId a = add_object(scene(), "A"), b = add_object(scene(), "B");
    add_object(scene(), "C");
    app.invoke_select_object("1", true);
    // Passing true extends the selection, and the object chosen last becomes the primary.
    app.invoke_select_object("2", true);
    // Object 3 is not in the selection, yet deleting it still reduces the group {1, 2} to the
    // primary.
    app.invoke_delete_object("3");
    EXPECT_EQ(selected(), b);
    EXPECT_EQ(group_ids(app), QStringList({"2"})) << "a multi-selection shrinks to the primary";
    // The id text is parsed as a number, so a leading plus sign is accepted.
    app.invoke_delete_object("+2");
    EXPECT_EQ(selected(), std::nullopt);
    // Empty text, an id already deleted, a non-number and a negative number each leave the scene
    // as it is.
    for (const char* nothing : {"", "2", "x", "-1"}) app.invoke_delete_object(nothing);
    ASSERT_EQ(scene().objects().size(), 1u);
    EXPECT_EQ(scene().objects()[0].id, a);
}

TEST_F(Editing, DeleteSelectedTakesTheGroupAndIsGuarded) {
    add_object(scene(), "A"), add_object(scene(), "B"), add_object(scene(), "C");
    app.invoke_select_object("3", true);
    app.invoke_select_object("1", true);
    app.set_busy(true);
    app.invoke_delete_selected();
    EXPECT_EQ(scene().objects().size(), 3u);
    app.set_busy(false);
    app.invoke_delete_selected();
    EXPECT_EQ(names(scene()), std::vector<std::string>({"B"}));
    EXPECT_EQ(selected(), std::nullopt);
    // Three adds and one delete make 4; a step for each deleted object would make 5.
    EXPECT_EQ(scene().undo_stack().size(), 4u) << "one undo step for the whole selection";
    app.invoke_delete_selected();  // nothing selected
    EXPECT_EQ(scene().objects().size(), 1u);
}

TEST_F(Editing, CopyThenPasteStepsByTwentyAndSelectsTheCopies) {
    const ObjectId a = add_object(scene(), "A", Cube{}, 10);
    const ObjectId b = add_object(scene(), "B", Sphere{}, -5, true);
    // B is selected before A, the reverse of scene order, so that the paste below can show which
    // order the clipboard keeps.
    app.invoke_select_object(id_text(b), true);
    app.invoke_select_object(id_text(a), true);
    app.invoke_copy_objects();
    EXPECT_EQ(app.get_status_text(), "Объекты скопированы");
    EXPECT_TRUE(app.get_can_paste());
    EXPECT_FALSE(app.get_unsaved()) << "copy changes nothing";
    // Copying sets the offset for the next paste, so the first copy does not land exactly on its
    // original.
    EXPECT_EQ(*state.paste_offset, 20.f);

    app.invoke_paste_objects();
    EXPECT_EQ(app.get_status_text(), "Объекты вставлены");
    ASSERT_EQ(scene().objects().size(), 4u);
    const Object& a1 = scene().objects()[2];
    const Object& b1 = scene().objects()[3];
    EXPECT_EQ(a1.name, "A — копия");  // clipboard in scene order, not selection order
    // The offset goes to x and z, and y stays: A moves from 10 to 30, B from -5 to 15, both with z
    // = 20.
    EXPECT_EQ(a1.transform.translation_mm, glm::vec3(30, 0, 20));
    EXPECT_EQ(b1.transform.translation_mm, glm::vec3(15, 0, 20));
    EXPECT_TRUE(b1.is_hole);
    EXPECT_EQ(group_ids(app), QStringList({"3", "4"}));
    // The pasted group replaces the old selection, and its last object becomes the primary.
    EXPECT_EQ(selected(), ObjectId(4));
    EXPECT_TRUE(app.get_unsaved());

    app.invoke_paste_objects();
    // The clipboard keeps the original positions and the offset grows instead: 10 + 40 = 50 here,
    // and then 60 is ready for a third paste.
    EXPECT_EQ(scene().objects()[4].transform.translation_mm, glm::vec3(50, 0, 40));
    EXPECT_EQ(*state.paste_offset, 60.f);
    app.invoke_copy_objects();  // copies the two just pasted; the next paste is +20 again
    EXPECT_EQ(*state.paste_offset, 20.f);
    app.invoke_paste_objects();
    // The source is now B's second copy at x = 35, z = 40, so the new one stands at 55 and 60. Its
    // name already had the suffix and gets another.
    EXPECT_EQ(last().transform.translation_mm, glm::vec3(-5 + 40 + 20, 0, 60));
    EXPECT_EQ(last().name, "B — копия — копия");
}

TEST_F(Editing, CutThenPastePutsObjectsBackUnderTheirNames) {
    add_object(scene(), "A", Cube{}, 10);
    const ObjectId b = add_object(scene(), "B", Cube{}, 40);
    app.invoke_select_object(id_text(b), false);
    app.invoke_cut_objects();
    EXPECT_EQ(app.get_status_text(), "Объекты вырезаны");
    EXPECT_EQ(names(scene()), std::vector<std::string>({"A"}));
    EXPECT_EQ(selected(), std::nullopt);
    // Zero makes the first paste after a cut a return to the same place, and copied_objects adds
    // no suffix at zero offset.
    EXPECT_EQ(*state.paste_offset, 0.f);
    EXPECT_TRUE(app.get_unsaved());

    app.invoke_paste_objects();
    EXPECT_EQ(last().name, "B");
    EXPECT_EQ(last().transform.translation_mm, glm::vec3(40, 0, 0));
    EXPECT_NE(last().id, b) << "pasted objects get new ids";
    // The first paste raised the offset to 20, so from here on the cut objects paste as ordinary
    // copies, shifted and with the suffix.
    app.invoke_paste_objects();
    EXPECT_EQ(last().name, "B — копия");
    EXPECT_EQ(last().transform.translation_mm, glm::vec3(60, 0, 20));
}

TEST_F(Editing, ClipboardHandlersAreGuardedAndNeedASelection) {
    add_object(scene(), "A");
    app.invoke_copy_objects();  // nothing selected
    EXPECT_FALSE(app.get_can_paste());
    app.invoke_select_object("1", false);
    app.invoke_copy_objects();
    // Each entry switches one blocking condition: the home screen, a running job or text being
    // edited. The loop turns it off again before the next, so every condition is tested alone.
    const std::function<void(bool)> guards[] = {
        [&](bool on) { app.set_home_visible(on); },
        [&](bool on) { app.set_busy(on); },
        [&](bool on) { app.input_state()->set_editing(on); },
    };
    for (const auto& guard : guards) {
        guard(true);
        app.set_status_text("");
        app.invoke_paste_objects();
        app.invoke_cut_objects();
        app.invoke_copy_objects();
        EXPECT_EQ(scene().objects().size(), 1u);
        // The object count is not enough by itself: a paste followed by a cut of the pasted copy
        // would end at one object again, but it would leave a status message.
        EXPECT_EQ(app.get_status_text(), "");
        guard(false);
    }
    // Objects copied in one scene paste into another (the clipboard belongs to the program).
    *state.scene = Scene();
    app.invoke_paste_objects();
    ASSERT_EQ(scene().objects().size(), 1u);
    // The offset is still 20 from the copy before the guards, hence the suffix on the name.
    EXPECT_EQ(last().name, "A — копия");
}

TEST_F(Editing, FailedCutOrPasteLeavesClipboardAndOffset) {
    add_object(scene(), "A");
    app.invoke_select_object("1", false);
    app.invoke_copy_objects();
    scene().set_next_id_for_testing(kMaxObjectId);
    app.invoke_paste_objects();
    EXPECT_EQ(app.get_status_text(), "Идентификаторы объектов закончились");
    // The offset advances after a successful paste, so a retry after this failure would use the
    // same place.
    EXPECT_EQ(*state.paste_offset, 20.f);
    EXPECT_EQ(scene().objects().size(), 1u);

    // A paste that would push a copy out of range is refused by the scene.
    Scene far;
    // The scene accepts 999990 itself, but the paste offset makes it 1000010, which is out of
    // range.
    auto add = add_command("Far", Cube{}, 999990.f);
    ASSERT_TRUE(far.apply(add).ok());
    *state.scene = far;
    // Replacing the scene also replaced its exhausted id counter, so the paste below fails for its
    // position and not for want of an id.
    app.invoke_select_object("1", false);
    app.invoke_copy_objects();
    app.invoke_paste_objects();
    EXPECT_EQ(app.get_status_text(), "Недопустимое положение, поворот или масштаб");
    EXPECT_EQ(scene().objects().size(), 1u);
}

TEST(CopiedObjects, LongNamesAreCutByCharactersNotBytes) {
    Object o;
    o.name = std::string();
    for (int i = 0; i < 95; ++i) o.name += "ж";  // two bytes each
    const auto copies = copied_objects({o}, 20);
    // The suffix has 8 characters, and 95 + 8 would exceed the limit of 100 for a name. The base
    // is therefore cut to 90, which gives 98.
    const std::string expected = cut_scalars(o.name, 90) + " — копия";
    EXPECT_EQ(copies[0].name, expected);
    EXPECT_EQ(count_scalars(copies[0].name), 98u);
    // A cut at an arbitrary byte could split a two-byte letter and leave invalid UTF-8.
    EXPECT_TRUE(is_valid_utf8(copies[0].name));
    // A zero or negative offset means no suffix, so the 95 characters need no cutting.
    EXPECT_EQ(copied_objects({o}, 0)[0].name, o.name);
    EXPECT_EQ(copied_objects({o}, -5)[0].name, o.name);
}

TEST_F(Editing, DuplicateCopiesTheWholeSelectionWithoutTouchingThePasteOffset) {
    for (const char* n : {"A", "B", "C", "D"}) add_object(scene(), n);
    // Selected out of scene order, with B last and so primary; the copies still come out as A, B,
    // C.
    for (const char* id : {"3", "1", "2"}) app.invoke_select_object(id, true);
    *state.paste_offset = 0;
    app.invoke_duplicate_object("");
    EXPECT_EQ(names(scene()), std::vector<std::string>({"A", "B", "C", "D", "A — копия", "B — копия", "C — копия"}));
    // The shift is 20 although the paste offset was set to 0, so duplicating uses its own step.
    EXPECT_EQ(last().transform.translation_mm, glm::vec3(20, 0, 20));
    EXPECT_EQ(group_ids(app), QStringList({"5", "6", "7"}));
    EXPECT_EQ(selected(), ObjectId(7));
    EXPECT_EQ(*state.paste_offset, 0.f);
    EXPECT_EQ(app.get_status_text(), "");

    // An explicit id overrides the selection, which at this point holds the three new copies.
    app.invoke_duplicate_object("4");
    EXPECT_EQ(last().name, "D — копия");
    EXPECT_EQ(group_ids(app), QStringList({"8"}));
    const auto count = scene().objects().size();
    // An unknown id, or empty text with nothing selected, adds nothing.
    app.invoke_duplicate_object("99");
    app.invoke_deselect();
    app.invoke_duplicate_object("");
    EXPECT_EQ(scene().objects().size(), count);
}

TEST_F(Editing, RenameShowsItsErrorInTheCaption) {
    const ObjectId id = add_object(scene(), "Куб 1");
    app.invoke_rename("Ничего");  // no selection
    EXPECT_EQ(object(id).name, "Куб 1");
    app.invoke_select_object(id_text(id), false);
    *state.scene_changed = false;
    app.invoke_rename("Куб 1");
    EXPECT_FALSE(app.get_unsaved()) << "same name";
    // The single step is the add itself; committing an unchanged name records none.
    EXPECT_EQ(scene().undo_stack().size(), 1u);

    struct Case {
        QString text;
        bool ok;
    };
    // The limit counts characters: 100 of these letters take 200 bytes in UTF-8 and are still
    // accepted. Text of spaces alone counts as empty, though outer spaces around a real name are
    // kept.
    const Case cases[] = {
        {"   ", false},
        {"", false},
        {QString(101, QChar(u'я')), false},
        {QString(100, QChar(u'я')), true},
        {"  Деталь  ", true},  // stored as typed
    };
    for (const Case& c : cases) {
        app.set_unsaved(false);
        app.invoke_rename(c.text);
        if (c.ok) {
            EXPECT_EQ(QString::fromStdString(object(id).name), c.text);
            EXPECT_TRUE(app.get_unsaved());
            EXPECT_EQ(app.get_selection_text(), c.text + " · ID 1");
        } else {
            EXPECT_EQ(app.get_selection_text(), "Название объекта должно содержать от 1 до 100 символов");
            EXPECT_FALSE(app.get_unsaved());
        }
    }
    EXPECT_FALSE(*state.scene_changed) << "names are not drawn";
}

TEST_F(Editing, SetHoleTogglesTheNamedObjectAndKeepsThePrimary) {
    const ObjectId a = add_object(scene(), "A"), b = add_object(scene(), "B");
    app.invoke_set_hole("");
    EXPECT_EQ(app.get_status_text(), "Выберите объект");
    app.invoke_select_object(id_text(a), true);
    app.invoke_select_object(id_text(b), true);  // b primary
    // The id names an object other than the primary. It is toggled, while the selection shrinks to
    // the primary B.
    app.invoke_set_hole(id_text(a));
    EXPECT_TRUE(object(a).is_hole);
    EXPECT_EQ(app.get_status_text(), "Объект стал отверстием");
    EXPECT_EQ(group_ids(app), QStringList({"2"}));
    EXPECT_EQ(selected(), b);
    EXPECT_EQ(app.get_scene_objects()->rows()[0].name, "A · Отверстие");
    app.invoke_set_hole(id_text(a));
    EXPECT_FALSE(object(a).is_hole);
    EXPECT_EQ(app.get_status_text(), "Объект стал телом");
    // Empty text stands for the primary object.
    app.invoke_set_hole("");
    EXPECT_TRUE(object(b).is_hole);
    EXPECT_TRUE(app.get_selection_is_hole());
    app.set_status_text("");
    app.invoke_set_hole("42");
    EXPECT_EQ(app.get_status_text(), "Выберите объект");
    // A primary selection that names nothing any more: nothing happens.
    selected() = 42;
    app.set_status_text("");
    app.invoke_set_hole("");
    EXPECT_EQ(app.get_status_text(), "");
}

TEST_F(Editing, SetColorParsesAndSkipsTheSameColour) {
    const ObjectId id = add_object(scene(), "A");
    const ObjectId other = add_object(scene(), "B");
    app.invoke_select_object(id_text(other), true);
    app.invoke_select_object(id_text(id), true);
    app.invoke_set_color("  #e85a59  ");
    // E8, 5A and 59 are 232, 90 and 89. Surrounding spaces and lower case are accepted.
    EXPECT_EQ(object(id).color, Color(232 / 255.f, 90 / 255.f, 89 / 255.f, 1));
    EXPECT_EQ(object(other).color, Color(0.25f, 0.6f, 0.9f, 1)) << "only the primary object";
    EXPECT_EQ(app.get_status_text(), "Цвет изменён");
    EXPECT_EQ(app.get_color_hex(), "#E85A59");
    EXPECT_TRUE(app.get_unsaved());

    app.set_unsaved(false);
    app.set_status_text("");
    const auto steps = scene().undo_stack().size();
    // The field is set by hand because the handler must put the normalised text back even when the
    // colour itself does not change.
    app.set_color_hex("e85a59");  // as typed into the field
    app.invoke_set_color("e85a59");
    EXPECT_EQ(app.get_color_hex(), "#E85A59");
    EXPECT_EQ(app.get_status_text(), "");
    EXPECT_FALSE(app.get_unsaved());
    EXPECT_EQ(scene().undo_stack().size(), steps);

    // Wrong lengths, a non-hex letter, a doubled hash, a space among the digits and a full-width
    // letter are all refused.
    for (const char* bad : {"#e85a5", "#e85a5900", "#e85g59", "", "#", "##e85a59", "e8 5a59", "#ｅ85a59"}) {
        app.set_status_text("");
        app.invoke_set_color(bad);
        EXPECT_EQ(app.get_status_text(), "Введите цвет в формате #RRGGBB") << bad;
    }
    // A space between the hash and the digits is allowed, unlike one among the digits.
    EXPECT_EQ(parse_color("# 00ff80 "), Color(0, 1, 128 / 255.f, 1));
    EXPECT_EQ(parse_color("ABCDEF"), Color(0xAB / 255.f, 0xCD / 255.f, 0xEF / 255.f, 1));

    app.invoke_deselect();
    app.set_status_text("");
    // The selection is checked before the text, so even an invalid colour gives no error here.
    app.invoke_set_color("zz");  // nothing selected: nothing at all
    EXPECT_EQ(app.get_status_text(), "");
}

// A colour between two 8-bit steps (the palette's own) shows as its nearest hex: committing that text,
// however it is written, changes nothing; the next step up does.
TEST_F(Editing, SetColorOfTheShownHexChangesNothing) {
    const ObjectId id = add_object(scene(), "A");  // colour (0.25, 0.6, 0.9)
    app.invoke_select_object(id_text(id), false);
    // Red is 0.25 * 255 = 63.75, shown as 40, which is 64.
    ASSERT_EQ(app.get_color_hex(), "#4099E5");
    const Color before = object(id).color;
    const auto steps = scene().undo_stack().size();
    for (const char* same : {"#4099E5", "4099e5", "  #4099e5 "}) {
        app.set_unsaved(false);
        app.set_status_text("");
        app.set_color_hex(same);
        app.invoke_set_color(same);
        // Parsing the shown text gives 64 / 255, about 0.251, and not the stored 0.25. Comparing
        // exact colours would record a change the user never made, so the stored value has to
        // survive.
        EXPECT_EQ(object(id).color, before) << same;
        EXPECT_EQ(scene().undo_stack().size(), steps) << same;
        EXPECT_EQ(app.get_status_text(), "") << same;
        EXPECT_FALSE(app.get_unsaved()) << same;
        EXPECT_EQ(app.get_color_hex(), "#4099E5") << same;
    }
    app.invoke_set_color("#4099E6");
    // Blue differs by one step, and then the whole parsed colour is stored, so red becomes exactly
    // 64 / 255 as well.
    EXPECT_EQ(object(id).color, Color(0x40 / 255.f, 0x99 / 255.f, 0xE6 / 255.f, 1));
    EXPECT_EQ(scene().undo_stack().size(), steps + 1);
    EXPECT_EQ(app.get_status_text(), "Цвет изменён");
}

TEST_F(Editing, UndoAndRedoKeepOrDropTheSelection) {
    app.invoke_add_cube();
    EXPECT_EQ(selected(), ObjectId(1));
    app.set_unsaved(false);
    app.invoke_undo();
    EXPECT_TRUE(scene().objects().empty());
    // The selected object no longer exists after the undo, so the selection is dropped with it.
    EXPECT_EQ(selected(), std::nullopt);
    EXPECT_TRUE(app.get_unsaved());
    app.invoke_redo();
    ASSERT_EQ(scene().objects().size(), 1u);
    EXPECT_EQ(selected(), std::nullopt) << "redo does not select";
    EXPECT_EQ(app.get_scene_objects()->count(), 1);

    app.invoke_select_object("1", false);
    app.invoke_apply_values(1, "50", "0.0", "0.0");
    app.invoke_undo();
    EXPECT_EQ(selected(), ObjectId(1)) << "the object still exists";
    // The position field follows undo and redo without the object being selected again.
    EXPECT_EQ(app.get_position_x(), "0.0");
    app.invoke_redo();
    EXPECT_EQ(app.get_position_x(), "50.0");

    // Nothing to redo: nothing changes, not even unsaved.
    app.set_unsaved(false);
    *state.scene_changed = false;
    app.invoke_redo();
    EXPECT_FALSE(app.get_unsaved());
    EXPECT_FALSE(*state.scene_changed);
    // The first undo takes back the move and the second the add; the third finds nothing left and
    // does no harm.
    app.invoke_undo();
    app.invoke_undo();
    app.invoke_undo();
    EXPECT_TRUE(scene().objects().empty());
}

int main(int argc, char** argv) { return run_controller_tests(argc, argv); }
