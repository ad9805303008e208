// Renderer bookkeeping on QRhi's Null backend: no display, no pixels, real resource calls.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <QMatrix4x4>

#include <QtGui/private/qrhinull_p.h>

#include "viewport_fixtures.hpp"

using namespace vx;
using namespace vx::viewport_testing;

namespace {

// Runs a real ViewportRenderer against QRhi's Null backend and judges it by its counters, sizes
// and buffer addresses instead of by its picture. A test starts with a fresh QRhi and renderer
// from SetUp, then feeds state through the sync calls and reads it back from the renderer's
// getters. Calls that need a command buffer go through frame(), which opens and closes one
// offscreen frame around them. The counters in stats() run on for the renderer's whole life, so
// tests that care about one step take a copy first and compare the difference.
class NullRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        QRhiNullInitParams params;
        rhi.reset(QRhi::create(QRhi::Null, &params));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use rhi
        // and renderer without checking them.
        ASSERT_TRUE(rhi);
        renderer = std::make_unique<ViewportRenderer>(rhi.get());
    }
    void TearDown() override {
        // The renderer's buffers and textures were created from this QRhi, so they have to go
        // while it still exists. The declaration order of the two members gives the same order on
        // destruction.
        renderer.reset();
        rhi.reset();
    }

    // Runs `body` inside one offscreen frame, as the toolkit's frame would.
    template <class F>
    void frame(F body) {
        QRhiCommandBuffer* cb = nullptr;
        // ASSERT_EQ returns from this helper only: on failure the body is not run and the frame is
        // not ended, but the calling test carries on.
        ASSERT_EQ(rhi->beginOffscreenFrame(&cb), QRhi::FrameOpSuccess);
        body(cb);
        rhi->endOffscreenFrame();
    }
    void sync(const Scene& scene, std::optional<ObjectId> selected = std::nullopt, int mode = 0) {
        // One sync is one complete frame, so two calls in a row show what the renderer carries
        // over between frames.
        frame([&](QRhiCommandBuffer* cb) { renderer->sync_scene(cb, scene, selected, mode); });
    }

    std::unique_ptr<QRhi> rhi;
    std::unique_ptr<ViewportRenderer> renderer;
};

}  // namespace

TEST_F(NullRenderer, CreatedState) {
    EXPECT_EQ(renderer->target_texture(), nullptr);
    EXPECT_EQ(renderer->target_width(), 0u);
    EXPECT_EQ(renderer->target_height(), 0u);
    // The total fits 14 vertices for border and axes plus the step lines: 400 / 10 + 1 = 41 lines
    // each way, two ways, two vertices a line, so 164 + 14 = 178.
    EXPECT_EQ(renderer->grid_count(), 178u);
    EXPECT_NE(renderer->grid_buffer(), nullptr);
    EXPECT_EQ(renderer->grid_dimensions(), glm::vec3(400, 400, 10));
    EXPECT_TRUE(renderer->objects().empty());
    EXPECT_EQ(renderer->preview(), nullptr);
    EXPECT_EQ(renderer->selection_buffer(), nullptr);
    EXPECT_EQ(renderer->gizmo_buffer(), nullptr);
    EXPECT_EQ(renderer->sketch_buffer(), nullptr);
}

TEST_F(NullRenderer, DrawBeforeResizeRecordsNothing) {
    sync(scene_of({cube(1)}));
    frame([&](QRhiCommandBuffer* cb) { renderer->draw(cb, Camera{}); });
    // There is no target before the first resize, so draw must return without counting a pass,
    // even though the scene already has an object.
    EXPECT_EQ(renderer->stats().passes, 0u);
    ASSERT_TRUE(renderer->resize(64, 48));
    EXPECT_TRUE(renderer->pipelines_ready());
    // The scene is not synced again: what was uploaded before the resize must still be usable once
    // there is a target.
    frame([&](QRhiCommandBuffer* cb) { renderer->draw(cb, Camera{}); });
    EXPECT_EQ(renderer->stats().passes, 1u);
}

TEST_F(NullRenderer, ResizeAnswersAndReplacesTextures) {
    ASSERT_TRUE(renderer->resize(640, 480));
    QRhiTexture* first = renderer->target_texture();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pixelSize(), QSize(640, 480));
    EXPECT_EQ(first->format(), QRhiTexture::RGBA8);
    EXPECT_EQ(first->sampleCount(), 1);
    EXPECT_TRUE(first->flags().testFlag(QRhiTexture::RenderTarget));

    // False means that nothing was replaced, which is the normal answer for an unchanged size.
    // Anyone holding the texture needs to fetch it again only after true.
    EXPECT_FALSE(renderer->resize(640, 480));
    EXPECT_EQ(renderer->target_texture(), first);

    ASSERT_TRUE(renderer->resize(641, 480));
    EXPECT_NE(renderer->target_texture(), first);
    EXPECT_EQ(renderer->target_texture()->pixelSize(), QSize(641, 480));
    EXPECT_EQ(renderer->render_target()->pixelSize(), QSize(641, 480));
    // 4x colour and depth-stencil render buffers, resolved into the target texture.
    const QRhiTextureRenderTargetDescription desc = renderer->render_target()->description();
    const QRhiColorAttachment* color = desc.cbeginColorAttachments();
    ASSERT_NE(color, nullptr);
    // The multisampled attachment is a render buffer, not a texture; the single-sample target
    // texture receives the result through the resolve below.
    ASSERT_NE(color->renderBuffer(), nullptr);
    EXPECT_EQ(color->renderBuffer()->sampleCount(), 4);
    EXPECT_EQ(color->renderBuffer()->type(), QRhiRenderBuffer::Color);
    EXPECT_EQ(color->resolveTexture(), renderer->target_texture());
    ASSERT_NE(desc.depthStencilBuffer(), nullptr);
    EXPECT_EQ(desc.depthStencilBuffer()->sampleCount(), 4);
    EXPECT_EQ(desc.depthStencilBuffer()->type(), QRhiRenderBuffer::DepthStencil);
    // The step before changed the width alone and this one changes the height alone, so a size
    // comparison that looked at one side would fail here.
    ASSERT_TRUE(renderer->resize(641, 481));
    EXPECT_EQ(renderer->target_width(), 641u);
    EXPECT_EQ(renderer->target_height(), 481u);
}

TEST_F(NullRenderer, RefusedSizesKeepTheTextures) {
    ASSERT_TRUE(renderer->resize(320, 200));
    QRhiTexture* kept = renderer->target_texture();
    // The limit is asked of the backend, so the cases below sit exactly on its edge whatever its
    // value.
    const auto limit = static_cast<std::uint32_t>(rhi->resourceLimit(QRhi::TextureSizeMax));
    struct Case {
        std::uint32_t w, h;
    };
    // Zero on either side, one past the limit on either side, and UINT32_MAX, which becomes -1
    // when converted to a 32-bit int: a check made after such a conversion would see it as below
    // the limit.
    for (const Case& k : {Case{0, 200}, Case{320, 0}, Case{limit + 1, 200}, Case{320, limit + 1},
                          Case{UINT32_MAX, UINT32_MAX}}) {
        EXPECT_FALSE(renderer->resize(k.w, k.h)) << k.w << " x " << k.h;
        EXPECT_EQ(renderer->target_texture(), kept);
        EXPECT_EQ(renderer->target_width(), 320u);
        EXPECT_EQ(renderer->target_height(), 200u);
    }
    // The limit is inclusive, and 1 is the smallest side accepted.
    EXPECT_TRUE(renderer->resize(limit, 1));
}

TEST_F(NullRenderer, ObjectBuffersReusedOrRebuilt) {
    Object a = cube(1);
    Object b = cube(2, {150, 0, 0});
    sync(scene_of({a, b}));
    ASSERT_EQ(renderer->objects().size(), 2u);
    // Two objects with a vertex and an index buffer each.
    EXPECT_EQ(renderer->stats().buffers_created, 4u);
    const QRhiBuffer* a_vertices = renderer->objects()[0].vertex_buffer.get();
    const QRhiBuffer* a_indices = renderer->objects()[0].index_buffer.get();
    EXPECT_EQ(renderer->objects()[0].index_count, geometry::mesh_for(a.primitive)->indices.size());
    EXPECT_EQ(a_vertices->name(), QByteArray("Object vertices"));
    EXPECT_EQ(a_indices->name(), QByteArray("Object indices"));

    struct Step {
        const char* what;
        void (*change)(Object&);
        // Both numbers are differences for one sync, not running totals.
        std::uint64_t new_buffers;
        std::uint64_t rewrites;
    };
    // Colour, hole flag and transform count as one rewrite of the vertices in the existing
    // buffers. A different primitive means another mesh, so both buffers are created anew and no
    // rewrite is counted. The name affects neither. The rotation has unit length: 0.36 + 0.64 = 1.
    const Step steps[] = {
        {"unchanged", [](Object&) {}, 0, 0},
        {"name only", [](Object& o) { o.name = "Другое имя"; }, 0, 0},
        {"colour", [](Object& o) { o.color = {1, 0, 0, 1}; }, 0, 1},
        {"alpha", [](Object& o) { o.color.a = 0.5f; }, 0, 1},
        {"hole flag", [](Object& o) { o.is_hole = true; }, 0, 1},
        {"translation", [](Object& o) { o.transform.translation_mm.y = 30; }, 0, 1},
        {"scale", [](Object& o) { o.transform.scale.z = 2; }, 0, 1},
        {"rotation", [](Object& o) { o.transform.rotation = {0, 0.6f, 0, 0.8f}; }, 0, 1},
        {"new cube size", [](Object& o) { o.primitive = Cube{{100, 120, 100}}; }, 2, 0},
        {"other primitive kind", [](Object& o) { o.primitive = Sphere{50}; }, 2, 0},
    };
    for (const Step& s : steps) {
        Object changed = a;
        s.change(changed);
        // Taken after the previous step's return to the original, so the work of that return is
        // not charged to this step.
        const RenderStats before = renderer->stats();
        sync(scene_of({changed, b}));
        EXPECT_EQ(renderer->stats().buffers_created - before.buffers_created, s.new_buffers) << s.what;
        EXPECT_EQ(renderer->stats().vertex_rewrites - before.vertex_rewrites, s.rewrites) << s.what;
        ASSERT_EQ(renderer->objects().size(), 2u) << s.what;
        const RenderObject& ro = renderer->objects()[0];
        EXPECT_EQ(ro.id, ObjectId{1}) << s.what;
        EXPECT_TRUE(ro.transform == changed.transform) << s.what;
        EXPECT_EQ(ro.color, changed.color) << s.what;
        EXPECT_EQ(ro.is_hole, changed.is_hole) << s.what;
        EXPECT_TRUE(ro.primitive == changed.primitive) << s.what;
        // Addresses are compared only where the buffers must survive; for a changed primitive the
        // counter above is the proof.
        if (s.new_buffers == 0) {
            EXPECT_EQ(ro.vertex_buffer.get(), a_vertices) << s.what;
            EXPECT_EQ(ro.index_buffer.get(), a_indices) << s.what;
        }
        // The untouched neighbour keeps its buffers.
        EXPECT_EQ(renderer->objects()[1].id, ObjectId{2}) << s.what;
        // Back to the original for the next step (a primitive change rebuilds again).
        sync(scene_of({a, b}));
        // After a primitive step the way back has built new buffers too, so the addresses for the
        // next comparison are read again.
        a_vertices = renderer->objects()[0].vertex_buffer.get();
        a_indices = renderer->objects()[0].index_buffer.get();
    }
}

TEST_F(NullRenderer, SceneOrderDeletionAndNewObjects) {
    sync(scene_of({cube(1), cube(2), cube(3)}));
    // Object 3 moves from index 2 to index 0 below. Finding the same address there shows that
    // buffers are matched by id, not by position.
    const QRhiBuffer* third = renderer->objects()[2].vertex_buffer.get();
    const RenderStats before = renderer->stats();
    // Delete 2, reorder, add 4: only the new object allocates.
    sync(scene_of({cube(3), cube(1), cube(4)}));
    ASSERT_EQ(renderer->objects().size(), 3u);
    EXPECT_EQ(renderer->objects()[0].id, ObjectId{3});
    EXPECT_EQ(renderer->objects()[1].id, ObjectId{1});
    EXPECT_EQ(renderer->objects()[2].id, ObjectId{4});
    EXPECT_EQ(renderer->objects()[0].vertex_buffer.get(), third);
    // The vertex and index buffer of object 4; objects 3 and 1 add nothing.
    EXPECT_EQ(renderer->stats().buffers_created - before.buffers_created, 2u);
    sync(Scene{});
    EXPECT_TRUE(renderer->objects().empty());
}

TEST_F(NullRenderer, OutlineAndGizmoFollowSelectionAndMode) {
    const Scene scene = scene_of({cube(1), cube(2, {200, 0, 0})});
    struct Case {
        std::optional<ObjectId> selected;
        int mode;
        // Vertex counts. An outline of 24 is the 12 edges of a cube with two ends each. The gizmo
        // needs both a selected object that is in the scene and a mode from 1 to 3; other modes,
        // negative ones included, leave the outline alone.
        std::uint32_t outline, gizmo;
    };
    const Case cases[] = {
        {std::nullopt, 1, 0, 0},  // the sketch tool passes no selection
        {ObjectId{9}, 1, 0, 0},   // not in the scene
        {ObjectId{2}, 0, 24, 0},
        {ObjectId{2}, 1, 24, 18},
        {ObjectId{2}, 2, 24, 192},
        {ObjectId{2}, 3, 24, 18},
        {ObjectId{2}, 7, 24, 0},
        {ObjectId{1}, -1, 24, 0},
    };
    // The cases share one renderer, so the order matters: mode 7 comes right after mode 3 and
    // checks that an existing gizmo buffer is dropped.
    for (const Case& k : cases) {
        sync(scene, k.selected, k.mode);
        EXPECT_EQ(renderer->selection_count(), k.outline) << k.mode;
        EXPECT_EQ(renderer->gizmo_count(), k.gizmo) << k.mode;
        EXPECT_EQ(renderer->selection_buffer() != nullptr, k.outline > 0) << k.mode;
        EXPECT_EQ(renderer->gizmo_buffer() != nullptr, k.gizmo > 0) << k.mode;
    }
}

TEST_F(NullRenderer, SketchLinesAndPreview) {
    frame([&](QRhiCommandBuffer* cb) { renderer->sync_sketch(cb, std::nullopt, Camera{}); });
    EXPECT_EQ(renderer->sketch_count(), 0u);
    EXPECT_EQ(renderer->sketch_buffer(), nullptr);

    SketchView view;
    frame([&](QRhiCommandBuffer* cb) { renderer->sync_sketch(cb, view, Camera{}); });
    EXPECT_EQ(renderer->sketch_buffer(), nullptr);  // an empty sketch without preview

    view.sketch.points = {{0, 0}, {50, 0}, {50, 50}};
    view.closed = true;
    frame([&](QRhiCommandBuffer* cb) { renderer->sync_sketch(cb, view, Camera{}); });
    // The closed contour has three edges, so 3 x 2 = 6 vertices; the other 96 come to 32 for each
    // of the three points.
    EXPECT_EQ(renderer->sketch_count(), 6u + 96u);
    EXPECT_EQ(renderer->preview(), nullptr);

    Object preview = cube(50, {25, -45, -25}, 10);
    view.preview = preview;
    const RenderStats before = renderer->stats();
    frame([&](QRhiCommandBuffer* cb) { renderer->sync_sketch(cb, view, Camera{}); });
    ASSERT_NE(renderer->preview(), nullptr);
    // The preview adds six line vertices for its marker, while its body is a mesh of its own.
    EXPECT_EQ(renderer->sketch_count(), 6u + 96u + 6u);
    // Both are the preview's mesh buffers. The sketch lines grew in the same call without adding
    // to this counter.
    EXPECT_EQ(renderer->stats().buffers_created - before.buffers_created, 2u);
    EXPECT_EQ(renderer->preview()->vertex_buffer->name(), QByteArray("Extrusion preview vertices"));
    EXPECT_EQ(renderer->preview()->index_buffer->name(), QByteArray("Extrusion preview indices"));
    const QRhiBuffer* kept = renderer->preview()->vertex_buffer.get();

    // The height drag changes the scale only: vertices rewritten, buffers kept.
    view.preview->transform.scale.y = 3;
    frame([&](QRhiCommandBuffer* cb) { renderer->sync_sketch(cb, view, Camera{}); });
    EXPECT_EQ(renderer->preview()->vertex_buffer.get(), kept);
    // Still measured from the copy taken before the preview appeared, so 2 means that the drag
    // created none.
    EXPECT_EQ(renderer->stats().buffers_created - before.buffers_created, 2u);
    EXPECT_EQ(renderer->stats().vertex_rewrites - before.vertex_rewrites, 1u);
    EXPECT_FALSE(renderer->preview()->is_hole);

    // A new extrusion (another mesh) replaces it; closing the tool drops everything.
    view.preview->primitive = Cube{{10, 20, 10}};
    frame([&](QRhiCommandBuffer* cb) { renderer->sync_sketch(cb, view, Camera{}); });
    // Again a running difference: two buffers for the first mesh and two for its replacement.
    EXPECT_EQ(renderer->stats().buffers_created - before.buffers_created, 4u);
    frame([&](QRhiCommandBuffer* cb) { renderer->sync_sketch(cb, std::nullopt, Camera{}); });
    EXPECT_EQ(renderer->preview(), nullptr);
    EXPECT_EQ(renderer->sketch_buffer(), nullptr);
}

TEST_F(NullRenderer, GridRebuiltOnlyOnChange) {
    // The constructor has already built the 400 x 400 grid with step 10, so asking for the same
    // values must change nothing.
    const QRhiBuffer* initial = renderer->grid_buffer();
    frame([&](QRhiCommandBuffer* cb) { renderer->sync_grid(cb, 400, 400, 10); });
    EXPECT_EQ(renderer->grid_buffer(), initial);

    frame([&](QRhiCommandBuffer* cb) { renderer->sync_grid(cb, 25, 25, 10); });
    // 25 / 10 gives 2 whole steps, so 3 lines each way: 3 x 2 x 2 = 12 vertices, plus 14 for
    // border and axes.
    EXPECT_EQ(renderer->grid_count(), 26u);
    EXPECT_EQ(renderer->grid_dimensions(), glm::vec3(25, 25, 10));
    EXPECT_EQ(renderer->grid_buffer()->name(), QByteArray("Grid and axes"));

    // A zero step cannot be divided by; it has to yield a grid without step lines.
    frame([&](QRhiCommandBuffer* cb) { renderer->sync_grid(cb, 400, 400, 0); });
    EXPECT_EQ(renderer->grid_count(), 14u);  // border and axes only
    const QRhiBuffer* zero_step = renderer->grid_buffer();
    // The zero step is remembered like any other, so repeating it does not rebuild the grid.
    frame([&](QRhiCommandBuffer* cb) { renderer->sync_grid(cb, 400, 400, 0); });
    EXPECT_EQ(renderer->grid_buffer(), zero_step);
}

TEST_F(NullRenderer, EveryUpdateBatchIsReturnedToThePool) {
    // The pool holds 64 batches: a leak of one per call shows within these frames.
    ASSERT_TRUE(renderer->resize(32, 32));
    SketchView view;
    view.sketch.points = {{0, 0}, {10, 0}, {10, 10}};
    // The inputs change from frame to frame so that the syncs have work to do: the colour
    // alternates, the gizmo mode runs through 1 to 3, the sketch comes and goes, and the grid step
    // runs through 1 to 4.
    for (int i = 0; i < 100; ++i) {
        Object o = cube(1);
        o.color.r = static_cast<float>(i % 2);
        frame([&](QRhiCommandBuffer* cb) {
            renderer->sync_scene(cb, scene_of({o, cube(2)}), ObjectId{1}, 1 + i % 3);
            renderer->sync_sketch(cb, i % 2 ? std::optional<SketchView>(view) : std::nullopt, Camera{});
            renderer->sync_grid(cb, 400, 400, static_cast<float>(1 + i % 4));
            renderer->draw(cb, Camera{});
        });
    }
    // Shows that the draws really ran and did not return early, which would have hidden a leak in
    // them.
    EXPECT_EQ(renderer->stats().passes, 100u);
    std::vector<QRhiResourceUpdateBatch*> taken;
    // All 64 are held at the same time. Releasing each at once would let the pool hand out the
    // same batch again and hide missing ones.
    for (int i = 0; i < 64; ++i) {
        taken.push_back(rhi->nextResourceUpdateBatch());
        EXPECT_NE(taken.back(), nullptr) << i;
    }
    for (QRhiResourceUpdateBatch* b : taken) {
        if (b) b->release();
    }
}

TEST_F(NullRenderer, InitialGridUploadIsNotLeakedWithoutFrames) {
    // A renderer dropped before any frame must give back its pending upload.
    for (int i = 0; i < 80; ++i) ViewportRenderer dropped(rhi.get());
    // One batch is enough to ask for: 80 dropped renderers with a leaked batch each would have
    // emptied the pool of 64.
    QRhiResourceUpdateBatch* b = rhi->nextResourceUpdateBatch();
    EXPECT_NE(b, nullptr);
    if (b) b->release();
}

TEST_F(NullRenderer, ShaderMatrixMapsDepthToMinusOneOne) {
    ASSERT_TRUE(renderer->resize(800, 600));
    const Camera c;
    const glm::mat4 corr = [&] {
        const QMatrix4x4 q = rhi->clipSpaceCorrMatrix();
        glm::mat4 m;
        // QMatrix4x4 and glm::mat4 both store floats by column, so the bytes can be copied without
        // a transpose.
        std::memcpy(&m[0][0], q.constData(), sizeof(float) * 16);
        return m;
    }();
    // Undo the backend's correction, then check the -1..1 depth range the correction expects.
    const glm::mat4 m = glm::inverse(corr) * renderer->shader_matrix(c);
    const glm::vec3 forward = glm::normalize(c.target - c.eye());
    // One unit ahead of the eye is the near plane and 10000 units is the far plane; after division
    // by w they must land on -1 and 1.
    const glm::vec4 n = m * glm::vec4(c.eye() + forward, 1);
    const glm::vec4 f = m * glm::vec4(c.eye() + 10000.f * forward, 1);
    EXPECT_NEAR(n.z / n.w, -1, 1e-4);
    // The tolerance is ten times wider than for the near plane, as the far point is computed from
    // coordinates near 10000, where floats are coarser.
    EXPECT_NEAR(f.z / f.w, 1, 1e-3);
}
