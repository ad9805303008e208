// The document of one project: objects, edit commands, undo/redo and drag gestures.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "base/base.hpp"
#include "geometry/geometry.hpp"

namespace vx {

using ObjectId = std::uint64_t;
inline constexpr ObjectId kMaxObjectId = UINT64_MAX;  // never handed out

// Unit quaternion stored x, y, z, w (GLM's own constructor takes w first).
struct Quat {
    float x = 0, y = 0, z = 0, w = 1;
};

struct Transform {
    glm::vec3 translation_mm{0, 0, 0};
    Quat rotation{};
    glm::vec3 scale{1, 1, 1};

    bool is_valid() const;
    // Column-major: scale, then rotation, then translation.
    glm::mat4 matrix() const;
};

using Color = glm::vec4;  // r, g, b, a in 0..1

struct Object {
    ObjectId id = 0;
    std::string name;
    Primitive primitive;
    Transform transform;
    Color color{1, 1, 1, 1};
    bool is_hole = false;
};

bool operator==(const Transform& a, const Transform& b);
bool operator==(const Object& a, const Object& b);

enum class SceneError {
    InvalidName,
    InvalidSize,
    InvalidTransform,
    InvalidColor,
    NotFound,
    IdsExhausted,
    NoGesture,
    InvalidId,
    InvalidSelection,
    Stale,
};
const char* message(SceneError e);

namespace cmd {
struct AddObjects {
    std::vector<Object> objects;
};
struct DeleteObjects {
    std::vector<ObjectId> ids;
};
struct AddObject {
    std::string name;
    Primitive primitive;
    Transform transform;
    Color color{1, 1, 1, 1};
    bool is_hole = false;
};
struct SetTransform {
    ObjectId id = 0;
    Transform transform;
};
struct SetPrimitive {
    ObjectId id = 0;
    Primitive primitive;
};
struct Rename {
    ObjectId id = 0;
    std::string name;
};
struct DeleteObject {
    ObjectId id = 0;
};
struct SetHole {
    ObjectId id = 0;
    bool is_hole = false;
};
struct SetColor {
    ObjectId id = 0;
    Color color{1, 1, 1, 1};
};
struct ReplaceWithCombined {
    std::vector<Object> sources;  // the objects as they were when the merge started
    Transform transform;
    MeshPtr mesh;
};
}  // namespace cmd

// Variant order is the tag order.
using Command = std::variant<cmd::AddObjects, cmd::DeleteObjects, cmd::AddObject, cmd::SetTransform,
                             cmd::SetPrimitive, cmd::Rename, cmd::DeleteObject, cmd::SetHole, cmd::SetColor,
                             cmd::ReplaceWithCombined>;

using ObjectList = std::vector<Object>;
// One step of history. Never changed once recorded, so copies of a scene (open tabs, their live
// copy) share their steps instead of copying every object list of the history.
using Snapshot = std::shared_ptr<const ObjectList>;

struct Gesture {
    ObjectId id = 0;
    ObjectList before;
};

class Scene {
public:
    Scene() = default;

    // Closes an open gesture first; records one undo step when the object list changed.
    Result<std::optional<ObjectId>, SceneError> apply(Command command);
    Result<void, SceneError> begin_gesture(ObjectId id);
    Result<void, SceneError> preview_gesture(Command command);
    bool finish_gesture();
    bool undo();
    bool redo();
    const Object* get(ObjectId id) const;

    static Result<Scene, SceneError> from_objects(ObjectList objects);

    const ObjectList& objects() const { return objects_; }
    const std::vector<Snapshot>& undo_stack() const { return undo_stack_; }
    const std::vector<Snapshot>& redo_stack() const { return redo_stack_; }
    const std::optional<Gesture>& gesture() const { return gesture_; }
    ObjectId next_id() const { return next_id_; }
    // For tests and loaders that need a scene at a given id (for example near the end of the range).
    void set_next_id_for_testing(ObjectId id) { next_id_ = id; }

private:
    Result<std::optional<ObjectId>, SceneError> apply_inner(Command&& command);

    ObjectList objects_;
    std::vector<Snapshot> undo_stack_;
    std::vector<Snapshot> redo_stack_;
    std::optional<Gesture> gesture_;
    ObjectId next_id_ = 1;
};

// Name (1..100 scalar values, not blank), primitive, transform, colour; first failure in that order.
Result<void, SceneError> validate_data(std::string_view name, const Primitive& primitive, const Transform& transform,
                                       const Color& color);
bool valid_name(std::string_view name);
bool valid_color(const Color& color);

}  // namespace vx
