/*
 * Checks how a scene records, undoes and redoes changes, and how a drag made of many previews
 * becomes one step. A drag is opened for one object with begin_gesture, altered with
 * preview_gesture and closed with finish_gesture, which records a step only if the object list
 * differs from the one at the start. The other entry points that touch history (apply, undo, redo
 * and another begin_gesture) close an open drag first and then do their own work, so the tests
 * read the stack sizes after each combination. The last tests copy a scene and count mesh
 * references to show that history shares meshes.
 */
#include <gtest/gtest.h>

#include "fixtures.hpp"

using namespace vx;
using namespace vx::testing;

namespace {

cmd::AddObject add(std::string name) { return cmd::AddObject{std::move(name), Cube{}, {}, {1, 1, 1, 1}, false}; }

// The id must exist, because the result of get is used without a null check.
float x_of(const Scene& s, ObjectId id) { return s.get(id)->transform.translation_mm.x; }

}  // namespace

// Follows one scene back to empty and part of the way forward. Three steps are undone, two are
// redone (the add and the move), and then a new command replaces the rename that was still waiting
// to be redone.
TEST(History, UndoRedoMoveWholeLists) {
    Scene s;
    // With nothing recorded, undo and redo return false and are not errors.
    EXPECT_FALSE(s.undo());
    EXPECT_FALSE(s.redo());
    ASSERT_TRUE(s.apply(add("a")).ok());
    ASSERT_TRUE(s.apply(cmd::SetTransform{1, at(10)}).ok());
    ASSERT_TRUE(s.apply(cmd::Rename{1, "b"}).ok());
    EXPECT_EQ(s.undo_stack().size(), 3u);

    EXPECT_TRUE(s.undo());
    EXPECT_EQ(s.get(1)->name, "a");
    EXPECT_TRUE(s.undo());
    EXPECT_EQ(x_of(s, 1), 0.0f);
    EXPECT_TRUE(s.undo());
    EXPECT_TRUE(s.objects().empty());
    EXPECT_FALSE(s.undo());
    EXPECT_EQ(s.redo_stack().size(), 3u);

    EXPECT_TRUE(s.redo());
    EXPECT_TRUE(s.redo());
    // Two redos restore the object and its move. The name is still "a" because the rename was the
    // third step.
    EXPECT_EQ(x_of(s, 1), 10.0f);
    EXPECT_EQ(s.get(1)->name, "a");
    // A recorded change empties the redo stack.
    ASSERT_TRUE(s.apply(cmd::SetHole{1, true}).ok());
    EXPECT_TRUE(s.redo_stack().empty());
    EXPECT_FALSE(s.redo());
    // Two redone steps plus the new one make three; the size matches the earlier count although
    // the third step is a different one.
    EXPECT_EQ(s.undo_stack().size(), 3u);
}

// The counter is outside the history. Adding "a" uses id 1, and undoing it does not free the id,
// so "b" gets 2. An id therefore never comes to mean a different object after an undo.
TEST(History, UndoAndRedoLeaveTheNextId) {
    Scene s;
    ASSERT_EQ(s.apply(add("a")).value(), std::optional<ObjectId>(1));
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.next_id(), 2u);
    EXPECT_EQ(s.apply(add("b")).value(), std::optional<ObjectId>(2));
    ASSERT_TRUE(s.undo());
    // Holds just the step for "b": recording "b" discarded the undone add of "a", so the redo
    // below can only bring back object 2.
    EXPECT_FALSE(s.redo_stack().empty());
    ASSERT_TRUE(s.redo());
    EXPECT_EQ(s.next_id(), 3u);
    EXPECT_EQ(s.objects().back().id, 2u);
}

TEST(History, FailedCommandKeepsBothStacks) {
    Scene s = abc();
    ASSERT_TRUE(s.apply(cmd::SetHole{1, true}).ok());
    ASSERT_TRUE(s.apply(cmd::SetHole{3, true}).ok());
    // Puts one step on each stack, so a change to either would be seen after the failed delete.
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.apply(cmd::DeleteObject{42}).error(), SceneError::NotFound);
    EXPECT_EQ(s.undo_stack().size(), 1u);
    EXPECT_EQ(s.redo_stack().size(), 1u);
}

TEST(Gesture, WholeDragIsOneStep) {
    Scene s = abc();
    ASSERT_TRUE(s.begin_gesture(3).ok());
    // Twenty previews, each replacing the position set by the one before. Were previews recorded,
    // the user would have to undo twenty times.
    for (int i = 1; i <= 20; ++i) ASSERT_TRUE(s.preview_gesture(cmd::SetTransform{3, at(static_cast<float>(i))}).ok());
    // Position and primitive may both change within one drag, and they end up in the same step.
    ASSERT_TRUE(s.preview_gesture(cmd::SetPrimitive{3, Cylinder{20, 30}}).ok());
    EXPECT_TRUE(s.undo_stack().empty()) << "previews record nothing";
    EXPECT_EQ(x_of(s, 3), 20.0f);
    EXPECT_TRUE(s.finish_gesture());
    EXPECT_FALSE(s.gesture().has_value());
    EXPECT_EQ(s.undo_stack().size(), 1u);
    // The first finish closed the drag, so a second one has nothing to record and returns false.
    EXPECT_FALSE(s.finish_gesture());
    ASSERT_TRUE(s.undo());
    // Undo goes back to the state at begin_gesture, not to the last preview: x drops from 20 to 0
    // and the primitive returns as well.
    EXPECT_EQ(x_of(s, 3), 0.0f);
    EXPECT_TRUE(s.get(3)->primitive == Primitive(Cylinder{10, 30}));
}

// What counts is the final state against the starting one, not whether previews happened. Moving
// to 50 and back to 0 leaves no difference, so no step is added and the waiting redo step
// survives.
TEST(Gesture, DragBackToTheStartRecordsNothing) {
    Scene s = abc();
    ASSERT_TRUE(s.apply(cmd::SetHole{1, true}).ok());
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(s.begin_gesture(1).ok());
    ASSERT_TRUE(s.preview_gesture(cmd::SetTransform{1, at(50)}).ok());
    ASSERT_TRUE(s.preview_gesture(cmd::SetTransform{1, at(0)}).ok());
    EXPECT_FALSE(s.finish_gesture());
    EXPECT_TRUE(s.undo_stack().empty());
    EXPECT_EQ(s.redo_stack().size(), 1u);
}

// The open drag is first recorded as a step of its own, on top of the rename, and that step is
// then undone. Because it was recorded, redo can bring x back to 25.
TEST(Gesture, UndoWithAnOpenChangedDragUndoesTheDrag) {
    Scene s = abc();
    ASSERT_TRUE(s.apply(cmd::Rename{1, "renamed"}).ok());
    ASSERT_TRUE(s.begin_gesture(1).ok());
    ASSERT_TRUE(s.preview_gesture(cmd::SetTransform{1, at(25)}).ok());
    EXPECT_TRUE(s.undo());
    EXPECT_FALSE(s.gesture().has_value());
    EXPECT_EQ(x_of(s, 1), 0.0f);
    EXPECT_EQ(s.get(1)->name, "renamed") << "only the drag is undone";
    EXPECT_TRUE(s.redo());
    EXPECT_EQ(x_of(s, 1), 25.0f);
}

// The drag has no previews, so closing it records nothing and the undo reaches the rename. The
// user's undo is not spent on an empty drag.
TEST(Gesture, UndoWithAnOpenUnchangedDragUndoesTheStepBefore) {
    Scene s = abc();
    ASSERT_TRUE(s.apply(cmd::Rename{1, "renamed"}).ok());
    ASSERT_TRUE(s.begin_gesture(1).ok());
    EXPECT_TRUE(s.undo());
    EXPECT_FALSE(s.gesture().has_value());
    EXPECT_EQ(s.get(1)->name, "A");
    EXPECT_TRUE(s.undo_stack().empty());
}

// The rename waits on the redo stack when the drag starts. Redo closes the drag, recording it
// empties the redo stack, and so nothing is left to redo: the call returns false, x stays at 5 and
// the name stays "A".
TEST(Gesture, RedoWithAnOpenChangedDragRecordsItFirst) {
    Scene s = abc();
    ASSERT_TRUE(s.apply(cmd::Rename{1, "renamed"}).ok());
    ASSERT_TRUE(s.undo());
    ASSERT_TRUE(s.begin_gesture(1).ok());
    ASSERT_TRUE(s.preview_gesture(cmd::SetTransform{1, at(5)}).ok());
    EXPECT_FALSE(s.redo()) << "recording the drag emptied the redo stack";
    EXPECT_EQ(x_of(s, 1), 5.0f);
    EXPECT_EQ(s.get(1)->name, "A");
    EXPECT_EQ(s.undo_stack().size(), 1u);
}

// Closing the drag before the command gives two steps in the order they happened, the move and
// then the colour, and each can be undone alone.
TEST(Gesture, ApplyClosesTheDragFirst) {
    Scene s = abc();
    ASSERT_TRUE(s.begin_gesture(2).ok());
    ASSERT_TRUE(s.preview_gesture(cmd::SetTransform{2, at(-40)}).ok());
    ASSERT_TRUE(s.apply(cmd::SetColor{2, {1, 0, 0, 1}}).ok());
    EXPECT_FALSE(s.gesture().has_value());
    EXPECT_EQ(s.undo_stack().size(), 2u);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(x_of(s, 2), -40.0f) << "the colour is undone alone";
    EXPECT_NE(s.get(2)->color, Color(1, 0, 0, 1));
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(x_of(s, 2), 0.0f);
}

// The drag is closed before the command is checked. A refusal therefore does not roll the move
// back or leave the drag open.
TEST(Gesture, FailingApplyStillRecordsTheDrag) {
    Scene s = abc();
    ASSERT_TRUE(s.begin_gesture(2).ok());
    ASSERT_TRUE(s.preview_gesture(cmd::SetTransform{2, at(-40)}).ok());
    EXPECT_EQ(s.apply(cmd::SetHole{99, true}).error(), SceneError::NotFound);
    EXPECT_FALSE(s.gesture().has_value());
    EXPECT_EQ(s.undo_stack().size(), 1u);
    EXPECT_EQ(x_of(s, 2), -40.0f);
}

TEST(Gesture, ApplyDuringAnUnchangedDragRecordsOnlyTheCommand) {
    Scene s = abc();
    ASSERT_TRUE(s.begin_gesture(2).ok());
    // Object 2 starts as a hole, so this is a real change and gives the one step counted below.
    ASSERT_TRUE(s.apply(cmd::SetHole{2, false}).ok());
    EXPECT_FALSE(s.gesture().has_value());
    EXPECT_EQ(s.undo_stack().size(), 1u);
}

TEST(Gesture, BeginClosesTheOpenDrag) {
    Scene s = abc();
    ASSERT_TRUE(s.begin_gesture(1).ok());
    ASSERT_TRUE(s.preview_gesture(cmd::SetTransform{1, at(1)}).ok());
    // Opening a drag on object 3 records the unfinished move of object 1 first, so that move is
    // not lost or mixed into the new step.
    ASSERT_TRUE(s.begin_gesture(3).ok());
    EXPECT_EQ(s.undo_stack().size(), 1u);
    ASSERT_TRUE(s.gesture().has_value());
    EXPECT_EQ(s.gesture()->id, 3u);
    // Object 1 is no longer the one being dragged, so previews for it are refused although a drag
    // is open.
    EXPECT_EQ(s.preview_gesture(cmd::SetTransform{1, at(2)}).error(), SceneError::NoGesture);

    // A missing id: the open drag is still closed and recorded, and none stays open.
    ASSERT_TRUE(s.preview_gesture(cmd::SetTransform{3, at(3)}).ok());
    EXPECT_EQ(s.begin_gesture(99).error(), SceneError::NotFound);
    EXPECT_FALSE(s.gesture().has_value());
    EXPECT_EQ(s.undo_stack().size(), 2u);
    EXPECT_EQ(s.preview_gesture(cmd::SetTransform{3, at(4)}).error(), SceneError::NoGesture);
}

TEST(Gesture, PreviewRefusesUnfittingCommands) {
    Scene s = abc();
    // Without an open drag, even a valid preview is refused.
    EXPECT_EQ(s.preview_gesture(cmd::SetTransform{1, at(1)}).error(), SceneError::NoGesture);
    ASSERT_TRUE(s.begin_gesture(1).ok());
    const ObjectList before = s.objects();
    // Each row either names an object other than 1 or is a kind of command that a drag does not
    // accept. A drag takes only SetTransform and SetPrimitive for its own object.
    const Command unfitting[] = {
        cmd::SetColor{1, {0, 0, 0, 1}},
        cmd::SetTransform{3, at(9)},
        cmd::SetPrimitive{2, Sphere{1}},
        cmd::Rename{1, "x"},
        cmd::SetHole{1, true},
        cmd::DeleteObject{1},
        cmd::AddObject{"x", Cube{}, {}, {1, 1, 1, 1}, false},
        cmd::SetTransform{3, bad_transform()},  // another id wins over validation
    };
    for (const auto& c : unfitting) {
        EXPECT_EQ(s.preview_gesture(c).error(), SceneError::NoGesture) << c.index();
        EXPECT_TRUE(s.objects() == before) << c.index();
    }
    EXPECT_TRUE(s.gesture().has_value());
    // The drag is still open after the refusals, but nothing changed, so closing it records no
    // step.
    EXPECT_FALSE(s.finish_gesture());
}

// A bad value in the middle of a drag is refused without ending the drag. The position from the
// last accepted preview, x = 12, stays, and it is what finish_gesture records.
TEST(Gesture, InvalidPreviewKeepsTheLastValidState) {
    Scene s = abc();
    ASSERT_TRUE(s.begin_gesture(1).ok());
    ASSERT_TRUE(s.preview_gesture(cmd::SetTransform{1, at(12)}).ok());
    EXPECT_EQ(s.preview_gesture(cmd::SetTransform{1, bad_transform()}).error(), SceneError::InvalidTransform);
    EXPECT_EQ(s.preview_gesture(cmd::SetPrimitive{1, Cube{{0, 1, 1}}}).error(), SceneError::InvalidSize);
    EXPECT_EQ(x_of(s, 1), 12.0f);
    EXPECT_TRUE(s.get(1)->primitive == Primitive(Cube{}));
    EXPECT_TRUE(s.gesture().has_value());
    EXPECT_TRUE(s.finish_gesture());
}

TEST(SceneCopy, IsDeepAndSharesMeshes) {
    const auto mesh = cube_mesh();
    Scene s = scene_of({object(1, "m", MeshPrimitive{mesh})});
    ASSERT_TRUE(s.begin_gesture(1).ok());
    ASSERT_TRUE(s.preview_gesture(cmd::SetTransform{1, at(3)}).ok());
    // The copy takes the open drag with it. Finishing and undoing in the copy must not reach the
    // original, which keeps x = 3 and its own drag.
    Scene copy = s;
    EXPECT_TRUE(copy.finish_gesture());
    ASSERT_TRUE(copy.undo());
    EXPECT_EQ(x_of(copy, 1), 0.0f);
    EXPECT_EQ(x_of(s, 1), 3.0f);
    EXPECT_TRUE(s.gesture().has_value());
    // Only the mesh is shared between the two scenes. The pointer type gives const access, so
    // neither scene can alter it through the other.
    EXPECT_EQ(copy.get(1)->primitive.mesh()->get(), mesh.get());
    EXPECT_EQ(s.get(1)->primitive.mesh()->get(), mesh.get());
}

// Snapshots hold whole object lists, so memory use depends on objects pointing at meshes and not
// owning copies.
TEST(SceneCopy, HistoryNeverCopiesMeshes) {
    const auto mesh = cube_mesh();
    Scene s;
    ASSERT_TRUE(s.apply(cmd::AddObject{"m", MeshPrimitive{mesh}, {}, {1, 1, 1, 1}, false}).ok());
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(s.apply(cmd::SetTransform{1, at(static_cast<float>(i + 1))}).ok());
    // There are 51 steps, one add and 50 moves. After 25 undos and 10 redos the undo stack has 36
    // and the redo stack 15, so both have snapshots to inspect.
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(s.undo());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(s.redo());
    // Every snapshot holding the object points at the one mesh.
    long holders = 0;
    for (const auto* stack : {&s.undo_stack(), &s.redo_stack()}) {
        for (const Snapshot& list : *stack) {
            for (const Object& o : *list) {
                EXPECT_EQ(o.primitive.mesh()->get(), mesh.get());
                ++holders;
            }
        }
    }
    // The two stacks hold 51 lists, one of them the empty scene from before the add, so holders is
    // 50 and the expected count is 52. A reference kept anywhere else would make it larger.
    EXPECT_EQ(mesh.use_count(), holders + 2);  // the snapshots, the live list and `mesh`
}
