#include <gtest/gtest.h>

#include "scene/scene.hpp"

using namespace vx;

TEST(Scene, AddUndoRedoSmoke) {
    Scene s;
    auto r = s.apply(cmd::AddObject{"Куб 1", Cube{}, {}, {0.25f, 0.6f, 0.9f, 1}, false});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r.value(), 1u);
    EXPECT_TRUE(s.undo());
    EXPECT_TRUE(s.objects().empty());
    EXPECT_TRUE(s.redo());
    EXPECT_EQ(s.objects().size(), 1u);
}
