// The merge from objects to a stored result (README.md): the check stage's solids of the objects, run
// side by side, the Booleans in order, and the result stage with its one wider try.
#include "csg/csg.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "csg/floats.hpp"
#include "csg/settle.hpp"
#include "csg/solid.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif

namespace vx {

const char* csg::status_name(Status status) {
    switch (status) {
        case Status::NoError: return "NoError";
        case Status::NonFiniteVertex: return "NonFiniteVertex";
        case Status::NotManifold: return "NotManifold";
        case Status::VertexOutOfBounds: return "VertexOutOfBounds";
        case Status::PropertiesWrongLength: return "PropertiesWrongLength";
        case Status::MissingPositionProperties: return "MissingPositionProperties";
        case Status::MergeVectorsDifferentLengths: return "MergeVectorsDifferentLengths";
        case Status::MergeIndexOutOfBounds: return "MergeIndexOutOfBounds";
        case Status::TransformWrongLength: return "TransformWrongLength";
        case Status::RunIndexWrongLength: return "RunIndexWrongLength";
        case Status::FaceIdWrongLength: return "FaceIdWrongLength";
        case Status::InvalidConstruction: return "InvalidConstruction";
        case Status::ResultTooLarge: return "ResultTooLarge";
        case Status::InvalidTangents: return "InvalidTangents";
        case Status::Cancelled: return "Cancelled";
    }
    return "InvalidConstruction";
}

std::string csg::library_error_text(const LibraryError& error) {
    if (const auto* status = std::get_if<Status>(&error)) return std::string("manifold3d status: ") + status_name(*status);
    return "invalid input: " + std::get<InvalidInput>(error).reason;
}

std::string message(const CsgError& error) {
    switch (error.kind) {
        case CsgError::Kind::NoBody: return "Выберите два объекта, включая хотя бы одно тело";
        case CsgError::Kind::NeedTwoBodies: return "Выберите хотя бы два тела без отверстий";
        case CsgError::Kind::NoOverlap: return "Общего объёма нет. Переместите тела так, чтобы они перекрывались";
        case CsgError::Kind::InvalidMesh: return "Объект должен иметь корректную замкнутую поверхность";
        case CsgError::Kind::EmptyResult: return "Отверстие удалило тело целиком";
        case CsgError::Kind::TooLarge: return "Результат CSG слишком большой";
        case CsgError::Kind::Manifold: return "Ошибка CSG: " + csg::library_error_text(error.library);
    }
    return {};
}

namespace csg {
namespace {

constexpr std::size_t kMaxVertices = 1'000'000;
constexpr std::size_t kMaxIndices = 6'000'000;

Err<CsgError> fail(CsgError::Kind kind) { return Err{CsgError{kind, Status::NoError}}; }
Err<CsgError> fail_status(Status status) { return Err{CsgError{CsgError::Kind::Manifold, status}}; }

solid::MeshData widened(const Mesh& mesh) {
    solid::MeshData data;
    data.properties.reserve(3 * mesh.vertices.size());
    for (const glm::vec3& v : mesh.vertices) data.properties.insert(data.properties.end(), {v.x, v.y, v.z});
    data.triangles.assign(mesh.indices.begin(), mesh.indices.end());
    return data;
}

Result<Solid, CsgError> library_solid(const solid::MeshData& data) {
    auto built = solid::from_mesh(data);
    if (!built) return Err{CsgError{CsgError::Kind::Manifold, std::move(built).error()}};
    if (built->status != Status::NoError) return fail_status(built->status);
    return std::move(built).value();
}

Result<Solid, CsgError> translated_solid(const solid::MeshData& data, const std::vector<char>& inexact) {
    auto built = solid::from_translated_mesh(data, inexact);
    if (!built) return Err{CsgError{CsgError::Kind::Manifold, std::move(built).error()}};
    if (built->status != Status::NoError) return fail_status(built->status);
    return std::move(built).value();
}

// A merge allocates and frees blocks of many megabytes. The C library hands such blocks back to the
// system once they are free, so every merge faulted all its pages in again, a third of a large merge's
// time; blocks up to 32 MB come from the heap instead, and up to 128 MB of it are kept free for the next.
void keep_freed_memory() {
#ifdef __GLIBC__
    static const bool once = [] {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 128 << 20);
        return true;
    }();
    (void)once;
#endif
}

// Runs f(0) … f(count − 1) on up to as many threads as the process has cores. `f` must not throw.
// Without threads (none could be started) the calls run here, in order.
template <class F>
void for_each_index(std::size_t count, F&& f) {
    const std::size_t workers = std::min(count, usable_cores());
    if (workers <= 1) {
        for (std::size_t i = 0; i < count; ++i) f(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) f(i);
    };
    std::vector<std::thread> threads;
    try {
        for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers than hoped: the ones started and this thread share the work.
    }
    work();
    for (std::thread& t : threads) t.join();
}

// The union of the solids in sequence order, taken pairwise level by level: ((s0 ∪ s1) ∪ (s2 ∪ s3)) ∪ …
// The exact union would be the same in any grouping, but an operand whose sheets touch is parted in
// floats before its step, so the grouping is fixed by the sequence alone. The pairs keep every
// operand small: a long row of shapes no longer drags the whole accumulated solid through every step.
// A failed status of any step carries through to the end.
// The unions of one level are independent, so they run side by side; each pair is the same pair
// as in a serial run, so the result is the same.
std::optional<Solid> union_of(std::vector<Solid> parts, double wider) {
    if (parts.empty()) return std::nullopt;
    while (parts.size() > 1) {
        std::vector<Solid> next((parts.size() + 1) / 2);
        for_each_index(parts.size() / 2,
                       [&](std::size_t i) { next[i] = solid::unite(parts[2 * i], parts[2 * i + 1], wider); });
        if (parts.size() % 2 == 1) next.back() = std::move(parts.back());
        parts = std::move(next);
    }
    return std::move(parts.front());
}

}  // namespace

Result<Solid, LibraryError> solid_from_mesh(const Mesh& mesh) {
    auto built = solid::from_mesh(widened(mesh));
    if (!built) return Err{LibraryError{std::move(built).error()}};
    if (built->status != Status::NoError) return Err{LibraryError{built->status}};
    mesh.proved = true;
    return std::move(built).value();
}

Result<double, LibraryError> checked_volume(const Mesh& mesh) {
    auto checked = solid::check_mesh(widened(mesh));
    if (!checked) return Err{LibraryError{std::move(checked).error()}};
    if (checked->status != Status::NoError) return Err{LibraryError{checked->status}};
    mesh.proved = true;
    return checked->volume;
}

std::size_t usable_cores() {
#ifdef __linux__
    // A process pinned to a few cores would otherwise run a thread per core of the machine on them.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

bool is_empty(const Solid& solid) { return solid::is_empty(solid); }
double volume(const Solid& solid) { return solid::volume(solid); }

namespace {

// A shape's tag and its lengths, bit for bit: equal keys tessellate to equal meshes.
using ShapeKey = std::array<std::uint32_t, 4>;

ShapeKey key_of(const Primitive& primitive) {
    struct Lengths {
        std::array<float, 3> operator()(const Cube& c) const { return {c.size_mm.x, c.size_mm.y, c.size_mm.z}; }
        std::array<float, 3> operator()(const Pyramid& p) const { return {p.size_mm.x, p.size_mm.y, p.size_mm.z}; }
        std::array<float, 3> operator()(const Sphere& s) const { return {s.radius_mm, 0, 0}; }
        std::array<float, 3> operator()(const Cylinder& c) const { return {c.radius_mm, c.height_mm, 0}; }
        std::array<float, 3> operator()(const Cone& c) const { return {c.radius_mm, c.height_mm, 0}; }
        std::array<float, 3> operator()(const Torus& t) const { return {t.major_radius_mm, t.tube_radius_mm, 0}; }
        std::array<float, 3> operator()(const MeshPrimitive&) const { return {0, 0, 0}; }
    };
    const std::array<float, 3> l = std::visit(Lengths{}, primitive.shape);
    ShapeKey key{static_cast<std::uint32_t>(primitive.tag()), 0, 0, 0};
    for (std::size_t k = 0; k < 3; ++k) std::memcpy(&key[k + 1], &l[k], 4);
    return key;
}

// The mesh a merge works on: a mesh primitive's own, or the tessellation of a shape, kept for the
// shapes merged last. Scenes repeat their shapes, and a kept tessellation is checked as a solid once.
MeshPtr merge_mesh(const Primitive& primitive) {
    if (primitive.mesh()) return geometry::mesh_for(primitive);
    constexpr std::size_t kKept = 32;
    static std::mutex lock;
    static std::vector<std::pair<ShapeKey, MeshPtr>> kept;  // most recent last
    const ShapeKey key = key_of(primitive);
    {
        std::lock_guard<std::mutex> guard(lock);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (kept[i].first != key) continue;
            std::rotate(kept.begin() + static_cast<std::ptrdiff_t>(i), kept.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        kept.end());
            return kept.back().second;
        }
    }
    MeshPtr mesh = geometry::mesh_for(primitive);
    std::lock_guard<std::mutex> guard(lock);
    if (kept.size() == kKept) kept.erase(kept.begin());
    kept.emplace_back(key, mesh);
    return mesh;
}

// A mesh's grain (csg.hpp): the one a merge's result keeps, or, where the world holds all its points as
// floats, their step there: a mesh read from an STL, which stores the world's floats, has no finer
// detail than that. A shape's tessellation stands for the shape itself, however coarse its points.
double world_grain(const Object& object, const Mesh& mesh, const solid::MeshData& data) {
    if (!object.primitive.mesh()) return 0;
    double largest = 0;
    for (double p : data.properties) {
        if (static_cast<double>(static_cast<float>(p)) != p) return mesh.grain;
        largest = std::max(largest, std::abs(p));
    }
    return std::max(mesh.grain, solid::float_step(largest));
}

Result<Solid, CsgError> with_grain(Result<Solid, CsgError> solid, const Object& object, const Mesh& mesh,
                                   const solid::MeshData& data) {
    if (solid) solid->grain = world_grain(object, mesh, data);
    return solid;
}

Result<Combined, CsgError> finish_or(Solid solid, CsgError::Kind empty, solid::Thinning thinning = solid::Thinning::Keep);

// Whether every coordinate is a float: a scaled mesh whose products are not holds details finer than
// floats resolve where it stands, as a merge's exact result does.
bool all_floats(const solid::MeshData& data) {
    return std::all_of(data.properties.begin(), data.properties.end(),
                       [](double p) { return static_cast<double>(static_cast<float>(p)) == p; });
}

}  // namespace

Result<Solid, CsgError> transformed_manifold(const Object& object) {
    const MeshPtr mesh = merge_mesh(object.primitive);
    if (!mesh) return fail(CsgError::Kind::InvalidMesh);
    const bool proved = mesh->proved.load();
    if (!proved && !mesh->is_valid()) return fail(CsgError::Kind::InvalidMesh);

    const Transform& tf = object.transform;
    const double x = tf.rotation.x, y = tf.rotation.y, z = tf.rotation.z, w = tf.rotation.w;
    const double r[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
        {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
        {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)},
    };
    const double s[3] = {tf.scale.x, tf.scale.y, tf.scale.z};
    const double t[3] = {tf.translation_mm.x, tf.translation_mm.y, tf.translation_mm.z};
    // Moved without turning or scaling, and every sum exact: the solid in the world is the mesh itself,
    // moved, and what was proved of the mesh holds for it. Where only some sums were rounded, it holds
    // for the triangles none of whose corners were.
    const bool unturned = x == 0 && y == 0 && z == 0 && w == 1 && s[0] == 1 && s[1] == 1 && s[2] == 1;
    bool moved_exactly = unturned;
    std::vector<char> inexact(unturned ? mesh->vertices.size() : 0, 0);

    solid::MeshData data;
    data.properties.resize(3 * mesh->vertices.size());
    for (std::size_t i = 0; i < mesh->vertices.size(); ++i) {
        const glm::vec3& v = mesh->vertices[i];
        const double sv[3] = {s[0] * v.x, s[1] * v.y, s[2] * v.z};
        for (int row = 0; row < 3; ++row) {
            double& p = data.properties[3 * i + static_cast<std::size_t>(row)];
            p = r[row][0] * sv[0] + r[row][1] * sv[1] + r[row][2] * sv[2] + t[row];
            if (unturned && !solid::exact_sum(sv[row], t[row], p)) {
                moved_exactly = false;
                inexact[i] = 1;
            }
        }
    }
    data.triangles.assign(mesh->indices.begin(), mesh->indices.end());
    if (proved && moved_exactly) {
        Solid solid = solid::from_proven_mesh(data);
        if (solid.status != Status::NoError) return fail_status(solid.status);
        return with_grain(std::move(solid), object, *mesh, data);
    }
    // Checked once where it stands itself, a mesh that is only ever placed with rounded sums (a
    // tessellation with coordinates far finer than its translation) is then checked at each placement
    // only where the rounding fell; where it fails there, the full check decides as before.
    if (unturned && !moved_exactly && (proved || checked_volume(*mesh)))
        return with_grain(translated_solid(data, inexact), object, *mesh, data);
    auto solid = library_solid(data);
    if (solid && moved_exactly) mesh->proved = true;
    // A result (or an import) scaled up or down: its thinnest triangles, fine enough in its own floats,
    // become slivers a few float steps wide where it now stands, which no merge's rounding could keep.
    // It is settled into floats there as the merge that made it was, and used as that settled mesh;
    // where settling fails, the placed solid is used as it is. A shape's own tessellation has no such
    // slivers.
    const bool scaled = !(s[0] == 1 && s[1] == 1 && s[2] == 1) && object.primitive.mesh();
    if (solid && proved && scaled && !all_floats(data)) {
        auto settled = finish_or(*solid, CsgError::Kind::InvalidMesh);
        if (settled) {
            Object placed;
            placed.primitive = MeshPrimitive{settled->mesh};
            placed.transform = settled->transform;
            auto moved = transformed_manifold(placed);
            if (moved) return with_grain(std::move(moved), object, *mesh, data);
        }
    }
    return with_grain(std::move(solid), object, *mesh, data);
}

namespace {

// transformed_manifold for a worker thread: nothing may escape it.
Result<Solid, CsgError> guarded_manifold(const Object& object) {
    try {
        return transformed_manifold(object);
    } catch (...) {
        return fail_status(solid::exception_status());
    }
}

// The objects but for exact repeats of an earlier one (same shape, place and kind): union and
// intersection give a solid once whatever its copies, and an exact copy costs the library seconds of
// coplanar faces.
std::vector<Object> without_repeats(std::span<const Object> objects) {
    std::vector<Object> distinct;
    for (const Object& o : objects) {
        const bool repeat = std::any_of(distinct.begin(), distinct.end(), [&](const Object& d) {
            return d.is_hole == o.is_hole && d.transform == o.transform && d.primitive == o.primitive;
        });
        if (!repeat) distinct.push_back(o);
    }
    return distinct;
}

// Every object's solid, built (and its self-intersection checked) side by side; the first failure in
// sequence order is returned, as a serial run would.
Result<std::vector<Solid>, CsgError> solids_of(std::span<const Object> objects) {
    // A mesh that several objects use unturned is checked once, before they are built side by side
    // (each would otherwise check it at the same time); a failed check leaves each to fail on its own.
    std::vector<MeshPtr> shared;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const Transform& tf = objects[i].transform;
        const bool unturned = tf.rotation.x == 0 && tf.rotation.y == 0 && tf.rotation.z == 0 && tf.rotation.w == 1 &&
                              tf.scale == glm::vec3(1, 1, 1);
        if (!objects[i].primitive.mesh() || !unturned) continue;
        const MeshPtr& mesh = *objects[i].primitive.mesh();
        if (!mesh || mesh->proved || std::find(shared.begin(), shared.end(), mesh) != shared.end()) continue;
        const auto uses = std::count_if(objects.begin(), objects.end(), [&](const Object& o) {
            return o.primitive.mesh() && *o.primitive.mesh() == mesh;
        });
        if (uses > 1) shared.push_back(mesh);
    }
    for (const MeshPtr& mesh : shared) {
        try {
            if (mesh->is_valid()) (void)checked_volume(*mesh);
        } catch (...) {
            // each object then reports its own failure
        }
    }

    std::vector<std::optional<Result<Solid, CsgError>>> built(objects.size());
    auto build = [&](std::size_t i) { built[i] = guarded_manifold(objects[i]); };
    // Starting a thread costs about as much as building a few thousand triangles: two small operands
    // are built here, one after the other.
    std::size_t triangles = 0;
    for (const Object& o : objects) {
        const MeshPtr* mesh = o.primitive.mesh();
        triangles += mesh && *mesh ? (*mesh)->indices.size() / 3 : 3000;
    }
    if (objects.size() <= 2 && triangles < 16000) {
        for (std::size_t i = 0; i < objects.size(); ++i) build(i);
    } else {
        for_each_index(objects.size(), build);
    }
    std::vector<Solid> solids;
    solids.reserve(objects.size());
    for (auto& r : built) {
        if (!*r) return Err{std::move(*r).error()};
        solids.push_back(std::move(*r).value());
    }
    return solids;
}

}  // namespace

namespace {

// A solid turned into the centred mesh and its transform; `empty` is the error for a solid with no volume.
Result<Combined, CsgError> finish_or(Solid solid, CsgError::Kind empty, solid::Thinning thinning) {
    if (solid.status != Status::NoError) return fail_status(solid.status);
    if (solid::is_empty(solid)) return fail(empty);

    solid::MeshData data = solid::to_mesh(solid);
    const double grain = solid.grain;
    solid = Solid{};  // the library's copy is no longer needed
    if (data.property_count != 3 || data.properties.size() / 3 > kMaxVertices || data.triangles.size() > kMaxIndices)
        return fail(CsgError::Kind::TooLarge);

    // Recentred in doubles on the translation it is stored with, so that the two together are the
    // solid, then rounded to floats; a rounded mesh that is no longer the exact solid (or that the next
    // merge would refuse) and cannot be mended locally is an error, never a result.
    const solid::Frame frame = solid::frame_for(data);
    solid::recentre(data, frame.translation);
    // The volume is summed about the result's own centre: about the world origin its rounding error
    // grows with the distance, and a small solid far out would come out empty or of the wrong size.
    const double exact_volume = solid::enclosed_volume(data);
    if (!(exact_volume > 0)) return fail(empty);
    if (solid::settle(data, exact_volume, frame, nullptr, thinning) != solid::Settled::Ok)
        return fail(CsgError::Kind::InvalidMesh);
    const std::array<double, 3>& centre = frame.translation;

    auto mesh = std::make_shared<Mesh>();
    mesh->grain = grain;
    const std::size_t m = data.properties.size() / 3;
    mesh->vertices.resize(m);
    for (std::size_t v = 0; v < m; ++v) {
        mesh->vertices[v] = glm::vec3(static_cast<float>(data.properties[3 * v]),
                                      static_cast<float>(data.properties[3 * v + 1]),
                                      static_cast<float>(data.properties[3 * v + 2]));
    }
    mesh->indices.resize(data.triangles.size());
    for (std::size_t i = 0; i < data.triangles.size(); ++i) {
        if (data.triangles[i] > std::numeric_limits<std::uint32_t>::max()) return fail(CsgError::Kind::TooLarge);
        mesh->indices[i] = static_cast<std::uint32_t>(data.triangles[i]);
    }
    if (!mesh->is_valid()) return fail(CsgError::Kind::InvalidMesh);

    Combined out;
    out.transform.translation_mm =
        glm::vec3(static_cast<float>(centre[0]), static_cast<float>(centre[1]), static_cast<float>(centre[2]));
    out.transform.rotation = Quat{0, 0, 0, 1};
    out.transform.scale = glm::vec3(1, 1, 1);
    // Settled: closed and without crossings in its own coordinates, and on the axes held in the world
    // as the export writes it.
    mesh->proved = true;
    out.mesh = std::move(mesh);
    return out;
}

// Where surfaces coincide up to rounding over a wide area, a few corners of the exact result can lie
// closer than floats resolve and yet farther apart than the coincidence tolerance: then the result
// cannot be settled, or the library refuses the Boolean. Such a merge is tried once more with surfaces
// counted as one from kWiderCoincidence times as far (floats.hpp), still a few float steps; every
// decision stays exact, and a merge that settles the first time is never tried again, so each result
// depends on its operands alone.
bool worth_trying_wider(const CsgError& e) {
    return e.kind == CsgError::Kind::InvalidMesh ||
           (e.kind == CsgError::Kind::Manifold && std::holds_alternative<Status>(e.library) &&
            std::get<Status>(e.library) == Status::NotManifold);
}

template <class Merge>
Result<Combined, CsgError> with_one_wider_try(Merge merge) {
    Result<Combined, CsgError> first = merge(1.0);
    if (first || !worth_trying_wider(first.error())) return first;
    // The wider try's answer stands where it has one: a solid, or nothing left but films.
    Result<Combined, CsgError> second = merge(solid::kWiderCoincidence);
    return second || !worth_trying_wider(second.error()) ? std::move(second) : std::move(first);
}

Result<Combined, CsgError> combine_solids(const std::vector<Solid>& body_parts, const std::vector<Solid>& hole_parts,
                                          double wider, solid::Thinning thinning) {
    std::optional<Solid> bodies = union_of(body_parts, wider);
    std::optional<Solid> holes = union_of(hole_parts, wider);
    if (bodies->status != Status::NoError) return fail_status(bodies->status);
    // Bodies alone never unite into nothing: a union without volume is a failed computation, not a
    // hole that removed everything.
    if (!holes) return finish_or(std::move(*bodies), CsgError::Kind::InvalidMesh, thinning);
    if (holes->status != Status::NoError) return fail_status(holes->status);
    return finish_or(solid::subtract(*bodies, *holes, wider), CsgError::Kind::EmptyResult, thinning);
}

Result<Combined, CsgError> intersect_solids(const std::vector<Solid>& solids, double wider, solid::Thinning thinning) {
    Solid acc = solids.front();
    for (std::size_t i = 1; i < solids.size(); ++i) {
        acc = solid::intersect(acc, solids[i], wider);
        if (acc.status != Status::NoError) return fail_status(acc.status);
    }
    return finish_or(std::move(acc), CsgError::Kind::NoOverlap, thinning);
}

// A merge of stored meshes alone (results merged again, their turned copies, imports) meets faces that
// rounding bent on both sides, and each such merge cuts them along every bend: its result is thinned
// where it is flat to within a few float steps (settle.hpp), so that chains of them do not grow with
// each merge. Where a primitive takes part, its exact faces bound the result, and the result keeps the
// triangles a merge with that primitive again finds coinciding with its own.
solid::Thinning thinning_for(std::span<const Object> objects) {
    for (const Object& o : objects) {
        if (!o.primitive.mesh()) return solid::Thinning::Keep;
    }
    return solid::Thinning::Flat;
}

}  // namespace

Result<Combined, CsgError> combine(std::span<const Object> objects) {
    keep_freed_memory();
    bool any_body = false;
    for (const Object& o : objects) any_body = any_body || !o.is_hole;
    if (!any_body) return fail(CsgError::Kind::NoBody);

    const std::vector<Object> distinct = without_repeats(objects);
    objects = distinct;
    auto built = solids_of(objects);
    if (!built) return Err{std::move(built).error()};
    std::vector<Solid> body_parts, hole_parts;
    for (std::size_t i = 0; i < objects.size(); ++i)
        (objects[i].is_hole ? hole_parts : body_parts).push_back(std::move((*built)[i]));
    const solid::Thinning thinning = thinning_for(objects);
    return with_one_wider_try([&](double wider) { return combine_solids(body_parts, hole_parts, wider, thinning); });
}

Result<Combined, CsgError> intersect(std::span<const Object> objects) {
    keep_freed_memory();
    if (objects.size() < 2) return fail(CsgError::Kind::NeedTwoBodies);
    for (const Object& o : objects) {
        if (o.is_hole) return fail(CsgError::Kind::NeedTwoBodies);
    }
    const std::vector<Object> distinct = without_repeats(objects);
    auto built = solids_of(distinct);
    if (!built) return Err{std::move(built).error()};
    const solid::Thinning thinning = thinning_for(distinct);
    return with_one_wider_try([&](double wider) { return intersect_solids(*built, wider, thinning); });
}

Result<Combined, CsgError> finish(Solid solid) { return finish_or(std::move(solid), CsgError::Kind::EmptyResult); }
}  // namespace csg
}  // namespace vx
