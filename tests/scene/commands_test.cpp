/*
 * Drives Scene::apply with commands and checks what comes back and what happens to the object
 * list, the next id and the undo and redo stacks. The larger tests are tables: a row supplies a
 * command and its expected outcome, and one loop builds a new scene for the row, applies the
 * command and compares. A refused command must leave those four pieces of state as they were,
 * while a command that changes something must add exactly one undo step. Commands that combine
 * objects carry copies of them, so such a command has to be built from the scene it will be
 * applied to, after any setup changes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fixtures.hpp"

using namespace vx;
using namespace vx::testing;

namespace {

// Serves as the "no ids left" value of the next id. It is never handed out itself: the largest id
// a new object can get is kMax - 1.
constexpr ObjectId kMax = kMaxObjectId;

// A scene whose next id is `next`, holding A and C and an object with id next - 1.
Scene scene_at(ObjectId next) {
    // from_objects sets the next id to one past the largest id present, so an object with id next
    // - 1 puts the counter exactly at `next`. The argument must not be 2 or 4, because the third
    // object would then repeat id 1 or 3 and the scene would be refused.
    return scene_of({object(1, "A"), object(3, "C"), object(next - 1, "Last")});
}

// The defaults are all valid, so a caller passes only the argument it wants to be wrong, plus
// those before it. The object is always a body, never a hole.
cmd::AddObject add(std::string name, Primitive p = Cube{}, Transform t = {}, Color c = {1, 0, 0, 1}) {
    return cmd::AddObject{std::move(name), std::move(p), t, c, false};
}

// Takes the object by value, so the scene keeps its own name and the returned copy no longer
// matches it. Combine rows use this to produce a stale source.
Object with_name(Object o, std::string name) {
    o.name = std::move(name);
    return o;
}

// One row of the error table. The scene and the command are stored as functions rather than
// values, so each row starts from its own scene and nothing carries over from an earlier row.
struct ErrorCase {
    const char* what;
    std::function<Scene()> make;
    // Receives the prepared scene so that a row can copy live objects out of it. Rows that do not
    // need the scene ignore the argument.
    std::function<Command(const Scene&)> command;
    SceneError expected;
};

}  // namespace

// Every error of every command, each row built so that the checks before the expected one pass and the
// checks after it would fail too: the row pins the order.
TEST(Commands, ErrorsInCheckOrder) {
    // NaN in a single component is enough to make the colour invalid. The other three are in
    // range, so a check that looked only at the first component would miss it.
    const Color bad_color{0.5f, std::nanf(""), 0.5f, 1};
    // Holds ids 1, 3 and kMax - 1, so the next id is kMax and no new object can be given one. Ids
    // 1 and 3 are there for the combine rows to use as sources.
    const auto exhausted = [] { return scene_at(kMax); };
    // A row with two things wrong shows which check comes first. With ids exhausted and a blank
    // name, AddObjects answers IdsExhausted but AddObject answers InvalidName, so the two must not
    // be made to share one order. In the row with one id left, the next id is kMax - 1: the first
    // object could have it, the second could not, and the whole command is refused rather than
    // half applied.
    const ErrorCase cases[] = {
        // AddObjects: empty, ids, then data in list order.
        {"AddObjects empty, ids exhausted", exhausted, [](auto&) { return cmd::AddObjects{}; }, SceneError::NotFound},
        {"AddObjects ids exhausted before bad data", exhausted,
         [](auto&) { return cmd::AddObjects{{object(0, "   ")}}; }, SceneError::IdsExhausted},
        {"AddObjects two with one id left", [] { return scene_at(kMax - 1); },
         [](auto&) { return cmd::AddObjects{{object(0, "x"), object(0, "y")}}; }, SceneError::IdsExhausted},
        {"AddObjects first failure in list order", abc,
         [&](auto&) { return cmd::AddObjects{{object(0, "ok", Cube{}, false, bad_color), object(0, "")}}; },
         SceneError::InvalidColor},
        {"AddObjects second object invalid", abc,
         [](auto&) { return cmd::AddObjects{{object(0, "ok"), object(0, "bad", Sphere{0})}}; },
         SceneError::InvalidSize},
        // DeleteObjects.
        {"DeleteObjects empty", abc, [](auto&) { return cmd::DeleteObjects{}; }, SceneError::NotFound},
        {"DeleteObjects one id missing", abc, [](auto&) { return cmd::DeleteObjects{{1, 99, 3}}; },
         SceneError::NotFound},
        {"DeleteObjects on an empty scene", [] { return Scene{}; }, [](auto&) { return cmd::DeleteObjects{{1}}; },
         SceneError::NotFound},
        // AddObject: data before ids, data in validate_data order.
        {"AddObject bad name before ids", exhausted, [](auto&) { return add(""); }, SceneError::InvalidName},
        {"AddObject ids exhausted", exhausted, [](auto&) { return add("x"); }, SceneError::IdsExhausted},
        {"AddObject name before size", abc, [](auto&) { return add(" ", Sphere{0}); }, SceneError::InvalidName},
        {"AddObject size before transform", abc, [](auto&) { return add("x", Sphere{0}, bad_transform()); },
         SceneError::InvalidSize},
        {"AddObject transform before colour", abc,
         [&](auto&) { return add("x", Sphere{1}, bad_transform(), bad_color); }, SceneError::InvalidTransform},
        {"AddObject colour", abc, [&](auto&) { return add("x", Sphere{1}, {}, bad_color); }, SceneError::InvalidColor},
        {"AddObject invalid UTF-8 name", abc, [](auto&) { return add("\xD0"); }, SceneError::InvalidName},
        {"AddObject open mesh", abc, [](auto&) { return add("m", MeshPrimitive{open_mesh()}); },
         SceneError::InvalidSize},
        // SetTransform, SetPrimitive, Rename, SetColor: validation before lookup.
        {"SetTransform invalid for a missing id", abc,
         [](auto&) { return cmd::SetTransform{99, bad_transform()}; }, SceneError::InvalidTransform},
        {"SetTransform missing id", abc, [](auto&) { return cmd::SetTransform{99, at(5)}; }, SceneError::NotFound},
        {"SetPrimitive invalid for a missing id", abc, [](auto&) { return cmd::SetPrimitive{99, Torus{5, 5}}; },
         SceneError::InvalidSize},
        {"SetPrimitive missing id", abc, [](auto&) { return cmd::SetPrimitive{99, Sphere{3}}; }, SceneError::NotFound},
        {"SetPrimitive open mesh", abc, [](auto&) { return cmd::SetPrimitive{1, MeshPrimitive{open_mesh()}}; },
         SceneError::InvalidSize},
        {"Rename blank for a missing id", abc, [](auto&) { return cmd::Rename{99, "\t \xC2\xA0"}; },
         SceneError::InvalidName},
        {"Rename missing id", abc, [](auto&) { return cmd::Rename{99, "x"}; }, SceneError::NotFound},
        {"Rename 101 letters", abc, [](auto&) { return cmd::Rename{1, repeat("Я", 101)}; }, SceneError::InvalidName},
        {"DeleteObject missing id", abc, [](auto&) { return cmd::DeleteObject{99}; }, SceneError::NotFound},
        {"DeleteObject id 0", abc, [](auto&) { return cmd::DeleteObject{0}; }, SceneError::NotFound},
        {"SetHole missing id", abc, [](auto&) { return cmd::SetHole{99, true}; }, SceneError::NotFound},
        {"SetColor invalid for a missing id", abc, [&](auto&) { return cmd::SetColor{99, bad_color}; },
         SceneError::InvalidColor},
        {"SetColor alpha above 1", abc, [](auto&) { return cmd::SetColor{1, {0, 0, 0, 1.5f}}; },
         SceneError::InvalidColor},
        {"SetColor negative", abc, [](auto&) { return cmd::SetColor{1, {-0.01f, 0, 0, 1}}; },
         SceneError::InvalidColor},
        {"SetColor missing id", abc, [](auto&) { return cmd::SetColor{99, {0, 0, 0, 1}}; }, SceneError::NotFound},
        // ReplaceWithCombined: selection, mesh, transform, staleness, ids.
        {"Combine one source", abc,
         [](auto& s) { return cmd::ReplaceWithCombined{{*s.get(1)}, bad_transform(), open_mesh()}; },
         SceneError::InvalidSelection},
        {"Combine no sources", abc, [](auto&) { return cmd::ReplaceWithCombined{{}, {}, cube_mesh()}; },
         SceneError::InvalidSelection},
        {"Combine holes only",
         [] { return scene_of({object(1, "H1", Cube{}, true), object(2, "H2", Cube{}, true)}); },
         [](auto& s) { return cmd::ReplaceWithCombined{{*s.get(1), *s.get(2)}, bad_transform(), open_mesh()}; },
         SceneError::InvalidSelection},
        {"Combine invalid mesh before transform", abc,
         [](auto& s) { return cmd::ReplaceWithCombined{{*s.get(1), *s.get(3)}, bad_transform(), open_mesh()}; },
         SceneError::InvalidSize},
        {"Combine without a mesh", abc,
         [](auto& s) { return cmd::ReplaceWithCombined{{*s.get(1), *s.get(3)}, {}, nullptr}; },
         SceneError::InvalidSize},
        {"Combine invalid transform before staleness", abc,
         [](auto& s) {
             // Three conditions meet here: the mesh is good, the transform is bad and the first
             // source is stale. Getting InvalidTransform shows that the transform is checked
             // before the sources are compared with the scene.
             return cmd::ReplaceWithCombined{{with_name(*s.get(1), "old"), *s.get(3)}, bad_transform(), cube_mesh()};
         },
         SceneError::InvalidTransform},
        {"Combine source listed twice", abc,
         [](auto& s) { return cmd::ReplaceWithCombined{{*s.get(1), *s.get(3), *s.get(1)}, {}, cube_mesh()}; },
         SceneError::Stale},
        {"Combine renamed source", abc,
         [](auto& s) { return cmd::ReplaceWithCombined{{*s.get(1), with_name(*s.get(3), "C2")}, {}, cube_mesh()}; },
         SceneError::Stale},
        {"Combine moved source", abc,
         [](auto& s) {
             // The copy differs from the live object in translation alone, x = 1 instead of 0. Id
             // and name still match, so comparing only those would not notice that the source has
             // moved.
             Object moved = *s.get(3);
             moved.transform = at(1);
             return cmd::ReplaceWithCombined{{*s.get(1), moved}, {}, cube_mesh()};
         },
         SceneError::Stale},
        {"Combine deleted source", abc,
         [](auto& s) { return cmd::ReplaceWithCombined{{*s.get(1), object(99, "gone")}, {}, cube_mesh()}; },
         SceneError::Stale},
        {"Combine on an empty scene", [] { return Scene{}; },
         [](auto&) { return cmd::ReplaceWithCombined{{object(1, "A"), object(3, "C")}, {}, cube_mesh()}; },
         SceneError::Stale},
        {"Combine staleness before ids", exhausted,
         [](auto& s) { return cmd::ReplaceWithCombined{{*s.get(1), with_name(*s.get(3), "C2")}, {}, cube_mesh()}; },
         SceneError::Stale},
        {"Combine ids exhausted", exhausted,
         [](auto& s) { return cmd::ReplaceWithCombined{{*s.get(1), *s.get(3)}, {}, cube_mesh()}; },
         SceneError::IdsExhausted},
    };
    // The setup runs before the command is built, which matters for the combine rows: their copies
    // must include the colour set here, or they would count as stale for the wrong reason.
    for (const auto& c : cases) {
        Scene s = c.make();
        // A history to keep: one step done and one undone.
        if (!s.objects().empty()) {
            // The empty scenes have no object to change, so they skip this block and are checked
            // with two empty stacks.
            const ObjectId first = s.objects()[0].id;
            // Neither setup command creates an object, so the next id, exhausted in some rows,
            // stays where the row put it.
            ASSERT_TRUE(s.apply(cmd::SetColor{first, {0.5f, 0.5f, 0.5f, 0.5f}}).ok());
            ASSERT_TRUE(s.apply(cmd::Rename{first, "renamed"}).ok());
            // Leaves one step on each stack. With both non-empty, a failing command that recorded
            // a step or cleared the redo stack would change a size below.
            ASSERT_TRUE(s.undo());
        }
        // A full copy, not a reference, since the comparison after apply needs the old contents.
        const ObjectList before = s.objects();
        const std::size_t undo = s.undo_stack().size(), redo = s.redo_stack().size();
        const ObjectId next = s.next_id();
        // The command is built from `s` as it stands now, so an unmodified copy of a source equals
        // the live object.
        const auto r = s.apply(c.command(s));
        // An unexpected success ends the whole test, because there would be no error to read on
        // the next line. The checks after it are EXPECT, so a wrong error or a changed stack in
        // one row does not hide the rows that follow.
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error(), c.expected) << c.what;
        EXPECT_TRUE(s.objects() == before) << c.what;
        EXPECT_EQ(s.undo_stack().size(), undo) << c.what;
        EXPECT_EQ(s.redo_stack().size(), redo) << c.what;
        // A refused command must not use up ids. If it did, repeated failures would move the
        // counter towards its limit.
        EXPECT_EQ(s.next_id(), next) << c.what;
    }
}

// Both objects arrive with id 7, which would be a duplicate if it were kept. The scene numbers
// them itself in list order, 12 and 13, starting from its own counter.
TEST(Commands, AddObjectsIgnoresCarriedIds) {
    Scene s = scene_of({object(11, "eleven")});
    ASSERT_EQ(s.next_id(), 12u);
    // The values differ from the defaults and the name has blanks around it, so a field that was
    // dropped, reset or trimmed on the way in would show up in the comparison below.
    Object a = object(7, "  a  ", Sphere{3}, true, {0, 0.5f, 1, 0.25f});
    a.transform = at(1, 2, 3);
    const auto r = s.apply(cmd::AddObjects{{a, object(7, "b")}});
    ASSERT_TRUE(r.ok());
    // For several objects the result is the id of the last one: 12 goes to the first, 13 to the
    // second, and 13 is returned.
    EXPECT_EQ(r.value(), std::optional<ObjectId>(13));
    ASSERT_EQ(s.objects().size(), 3u);
    // Swapping only the id and then comparing whole objects covers the remaining fields in one
    // check.
    Object expected = a;
    expected.id = 12;
    EXPECT_TRUE(s.objects()[1] == expected);
    EXPECT_EQ(s.objects()[2].id, 13u);
    EXPECT_EQ(s.objects()[2].name, "b");
    EXPECT_EQ(s.next_id(), 14u);
    // Two objects were added by one command, so a single undo step removes both.
    EXPECT_EQ(s.undo_stack().size(), 1u);
}

// Walks the counter over its upper edge. The scene starts with next id kMax - 1, one add succeeds
// and takes that id, the counter lands on kMax, and from then on all three commands that create an
// object are refused.
TEST(Commands, LastIdsOfTheRange) {
    Scene s = scene_at(kMax - 1);
    ASSERT_EQ(s.next_id(), kMax - 1);
    const auto r = s.apply(cmd::AddObjects{{object(0, "last")}});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), std::optional<ObjectId>(kMax - 1));
    EXPECT_EQ(s.next_id(), kMax);
    EXPECT_EQ(s.apply(add("x")).error(), SceneError::IdsExhausted);
    EXPECT_EQ(s.apply(cmd::AddObjects{{object(0, "x")}}).error(), SceneError::IdsExhausted);
    // The sources are current and the mesh is good, so the missing id is the only reason left for
    // refusal. Combining removes two objects, yet their ids are not reused for the result.
    const auto combine = cmd::ReplaceWithCombined{{*s.get(1), *s.get(3)}, {}, cube_mesh()};
    EXPECT_EQ(s.apply(combine).error(), SceneError::IdsExhausted);

    // This scene has no objects, which shows that the counter decides and not the ids in use.
    Scene at_end;
    at_end.set_next_id_for_testing(kMax);
    EXPECT_EQ(at_end.apply(add("x")).error(), SceneError::IdsExhausted);
}

TEST(Commands, EachCommandSucceeds) {
    // Kept in a variable because the SetPrimitive row checks that the scene holds this very mesh
    // and not an equal copy.
    const auto mesh = cube_mesh(7);
    struct Case {
        const char* what;
        Command command;
        // What apply must return: the new object's id for the commands that add one, which is 4
        // because abc() uses 1 to 3, and no value for the others.
        std::optional<ObjectId> result;
        // Runs on the scene after the command. An ASSERT inside it leaves only this function, so
        // the loop still goes on to the next row.
        std::function<void(const Scene&)> check;
    };
    const Case cases[] = {
        {"AddObject", add("  слово  ", Torus{5, 1}, at(3), {0, 1, 0, 1}), 4,
         [](const Scene& s) {
             ASSERT_EQ(s.objects().size(), 4u);
             const Object& o = s.objects().back();
             EXPECT_EQ(o.id, 4u);
             EXPECT_EQ(o.name, "  слово  ");  // stored untrimmed
             EXPECT_TRUE(o.primitive == Primitive(Torus{5, 1}));
             EXPECT_TRUE(o.transform == at(3));
             EXPECT_EQ(o.color, Color(0, 1, 0, 1));
             EXPECT_EQ(s.next_id(), 5u);
         }},
        {"AddObject hole", cmd::AddObject{"h", Cone{1, 2}, {}, {0, 0, 0, 0}, true}, 4,
         [](const Scene& s) { EXPECT_TRUE(s.get(4)->is_hole); }},
        {"DeleteObjects with a repeated id", cmd::DeleteObjects{{3, 1, 3}}, std::nullopt,
         [](const Scene& s) {
             // The ids were given as 3, 1, 3. The repeat is accepted and not reported as missing
             // the second time, so just object 2 is left.
             ASSERT_EQ(s.objects().size(), 1u);
             EXPECT_EQ(s.objects()[0].id, 2u);
         }},
        {"DeleteObject keeps the order", cmd::DeleteObject{2}, std::nullopt,
         [](const Scene& s) {
             // Ids 1 and 3 must stay in this order. Filling the gap with the last object would
             // also leave 1, 3 here, but an insertion at the front would not.
             ASSERT_EQ(s.objects().size(), 2u);
             EXPECT_EQ(s.objects()[0].id, 1u);
             EXPECT_EQ(s.objects()[1].id, 3u);
         }},
        {"SetTransform", cmd::SetTransform{3, at(-5, 6, 7)}, std::nullopt,
         [](const Scene& s) { EXPECT_TRUE(s.get(3)->transform == at(-5, 6, 7)); }},
        {"SetPrimitive to a mesh", cmd::SetPrimitive{1, MeshPrimitive{mesh}}, std::nullopt,
         [mesh](const Scene& s) { EXPECT_EQ(s.get(1)->primitive.mesh()->get(), mesh.get()); }},
        {"Rename keeps blanks", cmd::Rename{2, "  Б  "}, std::nullopt,
         [](const Scene& s) { EXPECT_EQ(s.get(2)->name, "  Б  "); }},
        {"SetHole", cmd::SetHole{1, true}, std::nullopt, [](const Scene& s) { EXPECT_TRUE(s.get(1)->is_hole); }},
        {"SetColor with -0", cmd::SetColor{1, {-0.0f, 1, 0.5f, 0}}, std::nullopt,
         [](const Scene& s) { EXPECT_EQ(s.get(1)->color, Color(0, 1, 0.5f, 0)); }},
    };
    for (const auto& c : cases) {
        Scene s = abc();
        const auto r = s.apply(c.command);
        ASSERT_TRUE(r.ok()) << c.what;
        EXPECT_EQ(r.value(), c.result) << c.what;
        // Exactly one step per command, including the one that deletes two objects.
        EXPECT_EQ(s.undo_stack().size(), 1u) << c.what;
        c.check(s);
    }
}

// A command whose result equals the present state succeeds but is not a step. Otherwise setting a
// value to what it already is would clear the redo stack and leave an undo that appears to do
// nothing.
TEST(Commands, UnchangedResultRecordsNothing) {
    const Scene base = scene_of({object(1, "A"), object(2, "B", Sphere{20}, true), object(3, "C"),
                                 object(4, "Z", Cube{}, false, {0, 0, 0, 1})});
    // Refers into `base`, which is never changed, so rows built from its colour and transform are
    // sure to be no-ops on the copies.
    const Object& a = *base.get(1);
    const Command cases[] = {
        cmd::SetHole{1, false},
        cmd::SetHole{2, true},
        cmd::SetColor{1, a.color},
        cmd::Rename{1, "A"},
        cmd::SetTransform{1, a.transform},
        cmd::SetPrimitive{1, Cube{}},
        cmd::SetColor{4, {-0.0f, 0, -0.0f, 1}},  // equal under float comparison
    };
    for (const auto& c : cases) {
        Scene s = base;
        // Doing and undoing a step on object 3 leaves the undo stack empty and one redo step. The
        // rows touch objects 1, 2 and 4, so this step does not affect whether they change
        // anything.
        ASSERT_TRUE(s.apply(cmd::SetHole{3, true}).ok());
        ASSERT_TRUE(s.undo());
        ASSERT_EQ(s.redo_stack().size(), 1u);
        const auto r = s.apply(c);
        ASSERT_TRUE(r.ok()) << c.index();
        EXPECT_TRUE(s.undo_stack().empty()) << c.index();
        EXPECT_EQ(s.redo_stack().size(), 1u) << c.index() << ": the redo stack is kept";
    }
}

// Three orders are kept apart here: the scene order gives the place, the source order gives name
// and colour, and the counter gives the id.
TEST(Commands, ReplaceWithCombinedTakesTheFirstPlace) {
    // Scene order C, X, A, B; sources [hole A, body B, body C].
    Scene s = scene_of({object(3, "C", Sphere{5}, false, {0, 0, 1, 1}), object(4, "X"),
                        object(1, "A", Cube{}, true, {1, 0, 0, 1}), object(2, "B", Cone{2, 3}, false, {0, 1, 0, 1})});
    const auto mesh = cube_mesh(30);
    const Transform t = at(10, 20, 30);
    // The sources are copied out before apply removes the originals, so the command does not
    // depend on objects that are about to disappear.
    const auto r = s.apply(cmd::ReplaceWithCombined{{*s.get(1), *s.get(2), *s.get(3)}, t, mesh});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value(), std::optional<ObjectId>(5));
    EXPECT_EQ(s.next_id(), 6u);
    ASSERT_EQ(s.objects().size(), 2u);
    // Of the sources, C stands first in the scene, at index 0, so the result goes there even
    // though C is last in the command's list.
    const Object& merged = s.objects()[0];
    EXPECT_EQ(merged.id, 5u);
    // Name and colour come from the first source that is not a hole. A leads the list but is a
    // hole, so B supplies both.
    EXPECT_EQ(merged.name, "B");
    EXPECT_EQ(merged.color, Color(0, 1, 0, 1));
    EXPECT_FALSE(merged.is_hole);
    EXPECT_TRUE(merged.transform == t);
    ASSERT_NE(merged.primitive.mesh(), nullptr);
    EXPECT_EQ(merged.primitive.mesh()->get(), mesh.get());
    // X was not a source; it keeps its id and now follows the merged object.
    EXPECT_EQ(s.objects()[1].id, 4u);
    EXPECT_EQ(s.undo_stack().size(), 1u);
    // Removing three objects and adding one is a single step, so one undo brings back all four.
    EXPECT_TRUE(s.undo());
    EXPECT_EQ(s.objects().size(), 4u);
}

// The staleness check must use float comparison. The copies below differ from the live object in
// the sign bit of two zeros; a bytewise comparison would call that stale and refuse the command.
TEST(Commands, ReplaceWithCombinedComparesByFloatEquality) {
    Scene s = scene_of({object(1, "A", Cube{}, false, {0, 0, 0, 1}), object(2, "B")});
    Object a = *s.get(1);
    a.color.r = -0.0f;  // equal to 0
    a.transform.translation_mm.x = -0.0f;
    EXPECT_TRUE(s.apply(cmd::ReplaceWithCombined{{a, *s.get(2)}, {}, cube_mesh()}).ok());
}

TEST(Commands, MessagesOfEveryError) {
    const std::pair<SceneError, const char*> cases[] = {
        {SceneError::InvalidName, "Название объекта должно содержать от 1 до 100 символов"},
        {SceneError::InvalidSize, "Размер должен быть больше 0 и не превышать 1 000 000 мм"},
        {SceneError::InvalidTransform, "Недопустимое положение, поворот или масштаб"},
        {SceneError::InvalidColor, "Компоненты цвета должны быть от 0 до 1"},
        {SceneError::NotFound, "Объект не найден"},
        {SceneError::IdsExhausted, "Идентификаторы объектов закончились"},
        {SceneError::NoGesture, "Перетаскивание не началось"},
        {SceneError::InvalidId, "Недопустимый или повторяющийся идентификатор объекта"},
        {SceneError::InvalidSelection, "Выберите хотя бы одно тело и ещё один объект"},
        {SceneError::Stale, "Объекты изменились во время вычисления; попробуйте снова"},
    };
    // Compares the characters, not the pointers. The number of the error is printed because the
    // enum has no printable name.
    for (const auto& [e, text] : cases) EXPECT_STREQ(message(e), text) << static_cast<int>(e);
    // Pins the numeric value of the last row. Inserting an enumerator ahead of Stale would shift
    // it to 10 and fail here, a reminder to extend the table too.
    EXPECT_EQ(static_cast<int>(SceneError::Stale), 9);
    // The blanks inside "1 000 000" are plain spaces.
    EXPECT_NE(std::string(message(SceneError::InvalidSize)).find("1 000 000 мм"), std::string::npos);
}
