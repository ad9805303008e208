// The GPU side of the 3D view on QRhi: per-object buffers reused by id, line buffers rebuilt on sync,
// one pass with 4x multisampling resolved into the texture the window shows.
#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <QFile>
#include <QMatrix4x4>

#include <glm/gtc/type_ptr.hpp>

#include "viewport/viewport.hpp"

namespace vx {
namespace {

// Keeps GPU buffers in step with the scene, sketch and grid, and draws them in one render pass.
// The sync methods compare new state with what was last uploaded, queue the needed writes in an
// update batch and hand it to the command buffer. Drawing then only reads the stored buffers and
// counts, so changes must be synced before they show. A successful resize has to come first,
// because it creates the render target and, the first time, the pipelines. The initial grid upload
// is held back until a later call can submit it.
constexpr int kSamples = 4;

// A file that cannot be opened gives a default QShader, which is not valid. create_pipelines
// checks for that, so the failure is reported there.
QShader load_shader(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QShader::fromSerialized(file.readAll());
}

// An empty list still gets room for one element: byte_size(0, 4) is 4. Callers must therefore test
// for an empty list before uploading this many bytes. Sizes too big for an int saturate.
int byte_size(std::size_t count, std::size_t element) {
    // QRhi sizes are int; a zero-sized buffer is not creatable everywhere.
    const std::size_t bytes = std::max<std::size_t>(count * element, element);
    return saturating_cast<int>(static_cast<double>(bytes));
}

bool same_color(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

}  // namespace

ViewportRenderer::ViewportRenderer(QRhi* rhi) : rhi_(rhi) {
    // 64 bytes hold one 4x4 float matrix, the only uniform data.
    uniform_buffer_.reset(rhi_->newBuffer(QRhiBuffer::Dynamic, QRhiBuffer::UniformBuffer, 64));
    uniform_buffer_->setName("Cube transform");
    uniform_buffer_->create();

    vertex_shader_ = load_shader(":/vexorin/shaders/viewport.vert.qsb");
    face_shader_ = load_shader(":/vexorin/shaders/faces.frag.qsb");
    line_shader_ = load_shader(":/vexorin/shaders/lines.frag.qsb");

    // No command buffer is available in the constructor, so the grid's upload waits in
    // grid_upload_ until commit or draw takes it.
    grid_upload_ = rhi_->nextResourceUpdateBatch();
    const std::vector<Vertex> grid = grid_vertices(grid_width_mm_, grid_length_mm_, grid_step_mm_);
    grid_buffer_ = line_buffer(grid, "Grid and axes", grid_upload_);
    grid_count_ = static_cast<std::uint32_t>(grid.size());
}

ViewportRenderer::~ViewportRenderer() {
    // A batch that was not submitted must be handed back to QRhi's pool explicitly.
    if (grid_upload_) grid_upload_->release();
}

// Takes over `batch`, which callers must not touch afterwards: it is either recorded on the
// command buffer or released. Passing a null batch is valid and flushes just the pending initial
// grid, which is why the sync methods call this even when nothing has changed.
void ViewportRenderer::commit(QRhiCommandBuffer* cb, QRhiResourceUpdateBatch* batch) {
    if (grid_upload_) {
        if (batch) {
            // The initial grid goes first, so a replacement written in `batch` wins.
            grid_upload_->merge(batch);
            // merge copies the queued operations, so the source batch can go back to the pool.
            batch->release();
        }
        batch = grid_upload_;
        grid_upload_ = nullptr;
    }
    if (!batch) return;
    if (cb) {
        cb->resourceUpdate(batch);
    } else {
        batch->release();
    }
}

// Creates the buffer and queues its contents; the data reaches the GPU when the batch is
// submitted. Returns null if creation fails, and callers then leave the vertex count at zero so
// that drawing skips it.
std::unique_ptr<QRhiBuffer> ViewportRenderer::line_buffer(const std::vector<Vertex>& vertices, const char* label,
                                                          QRhiResourceUpdateBatch* batch) {
    std::unique_ptr<QRhiBuffer> buffer(
        rhi_->newBuffer(QRhiBuffer::Immutable, QRhiBuffer::VertexBuffer, byte_size(vertices.size(), sizeof(Vertex))));
    buffer->setName(label);
    if (!buffer->create()) return nullptr;
    if (!vertices.empty()) {
        // QRhi copies the data while queueing, so the caller's vector need not outlive this call.
        batch->uploadStaticBuffer(buffer.get(), 0, byte_size(vertices.size(), sizeof(Vertex)), vertices.data());
    }
    return buffer;
}

// Builds both buffers for one object and stores the state they were built from. The next sync
// compares against that copy to decide whether anything must be uploaded again.
RenderObject ViewportRenderer::make_object(const Object& object, const char* vertices_label,
                                           const char* indices_label, QRhiResourceUpdateBatch* batch) {
    RenderObject ro;
    ro.id = object.id;
    ro.primitive = object.primitive;
    ro.transform = object.transform;
    ro.color = object.color;
    ro.is_hole = object.is_hole;
    const MeshPtr mesh = geometry::mesh_for(object.primitive);
    const std::vector<Vertex> vertices = object_vertices(object, *mesh);
    const int vertex_bytes = byte_size(vertices.size(), sizeof(Vertex));
    const int index_bytes = byte_size(mesh->indices.size(), sizeof(std::uint32_t));
    // Static, because rewrite_vertices may fill this buffer again after a move or colour change.
    // The indices depend on the primitive alone, so their buffer is Immutable.
    ro.vertex_buffer.reset(rhi_->newBuffer(QRhiBuffer::Static, QRhiBuffer::VertexBuffer, vertex_bytes));
    ro.vertex_buffer->setName(vertices_label);
    ro.index_buffer.reset(rhi_->newBuffer(QRhiBuffer::Immutable, QRhiBuffer::IndexBuffer, index_bytes));
    ro.index_buffer->setName(indices_label);
    stats_.buffers_created += 2;
    // index_count is set only once both buffers exist and there is data for them. An object with a
    // zero count is skipped when drawing.
    if (ro.vertex_buffer->create() && ro.index_buffer->create() && !vertices.empty() && !mesh->indices.empty()) {
        batch->uploadStaticBuffer(ro.vertex_buffer.get(), 0, vertex_bytes, vertices.data());
        batch->uploadStaticBuffer(ro.index_buffer.get(), 0, index_bytes, mesh->indices.data());
        ro.index_count = static_cast<std::uint32_t>(mesh->indices.size());
    }
    return ro;
}

// Reuses the existing buffers: transform, colour and hole state are baked into the vertices, so
// those are rewritten, while the index buffer stays valid. The caller must have checked that the
// primitive is unchanged.
void ViewportRenderer::rewrite_vertices(RenderObject& ro, const Object& object, QRhiResourceUpdateBatch* batch) {
    const std::vector<Vertex> vertices = object_vertices(object);
    // Same primitive, so the same vertex count; the size check only guards a buffer that failed to create.
    const int bytes = byte_size(vertices.size(), sizeof(Vertex));
    if (!vertices.empty() && bytes <= static_cast<int>(ro.vertex_buffer->size())) {
        batch->uploadStaticBuffer(ro.vertex_buffer.get(), 0, bytes, vertices.data());
    }
    // Recording the new state lets the next sync see this object as unchanged.
    ro.transform = object.transform;
    ro.color = object.color;
    ro.is_hole = object.is_hole;
    ++stats_.vertex_rewrites;
}

// Rebuilds the object list in scene order, taking over the buffers of objects whose id and
// primitive still match. Unchanged objects cost no upload, changed ones get new vertices, and new
// ones get new buffers. The selection outline and gizmo are rebuilt on each call.
void ViewportRenderer::sync_scene(QRhiCommandBuffer* cb, const Scene& scene, std::optional<ObjectId> selected,
                                  int edit_mode) {
    QRhiResourceUpdateBatch* batch = rhi_->nextResourceUpdateBatch();
    // Entries are moved back into objects_ one by one as they are matched; what stays behind is
    // freed by the clear below.
    std::vector<RenderObject> old = std::move(objects_);
    objects_.clear();
    objects_.reserve(scene.objects().size());
    // Scene order rarely changes: try the same position first, the id index only when it did.
    std::vector<bool> taken(old.size(), false);
    std::unordered_map<ObjectId, std::size_t> by_id;
    const auto find_old = [&](std::size_t position, ObjectId id) -> RenderObject* {
        std::size_t k = position;
        // If the first of three objects is deleted, the second now sits at position 0, where the
        // old list holds another id, so the lookup falls through to the index.
        if (k >= old.size() || old[k].id != id || taken[k]) {
            // The index is built on the first mismatch, so a sync with unchanged order does not
            // pay for it.
            if (by_id.empty() && !old.empty()) {
                by_id.reserve(old.size());
                for (std::size_t j = 0; j < old.size(); ++j) by_id.emplace(old[j].id, j);
            }
            const auto it = by_id.find(id);
            // Each old entry can be claimed once. Its buffers are moved out on a match, so a
            // repeated id must get new ones instead of an emptied entry.
            if (it == by_id.end() || taken[it->second]) return nullptr;
            k = it->second;
        }
        taken[k] = true;
        return &old[k];
    };
    const ObjectList& list = scene.objects();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Object& object = list[i];
        RenderObject* match = find_old(i, object.id);
        // A different primitive can change both vertex count and indices, so the old buffers are
        // not reused even though the id matches.
        if (match && match->primitive == object.primitive) {
            RenderObject ro = std::move(*match);
            if (!(ro.transform == object.transform) || !same_color(ro.color, object.color) ||
                ro.is_hole != object.is_hole) {
                rewrite_vertices(ro, object, batch);
            }
            objects_.push_back(std::move(ro));
            continue;
        }
        objects_.push_back(make_object(object, "Object vertices", "Object indices", batch));
    }
    // Whatever is left in `old` (deleted objects, replaced primitives) is released here. The batch
    // holds no reference to those buffers.
    old.clear();

    // Cleared first, so a missing selection or a mode without a gizmo leaves nothing to draw.
    selection_buffer_.reset();
    selection_count_ = 0;
    gizmo_buffer_.reset();
    gizmo_count_ = 0;
    if (const Object* object = selected ? scene.get(*selected) : nullptr) {
        const std::vector<Vertex> outline = outline_vertices(*object);
        if (!outline.empty()) {
            selection_buffer_ = line_buffer(outline, "Selection outline", batch);
            if (selection_buffer_) selection_count_ = static_cast<std::uint32_t>(outline.size());
        }
        // Empty unless the edit mode is move, rotate or size, in which case no buffer is made.
        const std::vector<Vertex> gizmo = gizmo_vertices(*object, edit_mode);
        if (!gizmo.empty()) {
            gizmo_buffer_ = line_buffer(gizmo, "Transform gizmo", batch);
            if (gizmo_buffer_) gizmo_count_ = static_cast<std::uint32_t>(gizmo.size());
        }
    }
    commit(cb, batch);
}

// The contour and handles are rebuilt on each call. Handle size depends on camera distance and
// target height, so this has to run again after a zoom or resize for the handles to keep their
// size on screen.
void ViewportRenderer::sync_sketch(QRhiCommandBuffer* cb, const std::optional<SketchView>& view,
                                   const Camera& camera) {
    sketch_buffer_.reset();
    sketch_count_ = 0;
    if (!view) {
        preview_.reset();
        // Still needed without a view, because the initial grid may be waiting to be sent.
        commit(cb, nullptr);
        return;
    }
    QRhiResourceUpdateBatch* batch = rhi_->nextResourceUpdateBatch();
    const std::vector<Vertex> lines = sketch_vertices(*view, sketch_handle_radius(camera.distance, target_height_));
    if (!lines.empty()) {
        sketch_buffer_ = line_buffer(lines, "Sketch contour and handles", batch);
        if (sketch_buffer_) sketch_count_ = static_cast<std::uint32_t>(lines.size());
    }
    if (view->preview) {
        // The preview is always drawn as a body.
        Object object = *view->preview;
        object.is_hole = false;
        // The preview keeps its buffers while the primitive stays the same, for example when it
        // only moves. is_hole needs no comparison, as it was just forced to false.
        if (preview_ && preview_->primitive == object.primitive) {
            if (!(preview_->transform == object.transform) || !same_color(preview_->color, object.color)) {
                rewrite_vertices(*preview_, object, batch);
            }
            // The id may change while the geometry does not, so it is updated without an upload.
            preview_->id = object.id;
        } else {
            preview_.reset();
            preview_ = make_object(object, "Extrusion preview vertices", "Extrusion preview indices", batch);
        }
    } else {
        preview_.reset();
    }
    commit(cb, batch);
}

// The line list is rebuilt only when a size or the step differs from the stored values. The
// comparison is exact, so callers should pass stable values such as those from Camera::grid_step,
// which picks from a fixed set.
void ViewportRenderer::sync_grid(QRhiCommandBuffer* cb, float width_mm, float length_mm, float step_mm) {
    if (width_mm == grid_width_mm_ && length_mm == grid_length_mm_ && step_mm == grid_step_mm_) {
        commit(cb, nullptr);
        return;
    }
    QRhiResourceUpdateBatch* batch = rhi_->nextResourceUpdateBatch();
    const std::vector<Vertex> grid = grid_vertices(width_mm, length_mm, step_mm);
    std::unique_ptr<QRhiBuffer> buffer = line_buffer(grid, "Grid and axes", batch);
    // Merge the pending initial grid first: it refers to the buffer about to be replaced.
    commit(cb, batch);
    grid_buffer_ = std::move(buffer);
    // The count follows the buffer, so a failed creation leaves nothing to draw.
    grid_count_ = grid_buffer_ ? static_cast<std::uint32_t>(grid.size()) : 0;
    grid_width_mm_ = width_mm;
    grid_length_mm_ = length_mm;
    grid_step_mm_ = step_mm;
}

// Returns true only when a new target is in place. False covers both an unchanged size and a
// refused or failed one; in each case the previous target, if there is one, remains in use.
bool ViewportRenderer::resize(std::uint32_t width, std::uint32_t height) {
    if (width == target_width_ && height == target_height_) return false;
    const auto limit = static_cast<std::uint32_t>(std::max(rhi_->resourceLimit(QRhi::TextureSizeMax), 1));
    // Zero sizes and sizes beyond the device's texture limit are turned down before any resource
    // is made.
    if (width == 0 || height == 0 || width > limit || height > limit) return false;
    const QSize size(static_cast<int>(width), static_cast<int>(height));

    // New resources are made before the old ones go, so nothing the window holds is freed half-way.
    std::unique_ptr<QRhiTexture> texture(rhi_->newTexture(
        QRhiTexture::RGBA8, size, 1, QRhiTexture::RenderTarget | QRhiTexture::UsedAsTransferSource));
    texture->setName("Viewport texture");
    std::unique_ptr<QRhiRenderBuffer> msaa(
        rhi_->newRenderBuffer(QRhiRenderBuffer::Color, size, kSamples, {}, QRhiTexture::RGBA8));
    msaa->setName("Viewport texture");
    std::unique_ptr<QRhiRenderBuffer> depth(rhi_->newRenderBuffer(QRhiRenderBuffer::DepthStencil, size, kSamples));
    depth->setName("Viewport texture");
    if (!texture->create() || !msaa->create() || !depth->create()) return false;

    QRhiColorAttachment color(msaa.get());
    // Drawing goes to the multisampled buffer; at the end of the pass it is resolved into the
    // single-sample texture, which is the one that can be shown.
    color.setResolveTexture(texture.get());
    QRhiTextureRenderTargetDescription desc(color);
    desc.setDepthStencilBuffer(depth.get());
    std::unique_ptr<QRhiTextureRenderTarget> target(rhi_->newTextureRenderTarget(desc));
    target->setName("Cube pass");
    // The pass descriptor is made once and shared by later targets. Formats and sample count do
    // not vary with size, so the pipelines built against it stay usable after a resize.
    const bool first = !pass_descriptor_;
    if (first) pass_descriptor_.reset(target->newCompatibleRenderPassDescriptor());
    target->setRenderPassDescriptor(pass_descriptor_.get());
    if (!target->create()) {
        // Dropping the descriptor makes the next attempt count as the first again, so the
        // pipelines still get created.
        if (first) pass_descriptor_.reset();
        return false;
    }
    // The old render target goes before the attachments it refers to.
    render_target_ = std::move(target);
    depth_buffer_ = std::move(depth);
    msaa_buffer_ = std::move(msaa);
    target_texture_ = std::move(texture);
    target_width_ = width;
    target_height_ = height;
    if (first) pipelines_ready_ = create_pipelines();
    return true;
}

// Builds the four pipelines, which share one vertex layout and one uniform buffer and differ in
// fragment shader, topology, culling and depth rules. Needs the pass descriptor that resize sets
// up. If any of them fails the result is false, and draw then records no pass.
bool ViewportRenderer::create_pipelines() {
    if (!vertex_shader_.isValid() || !face_shader_.isValid() || !line_shader_.isValid()) {
        qWarning("vexorin: viewport shaders are missing from the resources");
        return false;
    }
    QRhiVertexInputLayout layout;
    layout.setBindings({QRhiVertexInputBinding(sizeof(Vertex))});
    // Position is three floats at offset 0 and colour three floats at offset 12, so this must
    // change together with Vertex.
    layout.setAttributes({QRhiVertexInputAttribute(0, 0, QRhiVertexInputAttribute::Float3, 0),
                          QRhiVertexInputAttribute(0, 1, QRhiVertexInputAttribute::Float3, 12)});
    const auto make = [&](const char* label, const QShader& fragment, QRhiGraphicsPipeline::Topology topology,
                          QRhiGraphicsPipeline::CullMode cull, bool depth_write, QRhiGraphicsPipeline::CompareOp op) {
        Pipeline result;
        std::unique_ptr<QRhiShaderResourceBindings> bindings(rhi_->newShaderResourceBindings());
        bindings->setName("Cube bind group");
        bindings->setBindings({QRhiShaderResourceBinding::uniformBuffer(0, QRhiShaderResourceBinding::VertexStage,
                                                                        uniform_buffer_.get())});
        if (!bindings->create()) return result;
        std::unique_ptr<QRhiGraphicsPipeline> p(rhi_->newGraphicsPipeline());
        p->setName(label);
        p->setShaderStages({{QRhiShaderStage::Vertex, vertex_shader_}, {QRhiShaderStage::Fragment, fragment}});
        p->setVertexInputLayout(layout);
        p->setShaderResourceBindings(bindings.get());
        p->setRenderPassDescriptor(pass_descriptor_.get());
        p->setTopology(topology);
        p->setFrontFace(QRhiGraphicsPipeline::CCW);
        p->setCullMode(cull);
        p->setDepthTest(true);
        p->setDepthWrite(depth_write);
        p->setDepthOp(op);
        // Must equal the sample count of the target's attachments, or the pipeline would not be
        // compatible with the pass.
        p->setSampleCount(kSamples);
        if (!p->create()) return result;
        // Bindings and pipeline are stored together, since draw sets both and the bindings must
        // live as long as they are used.
        result.bindings = std::move(bindings);
        result.pipeline = std::move(p);
        return result;
    };
    using P = QRhiGraphicsPipeline;
    // Solids are the only geometry that writes depth. Meshes need counter-clockwise outer faces,
    // because the back faces are culled.
    cube_pipeline_ = make("Cube pipeline", face_shader_, P::Triangles, P::Back, true, P::Less);
    // The grid tests depth without writing it. As it is drawn before the solids, it cannot hide
    // any part of them.
    grid_pipeline_ = make("Grid pipeline", line_shader_, P::Lines, P::None, false, P::Less);
    // LessOrEqual lets an outline show where it lies exactly on a face, as it does around a box.
    selection_pipeline_ = make("Selection outline pipeline", line_shader_, P::Lines, P::None, false, P::LessOrEqual);
    // The depth test passes everywhere, so these lines show through solids. The sketch lines are
    // drawn with this pipeline too.
    gizmo_pipeline_ = make("Gizmo pipeline", line_shader_, P::Lines, P::None, false, P::Always);
    return cube_pipeline_.pipeline && grid_pipeline_.pipeline && selection_pipeline_.pipeline &&
           gizmo_pipeline_.pipeline;
}

// clipSpaceCorrMatrix expects depth from -1 to 1, as in OpenGL, while Camera::matrix produces 0 to
// 1. The product applies right to left: camera first, then the depth change, then the correction
// for the graphics API in use.
glm::mat4 ViewportRenderer::shader_matrix(const Camera& camera) const {
    const QMatrix4x4 corr = rhi_->clipSpaceCorrMatrix();
    // QMatrix4x4 and glm both store their data column by column, so no transpose is needed.
    glm::mat4 clip = glm::make_mat4(corr.constData());
    // Depth 0..1 -> -1..1: z' = 2z - w.
    glm::mat4 depth(1.f);
    // With w = 1, a depth of 0 becomes -1, 0.5 becomes 0 and 1 stays 1.
    depth[2][2] = 2.f;
    depth[3][2] = -1.f;
    return clip * depth * camera.matrix(target_width_, target_height_);
}

// Records the whole pass. Before the first successful resize, or without working pipelines, it
// just sends any pending upload.
void ViewportRenderer::draw(QRhiCommandBuffer* cb, const Camera& camera) {
    if (!render_target_ || !pipelines_ready_) {
        commit(cb, nullptr);
        return;
    }
    QRhiResourceUpdateBatch* batch = rhi_->nextResourceUpdateBatch();
    // Merged here instead of through commit, because the combined batch has to be passed to
    // beginPass.
    if (grid_upload_) {
        grid_upload_->merge(batch);
        batch->release();
        batch = grid_upload_;
        grid_upload_ = nullptr;
    }
    const glm::mat4 m = shader_matrix(camera);
    // All pipelines read this one matrix, since the vertices are already in world space.
    batch->updateDynamicBuffer(uniform_buffer_.get(), 0, 64, glm::value_ptr(m));

    // Depth is cleared to 1, the far end, so the first fragment at any nearer depth passes the
    // Less test. The batch goes in here because resource updates must not be recorded inside a
    // pass.
    cb->beginPass(render_target_.get(), QColor::fromRgbF(kBackground.r, kBackground.g, kBackground.b, 1.f),
                  {1.0f, 0}, batch);
    ++stats_.passes;
    const QRhiViewport viewport(0, 0, static_cast<float>(target_width_), static_cast<float>(target_height_));
    // The pipeline has to be set first, as the viewport and shader resources apply to the one
    // currently bound.
    const auto use = [&](const Pipeline& pipeline) {
        cb->setGraphicsPipeline(pipeline.pipeline.get());
        cb->setViewport(viewport);
        cb->setShaderResources(pipeline.bindings.get());
    };
    const auto lines = [&](const Pipeline& pipeline, QRhiBuffer* buffer, std::uint32_t count) {
        if (!buffer || count == 0) return;
        use(pipeline);
        const QRhiCommandBuffer::VertexInput input(buffer, 0);
        cb->setVertexInput(0, 1, &input);
        cb->draw(count);
    };

    // Order matters: the grid comes first so solids cover it, and the outline follows the solids
    // so it is tested against their depth. Sketch lines and then the gizmo ignore depth, so the
    // gizmo ends up on top.
    lines(grid_pipeline_, grid_buffer_.get(), grid_count_);
    // Bound once for the scene objects and the preview; solid changes just the vertex and index
    // buffers.
    use(cube_pipeline_);
    const auto solid = [&](const RenderObject& ro) {
        if (ro.index_count == 0) return;
        const QRhiCommandBuffer::VertexInput input(ro.vertex_buffer.get(), 0);
        // The index format must match the 32-bit indices that make_object uploads.
        cb->setVertexInput(0, 1, &input, ro.index_buffer.get(), 0, QRhiCommandBuffer::IndexUInt32);
        cb->drawIndexed(ro.index_count);
    };
    for (const RenderObject& ro : objects_) solid(ro);
    if (preview_) solid(*preview_);
    lines(selection_pipeline_, selection_buffer_.get(), selection_count_);
    lines(gizmo_pipeline_, sketch_buffer_.get(), sketch_count_);
    lines(gizmo_pipeline_, gizmo_buffer_.get(), gizmo_count_);
    cb->endPass();
}

}  // namespace vx
