// Shortcuts of the project file around the object form: a mesh object is written with its file
// reference and read with the mesh already loaded, so a large mesh never passes through a value tree.
#pragma once

#include "project/project.hpp"

namespace vx::project::detail {

// The object form with `primitive` (when given) in place of the primitive's own form.
json::JsonResult<json::Value> object_form(const Object& object, const json::Value* primitive);
// Reads the object form; with `mesh` given, the "primitive" value is not read and the object gets the mesh.
json::JsonResult<Object> read_object(const json::Value& value, const MeshPtr* mesh);

// The compact mesh form through the general JSON reader only (deserialize_mesh takes a shortcut for the
// layout this program writes); for tests that compare the two.
json::JsonResult<Mesh> read_mesh_general(std::string_view bytes);

}  // namespace vx::project::detail
