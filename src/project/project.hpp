// The project file (.vxn): a ZIP archive of "project.json" and one "meshes/<id>.json" entry per mesh
// object, and the JSON forms of the scene records stored in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/base.hpp"
#include "json/json.hpp"
#include "scene/scene.hpp"

struct zip;  // libzip's archive handle (zip_t)

namespace vx::project {

// ---- Limits ---------------------------------------------------------------------------------------

inline constexpr std::uint64_t kMaxFileBytes = 33554432;       // the whole .vxn file
inline constexpr std::size_t kMaxDocumentBytes = 16777216;     // "project.json"
inline constexpr std::size_t kMaxMeshEntryBytes = 25165824;    // each mesh entry
inline constexpr std::size_t kMaxTotalJsonBytes = 67108864;    // all entries together
inline constexpr std::size_t kMaxObjects = 10000;

// ---- Errors ---------------------------------------------------------------------------------------

struct ProjectError {
    enum class Kind { Io, Archive, Json, Corrupt, UnsupportedVersion, WrongUnits, InvalidScene, TooLarge };
    Kind kind = Kind::Corrupt;
    IoError io;                                // Io: the system's (or the fixed) error
    std::string detail;                        // Archive, Json: the library's text, never shown
    std::uint32_t version = 0;                 // UnsupportedVersion
    SceneError scene = SceneError::InvalidId;  // InvalidScene
};

// The text shown to the user, word for word.
std::string message(const ProjectError& error);

// ---- The project file -----------------------------------------------------------------------------

// Reads a project; changes no file. The scene has no history and continues ids after the highest one.
Result<Scene, ProjectError> load(const std::filesystem::path& path);

// Writes the scene's objects: every check runs before a file is touched; then a temporary file beside the
// target is written, flushed, size-checked and renamed over it. On failure the target is as it was and the
// temporary file is gone. Once the rename is done the save has succeeded; Replaced::unsynced tells a failed
// flush of the folder after it. `options` injects the process id and clock (and a hook before the rename)
// for tests.
Result<Replaced, ProjectError> save(const std::filesystem::path& path, const Scene& scene,
                                const AtomicWriteOptions& options = {});

// One entry of an open archive, looked up by its exact name; refuses compressed and encrypted entries,
// tests the declared size against `limit` before reading and never reads more than limit + 1 bytes.
// Reads to the end of the entry so that a checksum mismatch is reported (Io, "Контрольная сумма данных не
// совпадает").
Result<std::string, ProjectError> read_entry(::zip* archive, std::string_view name, std::size_t limit);

// ---- JSON forms of the scene records -------------------------------------------------------------

// The object form: a value tree with the keys color, id, is_hole, name, primitive, transform; floats are
// widened exactly to 64 bits. A mesh primitive holds the mesh's value form under "mesh".
json::JsonResult<json::Value> serialize_object(const Object& object);
// Reads the object form. Only the JSON shape is tested; ranges are the scene's business.
json::JsonResult<Object> deserialize_object(const json::Value& value);

// The compact mesh form appended to `out`: {"vertices":[[x,y,z],...],"indices":[...]} without white
// space, coordinates as their shortest 32-bit text.
json::JsonResult<void> serialize_mesh(const Mesh& mesh, std::string& out);
// Reads one whole compact-form document (also its array form [vertices, indices]) straight into a mesh.
json::JsonResult<Mesh> deserialize_mesh(std::string_view bytes);
// The value form of a mesh: {"indices": [...], "vertices": [[x, y, z], ...]}.
json::Value mesh_value(const Mesh& mesh);

}  // namespace vx::project
