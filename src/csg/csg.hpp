// Boolean merge of scene objects into one solid: union of bodies minus union of holes, or the
// intersection of bodies; src/csg/README.md tells the stages a merge runs through. Each result depends
// on the objects alone, and merges may run on several worker threads at once. Two effects reach beyond
// the objects: a merge's first call sets the process's allocator thresholds (mallopt, so that large
// blocks are reused), and a mesh it finds or makes sound is marked proved (Mesh::proved, which the mesh
// keeps for that purpose even when shared as const).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <variant>

#include "base/base.hpp"
#include "geometry/geometry.hpp"
#include "scene/scene.hpp"

namespace vx {

// The result of a merge: a mesh centred on its bounding box and the transform that puts it back
// (translation = that centre, identity rotation, unit scale).
struct Combined {
    Transform transform;
    MeshPtr mesh;
};

namespace csg {

// Status of a solid; the names reach the user inside merge and import messages.
enum class Status {
    NoError,
    NonFiniteVertex,
    NotManifold,
    VertexOutOfBounds,
    PropertiesWrongLength,
    MissingPositionProperties,
    MergeVectorsDifferentLengths,
    MergeIndexOutOfBounds,
    TransformWrongLength,
    RunIndexWrongLength,
    FaceIdWrongLength,
    InvalidConstruction,
    ResultTooLarge,
    InvalidTangents,
    Cancelled,
};
const char* status_name(Status status);

// A mesh whose lists cannot be read as a mesh at all.
struct InvalidInput {
    std::string reason;
};

// The solid-modelling library's error: a failed status of a solid, or an unreadable input.
using LibraryError = std::variant<Status, InvalidInput>;
// "manifold3d status: NotManifold" or "invalid input: <reason>".
std::string library_error_text(const LibraryError& error);

struct Body;  // the library's solid, known only to the adapter

// A solid of the library, or the failed status of the operation that should have produced it.
// Copies share the body, which is never changed once built.
struct Solid {
    std::shared_ptr<const Body> body;  // null unless status is NoError
    Status status = Status::NoError;
    // How coarse its points are: for a mesh whose points are world floats (an STL import), the float
    // step at its largest coordinate, which far from the origin exceeds anything its size explains; 0
    // for a shape's own tessellation. A merge's result keeps its coarser operand's.
    double grain = 0;
};

// A solid from a mesh, its vertices widened to 64-bit (STL import checks meshes through it).
Result<Solid, LibraryError> solid_from_mesh(const Mesh& mesh);
// The input checks of a merge without building the solid (STL import): the volume the mesh encloses,
// or the library error.
Result<double, LibraryError> checked_volume(const Mesh& mesh);
bool is_empty(const Solid& solid);
// The cores the calling thread may run on (its affinity where the system has one), at least 1: merges
// run their parts on that many threads.
std::size_t usable_cores();
double volume(const Solid& solid);

}  // namespace csg

struct CsgError {
    enum class Kind {
        NoBody,
        NeedTwoBodies,
        NoOverlap,
        InvalidMesh,
        EmptyResult,
        TooLarge,
        Manifold,
    };
    Kind kind = Kind::NoBody;
    csg::LibraryError library = csg::Status::NoError;  // only for Manifold
};
// The fixed Russian message; for Manifold "Ошибка CSG: " and the library error's text.
std::string message(const CsgError& error);

namespace csg {

// All bodies united, minus the union of all holes, recentred.
Result<Combined, CsgError> combine(std::span<const Object> objects);
// The volume common to all objects, none of which may be a hole, recentred.
Result<Combined, CsgError> intersect(std::span<const Object> objects);

// One object's solid in world coordinates (scale, rotation, translation applied in 64-bit). A merged
// or imported mesh placed with a scale whose products are not floats is settled into floats there, as
// a merge's result is.
Result<Solid, CsgError> transformed_manifold(const Object& object);
// A solid turned into the centred mesh and its transform.
Result<Combined, CsgError> finish(Solid solid);

}  // namespace csg
}  // namespace vx
