// The 3D view: orbit camera with picking and snapping arithmetic, the pure line and vertex builders,
// and the GPU renderer that draws the scene into an offscreen texture on the toolkit's QRhi.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <QtGui/private/qrhi_p.h>

#include "geometry/geometry.hpp"
#include "scene/scene.hpp"
#include "sketch/sketch.hpp"

namespace vx {

// The editing tool shared by the window, the controller and the viewport.
enum EditModeValue : int { kEditView = 0, kEditMove = 1, kEditRotate = 2, kEditSize = 3 };

// ---- Camera ------------------------------------------------------------------------------------

// Orbit camera; every operation is pure and returns a new camera. Pixels: x right, y down from the
// top-left corner of a width x height view.
struct Camera {
    float yaw = 0.7f;        // radians about world Y; 0 looks from +Z towards -Z
    float pitch = 0.45f;     // radians of elevation of the eye above the target
    float distance = 380.f;  // eye-to-target distance in mm
    glm::vec3 target{0, 0, 0};

    glm::vec3 eye() const;
    // Projection x view, column-major, depth 0..1 (45 degree vertical field, near 1, far 10000).
    glm::mat4 matrix(std::uint32_t width, std::uint32_t height) const;
    glm::vec2 project(glm::vec3 world, std::uint32_t width, std::uint32_t height) const;
    Camera orbit(float dx, float dy) const;
    Camera zoom(float delta) const;
    // Frames all objects, or only `only`; unchanged when there is nothing to frame.
    Camera fit_scene(const Scene& scene, std::optional<ObjectId> only) const;
    // Snap step in mm (1, 2, 5, 10, 20, 50 or 100) for a view `view_height` logical pixels high.
    float grid_step(float view_height) const;
    // Where the view ray through (x, y) meets the grid plane y = -50.
    std::optional<glm::vec3> point_on_grid(float x, float y, std::uint32_t width, std::uint32_t height) const;
    // Nearest object hit by the view ray; ties go to the earlier object in scene order.
    std::optional<ObjectId> pick_scene(float x, float y, std::uint32_t width, std::uint32_t height,
                                       const Scene& scene) const;
    // Gizmo handle (0 X, 1 Y, 2 Z) within 18 pixels of (x, y); none in view mode.
    std::optional<int> pick_gizmo(float x, float y, std::uint32_t width, std::uint32_t height, const Object& object,
                                  int edit_mode) const;
    // Signed distance in mm along world axis `axis` that a pointer travel (dx, dy) corresponds to.
    float drag_on_axis(const Object& object, int axis, float dx, float dy, std::uint32_t width,
                       std::uint32_t height) const;
};

// Gizmo placement shared by the renderer and the pickers: centre at the object's translation, arm
// length clamp(1.35 x farthest transformed vertex, 65, 250) mm, always along the world axes.
struct GizmoGeometry {
    glm::vec3 center{0, 0, 0};
    float length = 65;
};
GizmoGeometry gizmo_geometry(const Object& object);
// Point j (0..32) of ring `ring` (0 X, 1 Y, 2 Z) of radius `length` around `center`.
glm::vec3 gizmo_ring_point(const GizmoGeometry& gizmo, int ring, int j);

// ---- Vertex builders (no GPU) ------------------------------------------------------------------

// GPU vertex layout: 24 bytes, tightly packed. Line lists pair vertices 2k and 2k+1.
struct Vertex {
    glm::vec3 position{0, 0, 0};  // world mm
    glm::vec3 color{0, 0, 0};     // linear RGB
};
static_assert(sizeof(Vertex) == 24);

inline constexpr float kGridPlaneY = -50.f;
inline constexpr float kSketchLineY = -49.95f;
inline constexpr glm::vec3 kBackground{0.12f, 0.12f, 0.12f};
inline constexpr glm::vec3 kHoleColor{0.72f, 0.72f, 0.72f};
inline constexpr glm::vec3 kOutlineColor{1.0f, 0.75f, 0.12f};
inline constexpr glm::vec3 kContourColor{0.3f, 0.8f, 1.0f};
inline constexpr glm::vec3 kFirstHandleColor{0.4f, 1.0f, 0.5f};
inline constexpr glm::vec3 kHandleColor{1.0f, 0.7f, 0.3f};
inline constexpr glm::vec3 kPreviewMarkerColor{0.5f, 1.0f, 0.6f};
inline constexpr std::array<glm::vec3, 3> kAxisColors{glm::vec3{0.98f, 0.38f, 0.35f}, glm::vec3{0.38f, 0.88f, 0.45f},
                                                      glm::vec3{0.38f, 0.62f, 1.0f}};
// More lines per direction than any sensible grid; a smaller step draws only border and axes.
inline constexpr std::int64_t kMaxGridLinesPerDirection = 100000;

// Grid lines, border and the three axes in the plane y = -50 (the Y axis rises from it). A step that is
// not a positive finite number, or one giving more than kMaxGridLinesPerDirection lines, draws no lines.
std::vector<Vertex> grid_vertices(float width_mm, float length_mm, float step_mm);
// One vertex per mesh vertex in world space; holes grey 0.72, else the object's RGB (alpha ignored).
std::vector<Vertex> object_vertices(const Object& object);
// The same for a mesh the caller already has for the object's primitive.
std::vector<Vertex> object_vertices(const Object& object, const Mesh& mesh);
// The 12 edges of the object's local bounding box, transformed by its matrix (24 vertices).
std::vector<Vertex> outline_vertices(const Object& object);
// Rings (rotate: 192 vertices) or arrows (move, size: 18 vertices); nothing for other modes.
std::vector<Vertex> gizmo_vertices(const Object& object, int edit_mode);

// What the sketch tool hands to the renderer while it is open.
struct SketchView {
    Sketch sketch;
    std::optional<Object> preview;  // the extrusion preview, when there is one
    bool closed = false;
};
// Handle radius in mm: 3 x camera distance / max(target height, 1).
float sketch_handle_radius(float camera_distance, std::uint32_t target_height);
// Contour, point handles (first green, others orange) and the preview marker.
std::vector<Vertex> sketch_vertices(const SketchView& view, float handle_radius);

// ---- Renderer ----------------------------------------------------------------------------------

// The GPU copy of one scene object.
struct RenderObject {
    ObjectId id = 0;
    Primitive primitive;
    Transform transform;
    Color color{1, 1, 1, 1};
    bool is_hole = false;
    std::unique_ptr<QRhiBuffer> vertex_buffer;
    std::unique_ptr<QRhiBuffer> index_buffer;
    std::uint32_t index_count = 0;
};

// Counters for tests and diagnostics.
struct RenderStats {
    std::uint64_t buffers_created = 0;  // object and preview vertex/index buffers made
    std::uint64_t vertex_rewrites = 0;  // existing object/preview vertex buffers rewritten in place
    std::uint64_t passes = 0;           // render passes recorded by draw
};

// Draws grid, objects, preview, selection outline, sketch lines and gizmo with 4x multisampling into an
// RGBA8 texture of its own. Every call records into the command buffer it is given, inside a frame of
// the renderer's QRhi (the toolkit's frame, or an offscreen frame); uploads are committed at once, so no
// update batch outlives a call (a null command buffer drops them). The QRhi must outlive the renderer.
class ViewportRenderer {
public:
    explicit ViewportRenderer(QRhi* rhi);
    ~ViewportRenderer();
    ViewportRenderer(const ViewportRenderer&) = delete;
    ViewportRenderer& operator=(const ViewportRenderer&) = delete;

    // True when the textures were (re)created; the previous texture is then destroyed. Keeps everything
    // and answers false for the current size, a zero size, a size above QRhi::TextureSizeMax or a failed
    // creation.
    bool resize(std::uint32_t width, std::uint32_t height);
    void sync_scene(QRhiCommandBuffer* cb, const Scene& scene, std::optional<ObjectId> selected, int edit_mode);
    void sync_sketch(QRhiCommandBuffer* cb, const std::optional<SketchView>& view, const Camera& camera);
    void sync_grid(QRhiCommandBuffer* cb, float width_mm, float length_mm, float step_mm);
    // Records one pass into the target texture; nothing before the first successful resize.
    void draw(QRhiCommandBuffer* cb, const Camera& camera);

    // The single-sample texture each frame is resolved into; null until the first resize.
    QRhiTexture* target_texture() const { return target_texture_.get(); }
    QRhiTextureRenderTarget* render_target() const { return render_target_.get(); }
    std::uint32_t target_width() const { return target_width_; }
    std::uint32_t target_height() const { return target_height_; }
    // The matrix handed to the shader: clip-space correction x (depth 0..1 -> -1..1) x Camera::matrix.
    glm::mat4 shader_matrix(const Camera& camera) const;

    const std::vector<RenderObject>& objects() const { return objects_; }
    const RenderObject* preview() const { return preview_ ? &*preview_ : nullptr; }
    std::uint32_t selection_count() const { return selection_count_; }
    std::uint32_t gizmo_count() const { return gizmo_count_; }
    std::uint32_t sketch_count() const { return sketch_count_; }
    std::uint32_t grid_count() const { return grid_count_; }
    const QRhiBuffer* selection_buffer() const { return selection_buffer_.get(); }
    const QRhiBuffer* gizmo_buffer() const { return gizmo_buffer_.get(); }
    const QRhiBuffer* sketch_buffer() const { return sketch_buffer_.get(); }
    const QRhiBuffer* grid_buffer() const { return grid_buffer_.get(); }
    glm::vec3 grid_dimensions() const { return {grid_width_mm_, grid_length_mm_, grid_step_mm_}; }
    const RenderStats& stats() const { return stats_; }
    // False when the shaders could not be loaded or a pipeline failed; draw then records nothing.
    bool pipelines_ready() const { return pipelines_ready_; }

private:
    std::unique_ptr<QRhiBuffer> line_buffer(const std::vector<Vertex>& vertices, const char* label,
                                            QRhiResourceUpdateBatch* batch);
    RenderObject make_object(const Object& object, const char* vertices_label, const char* indices_label,
                             QRhiResourceUpdateBatch* batch);
    void rewrite_vertices(RenderObject& ro, const Object& object, QRhiResourceUpdateBatch* batch);
    void commit(QRhiCommandBuffer* cb, QRhiResourceUpdateBatch* batch);
    bool create_pipelines();

    QRhi* rhi_ = nullptr;
    std::vector<RenderObject> objects_;
    std::optional<RenderObject> preview_;
    std::unique_ptr<QRhiBuffer> selection_buffer_, gizmo_buffer_, sketch_buffer_, grid_buffer_;
    std::uint32_t selection_count_ = 0, gizmo_count_ = 0, sketch_count_ = 0, grid_count_ = 0;
    float grid_width_mm_ = 400, grid_length_mm_ = 400, grid_step_mm_ = 10;
    QRhiResourceUpdateBatch* grid_upload_ = nullptr;  // the initial grid, committed by the first call

    // Each pipeline binds the one uniform buffer through bindings of its own: QRhi's GL backend skips
    // re-setting a program's uniforms when the bindings object it last saw comes back unchanged.
    struct Pipeline {
        std::unique_ptr<QRhiShaderResourceBindings> bindings;
        std::unique_ptr<QRhiGraphicsPipeline> pipeline;
    };
    std::unique_ptr<QRhiBuffer> uniform_buffer_;
    QShader vertex_shader_, face_shader_, line_shader_;
    std::unique_ptr<QRhiRenderPassDescriptor> pass_descriptor_;
    Pipeline cube_pipeline_, grid_pipeline_, selection_pipeline_, gizmo_pipeline_;
    bool pipelines_ready_ = false;

    std::unique_ptr<QRhiTexture> target_texture_;
    std::unique_ptr<QRhiRenderBuffer> msaa_buffer_, depth_buffer_;
    std::unique_ptr<QRhiTextureRenderTarget> render_target_;
    std::uint32_t target_width_ = 0, target_height_ = 0;

    RenderStats stats_;
};

}  // namespace vx
