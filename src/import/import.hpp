// STL import: an ASCII or binary STL file becomes one ready command adding a centred mesh object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/base.hpp"
#include "geometry/geometry.hpp"
#include "scene/scene.hpp"

namespace vx::stl_import {

inline constexpr std::uint64_t kMaxFileBytes = 67'108'864;  // 64 MiB
inline constexpr std::uint32_t kMaxTriangles = 200'000;
inline constexpr float kMaxCoordinate = static_cast<float>(kCoordinateLimit);

enum class ImportErrorKind {
    Io,             // the file cannot be opened, inspected or read
    InvalidFormat,  // neither a readable binary nor a readable ASCII STL
    TooLarge,       // over 64 MiB or over 200,000 triangles
    InvalidMesh,    // a coordinate out of range, or not a valid closed solid
    Manifold,       // the solid-modelling library refuses the mesh
};

struct ImportError {
    ImportErrorKind kind = ImportErrorKind::InvalidFormat;
    IoError io;                 // Io only
    std::string library_error;  // Manifold only: "manifold3d status: …" or "invalid input: …"
};

// The fixed Russian message shown to the user.
std::string message(const ImportError& error);

// Decodes STL bytes (binary or ASCII, decided by the file length) and welds equal vertices: vertices
// in order of first appearance, three indices per triangle in file order. Checks the format, the
// triangle budget and the coordinate range, nothing about the solid itself.
Result<Mesh, ImportError> parse_stl(std::string_view content);

// Everything after reading the file: parsing, the solid checks, recentring and naming. `source` only
// gives the object's name (its file stem).
Result<cmd::AddObject, ImportError> import_bytes(std::string_view content, const std::filesystem::path& source);

// Reads the file at `path` (at most 64 MiB) and returns the command adding it as a mesh object.
Result<cmd::AddObject, ImportError> load_stl(const std::filesystem::path& path);

}  // namespace vx::stl_import
