// Pixels of real frames: a standalone OpenGL QRhi on an offscreen surface (software GL under Xvfb in CI),
// the target texture read back after each frame. A failed test writes its last frames under the build
// folder's screenshots/.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QtGui/private/qrhigles2_p.h>

#include "../window_pixels.hpp"
#include "viewport_fixtures.hpp"

using namespace vx;
using namespace vx::viewport_testing;

namespace {

// An odd size puts the view centre on a pixel centre, so axis-aligned lines through it cover whole pixels.
constexpr std::uint32_t kWidth = 801;
constexpr std::uint32_t kHeight = 601;

QGuiApplication* application() {
    static int argc = 1;
    static char name[] = "test_viewport_pixels";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return app;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

Rgb expected(glm::vec3 color, float shade = 1) {
    const auto byte = [&](float c) { return static_cast<int>(std::lround(c * shade * 255)); };
    return {byte(color.r), byte(color.g), byte(color.b)};
}

// 0.35 + 0.65 x |n . normalise(0.4, 0.8, 0.6)|
float shade_for(glm::vec3 normal) {
    return 0.35f + 0.65f * std::fabs(glm::dot(normal, glm::normalize(glm::vec3(0.4f, 0.8f, 0.6f))));
}

class Frame {
public:
    QImage image;  // top row first

    Rgb at(int x, int y) const {
        const QRgb p = image.pixel(x, y);
        return {qRed(p), qGreen(p), qBlue(p)};
    }
    int count(QRect area, const std::function<bool(Rgb)>& pred) const {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) n += pred(at(x, y)) ? 1 : 0;
        }
        return n;
    }
};

::testing::AssertionResult close_to(Rgb got, Rgb want, int tolerance = 3) {
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got (" << got.r << ", " << got.g << ", " << got.b << "), want ("
                                         << want.r << ", " << want.g << ", " << want.b << ")";
}

QRect around(glm::vec2 p, int radius) {
    return QRect(static_cast<int>(p.x) - radius, static_cast<int>(p.y) - radius, 2 * radius + 1, 2 * radius + 1);
}

class GlPixels : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            GTEST_SKIP() << "no display: run under Xvfb";
        }
        application();
        surface.reset(QRhiGles2InitParams::newFallbackSurface());
        QRhiGles2InitParams params;
        params.fallbackSurface = surface.get();
        rhi.reset(QRhi::create(QRhi::OpenGLES2, &params));
        ASSERT_TRUE(rhi) << "no OpenGL QRhi";
        renderer = std::make_unique<ViewportRenderer>(rhi.get());
        ASSERT_TRUE(renderer->resize(kWidth, kHeight));
        ASSERT_TRUE(renderer->pipelines_ready());
    }
    void TearDown() override {
        renderer.reset();
        rhi.reset();
        surface.reset();
    }

    Frame render(const char* name, const Scene& scene, const Camera& camera,
                 std::optional<ObjectId> selected = std::nullopt, int mode = 0,
                 const std::optional<SketchView>& sketch = std::nullopt) {
        Frame frame;
        QRhiCommandBuffer* cb = nullptr;
        if (rhi->beginOffscreenFrame(&cb) != QRhi::FrameOpSuccess) {
            ADD_FAILURE() << "beginOffscreenFrame failed";
            return frame;
        }
        renderer->sync_scene(cb, scene, selected, mode);
        renderer->sync_sketch(cb, sketch, camera);
        renderer->sync_grid(cb, 400, 400, 10);
        renderer->draw(cb, camera);
        QRhiReadbackResult result;
        QRhiResourceUpdateBatch* batch = rhi->nextResourceUpdateBatch();
        batch->readBackTexture(QRhiReadbackDescription(renderer->target_texture()), &result);
        cb->resourceUpdate(batch);
        rhi->endOffscreenFrame();

        const QImage raw(reinterpret_cast<const uchar*>(result.data.constData()), result.pixelSize.width(),
                         result.pixelSize.height(), QImage::Format_RGBA8888);
        // GL rows come bottom-up.
        frame.image = rhi->isYUpInFramebuffer() ? raw.mirrored() : raw.copy();
        pictures.keep(QStringLiteral("viewport_%1.png").arg(QLatin1String(name)), frame.image);
        return frame;
    }

    vx::pixels::FailurePictures pictures;

    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<QRhi> rhi;
    std::unique_ptr<ViewportRenderer> renderer;
};

}  // namespace

TEST_F(GlPixels, BackgroundAndGrid) {
    const Frame f = render("background", Scene{}, front_camera(380, {0, 40, 0}));
    ASSERT_FALSE(f.image.isNull());
    EXPECT_EQ(f.image.size(), QSize(kWidth, kHeight));
    for (auto [x, y] : {std::pair{5, 5}, {400, 40}, {795, 100}}) {
        EXPECT_TRUE(close_to(f.at(x, y), expected(kBackground), 1)) << x << "," << y;
    }
    // The red X axis runs across the grid below the view centre.
    Camera above;
    const Frame g = render("grid", Scene{}, above);
    const glm::vec2 on_x_axis = above.project({120, -50, 0}, kWidth, kHeight);
    EXPECT_GT(g.count(around(on_x_axis, 3), [](Rgb p) { return p.r > p.g + 60 && p.r > p.b + 60; }), 0);
}

TEST_F(GlPixels, CubeShadedPerFace) {
    const glm::vec3 color{0.25f, 0.6f, 0.9f};
    struct Case {
        const char* name;
        float yaw, pitch;
        glm::vec3 normal;
    };
    const Case cases[] = {
        {"cube_front", 0, 0, {0, 0, 1}},
        {"cube_top", 0, 1.35f, {0, 1, 0}},
        {"cube_right", 1.5707964f, 0, {1, 0, 0}},
    };
    const Scene scene = scene_of({cube(1, {0, 0, 0}, 100, {color.r, color.g, color.b, 1})});
    for (const Case& k : cases) {
        Camera c = front_camera();
        c.yaw = k.yaw;
        c.pitch = k.pitch;
        const Frame f = render(k.name, scene, c);
        EXPECT_TRUE(close_to(f.at(kWidth / 2, kHeight / 2), expected(color, shade_for(k.normal)))) << k.name;
        // Beyond the cube: background.
        EXPECT_TRUE(close_to(f.at(kWidth / 2, 8), expected(kBackground), 1)) << k.name;
    }
}

TEST_F(GlPixels, BackFacesCulled) {
    // From inside a cube every face turns its back to the eye: nothing of it is drawn.
    const Scene scene = scene_of({cube(1, {0, 0, 0}, 300)});
    // Off the centre column, where the Y axis stands.
    const int x = kWidth / 2 + 20, y = kHeight / 2;
    const Frame inside = render("inside_cube", scene, front_camera(40));
    EXPECT_TRUE(close_to(inside.at(x, y), expected(kBackground), 1));
    const Frame outside = render("outside_cube", scene, front_camera(800));
    EXPECT_TRUE(close_to(outside.at(x, y), expected({0.25f, 0.6f, 0.9f}, shade_for({0, 0, 1}))));
}

TEST_F(GlPixels, HoleInItsOwnColour) {
    const float front = shade_for({0, 0, 1});
    for (const Color c : {Color{1, 0, 0, 1}, Color{0, 0, 1, 0.3f}, Color{1, 1, 1, 1}}) {
        Object hole = cube(1, {0, 0, 0}, 100, c);
        hole.is_hole = true;
        const Frame f = render("hole", scene_of({hole}), front_camera());
        EXPECT_TRUE(close_to(f.at(kWidth / 2, kHeight / 2), expected(kHoleColor, front)))
            << c.r << "," << c.g << "," << c.b;
    }
    // A colour's alpha has no effect on a body either.
    const Frame body = render("translucent_body", scene_of({cube(1, {0, 0, 0}, 100, {1, 0, 0, 0.1f})}), front_camera());
    EXPECT_TRUE(close_to(body.at(kWidth / 2, kHeight / 2), expected({1, 0, 0}, front)));
}

TEST_F(GlPixels, OutlineHiddenBehindSolidGizmoOnTop) {
    const auto outline_like = [](Rgb p) { return p.r > p.b + 60 && p.g > p.b + 60 && p.r >= p.g; };
    const auto gizmo_red = [](Rgb p) { return p.r > p.g + 80 && p.r > p.b + 80; };
    const Camera camera = front_camera(600);
    const Object selected = cube(1);
    const Object blocker = cube(2, {0, 0, 200}, 160);
    // The blocker's face spans +-80 mm at depth 320: its screen rectangle, shrunk by a margin.
    const glm::vec2 lo = camera.project({-80, 80, 280}, kWidth, kHeight);
    const glm::vec2 hi = camera.project({80, -80, 280}, kWidth, kHeight);
    const QRect covered(QPoint(static_cast<int>(lo.x) + 6, static_cast<int>(lo.y) + 6),
                        QPoint(static_cast<int>(hi.x) - 6, static_cast<int>(hi.y) - 6));

    const Frame open = render("outline_visible", scene_of({selected}), camera, ObjectId{1}, 1);
    EXPECT_GT(open.count(covered, outline_like), 100);
    EXPECT_GT(open.count(covered, gizmo_red), 50);

    const Frame hidden = render("outline_hidden", scene_of({selected, blocker}), camera, ObjectId{1}, 1);
    EXPECT_EQ(hidden.count(covered, outline_like), 0);
    EXPECT_GT(hidden.count(covered, gizmo_red), 50);
    // The X arm's outer part lies inside the blocker's rectangle and is drawn over it.
    const float arm = gizmo_geometry(selected).length;
    const glm::vec2 on_arm = camera.project({0.8f * arm, 0, 0}, kWidth, kHeight);
    ASSERT_TRUE(covered.contains(static_cast<int>(on_arm.x), static_cast<int>(on_arm.y)));
    EXPECT_GT(hidden.count(around(on_arm, 1), gizmo_red), 0);
}

TEST_F(GlPixels, SketchOverSolidsFirstHandleGreen) {
    // Thin lines cover pixels partly; over the red face any light-blue coverage turns a pixel bluish.
    const auto contour = [](Rgb p) { return p.b > p.r + 15 && p.g > p.r; };
    const auto green = [](Rgb p) { return p.g > 200 && p.r < 170 && p.b < 190 && p.g > p.b + 60; };
    const auto orange = [](Rgb p) { return p.r > 200 && p.g > 130 && p.b < 130 && p.r > p.g + 40; };
    Camera camera = front_camera();
    camera.pitch = 1.2f;
    // The contour lies inside the cube's footprint, under its top face.
    const Scene scene = scene_of({cube(1, {0, 0, 0}, 100, {0.8f, 0.3f, 0.2f, 1})});
    SketchView view;
    view.sketch.points = {{-30, -30}, {30, -30}, {30, 30}, {-30, 30}};
    view.closed = true;
    const Frame f = render("sketch_over_cube", scene, camera, std::nullopt, 0, view);

    const auto screen = [&](glm::vec2 p) { return camera.project({p.x, -49.95f, -p.y}, kWidth, kHeight); };
    const glm::vec2 first = screen(view.sketch.points[0]);
    const glm::vec2 second = screen(view.sketch.points[1]);
    const glm::vec2 edge_middle = screen({0, -30});
    EXPECT_GT(f.count(around(edge_middle, 2), contour), 0);
    EXPECT_GT(f.count(around(first, 7), green), 0);
    EXPECT_EQ(f.count(around(first, 7), orange), 0);
    EXPECT_GT(f.count(around(second, 7), orange), 0);
    EXPECT_EQ(f.count(around(second, 7), green), 0);
    // Away from the lines the cube's top face shows.
    const glm::vec2 face = screen({0, 0});
    EXPECT_TRUE(close_to(f.at(static_cast<int>(face.x), static_cast<int>(face.y)),
                         expected({0.8f, 0.3f, 0.2f}, shade_for({0, 1, 0}))));
}

TEST_F(GlPixels, ExtrusionPreviewDrawnAsSolid) {
    SketchView view;
    view.sketch.points = {{100, 50}, {200, 50}, {200, -50}};
    Object preview = cube(77, {150, -25, 0}, 50, {0.9f, 0.8f, 0.1f, 1});
    preview.is_hole = true;  // the preview is never drawn as a hole
    view.preview = preview;
    const Camera camera = front_camera();
    const Frame f = render("extrusion_preview", Scene{}, camera, std::nullopt, 0, view);
    const glm::vec2 face = camera.project({150, -25, 25}, kWidth, kHeight);
    // Off the marker's vertical stroke, which runs through the preview's centre.
    EXPECT_TRUE(close_to(f.at(static_cast<int>(face.x) + 8, static_cast<int>(face.y) + 8),
                         expected({0.9f, 0.8f, 0.1f}, shade_for({0, 0, 1}))));
    // The marker rises from the grid plane through the preview to its top, 2 ty + 50 = 0.
    const glm::vec2 marker = camera.project({150, -10, 0}, kWidth, kHeight);
    EXPECT_GT(f.count(around(marker, 1), [](Rgb p) { return p.b > 60 && p.g > p.r + 30; }), 0);
}

// A whole frame against its baseline: the selected cube with its outline and gizmo over the grid, lit
// from its three visible sides. The threshold leaves room for another software rasteriser's edges and
// lines, and catches a face shaded otherwise, a missing outline, gizmo or grid, or another background.
TEST_F(GlPixels, SelectedCubeOverTheGridMatchesItsBaseline) {
    const QString file = QStringLiteral(VEXORIN_TEST_DATA_DIR "/viewport/selected_cube.png");
    Camera camera = front_camera(420);
    camera.yaw = 0.7f;
    camera.pitch = 0.45f;
    const Scene scene = scene_of({cube(1, {0, 0, 0}, 100, {0.25f, 0.6f, 0.9f, 1})});
    const Frame f = render("selected_cube", scene, camera, ObjectId{1}, 1);
    ASSERT_FALSE(f.image.isNull());
    const QImage picture = f.image.convertToFormat(QImage::Format_RGB32);
    if (qEnvironmentVariableIsSet("VEXORIN_UPDATE_BASELINES")) {
        QDir().mkpath(QFileInfo(file).path());
        ASSERT_TRUE(picture.save(file));
    }
    const QImage baseline(file);
    ASSERT_FALSE(baseline.isNull()) << "no baseline " << file.toStdString();
    // At most one pixel in 400 off by more than 40 in a channel.
    const double off = vx::pixels::share_off(picture, baseline.convertToFormat(QImage::Format_RGB32), 40);
    EXPECT_LT(off, 0.0025) << "share of pixels off the baseline: " << off;
    // The outline and gizmo alone change more than that.
    const Frame plain = render("unselected_cube", scene, camera);
    EXPECT_GT(vx::pixels::share_off(plain.image.convertToFormat(QImage::Format_RGB32), picture, 40), 0.0025);
}
