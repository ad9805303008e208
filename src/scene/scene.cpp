/*
 * Holds a project's object list and changes it through command values, keeping undo and redo as
 * snapshots of the whole list. A command passes through apply, which closes an open drag, copies
 * the list, lets apply_inner validate and mutate it, and records the copy if the list differs
 * afterwards. A drag runs begin_gesture, then previews that change the list without touching
 * history, then finish_gesture, which turns them into one undo step. Handlers check before they
 * change the list, so a refused command leaves it as it was. Ids come from next_id_, which undo
 * and redo do not wind back.
 */
#include "scene/scene.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

namespace vx {
namespace {

bool finite3(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Order counts: the same objects in another sequence are a difference. The callers use this to
// decide whether an edit deserves an undo step.
bool lists_differ(const ObjectList& a, const ObjectList& b) {
    if (a.size() != b.size()) return true;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i])) return true;
    }
    return false;
}

// The pointer leads into the vector's storage, so it holds only until objects are added or
// removed. The handlers write through it at once and don't keep it.
Object* find(ObjectList& list, ObjectId id) {
    for (Object& o : list) {
        if (o.id == id) return &o;
    }
    return nullptr;
}

}  // namespace

const char* message(SceneError e) {
    switch (e) {
        case SceneError::InvalidName: return "Название объекта должно содержать от 1 до 100 символов";
        case SceneError::InvalidSize: return "Размер должен быть больше 0 и не превышать 1 000 000 мм";
        case SceneError::InvalidTransform: return "Недопустимое положение, поворот или масштаб";
        case SceneError::InvalidColor: return "Компоненты цвета должны быть от 0 до 1";
        case SceneError::NotFound: return "Объект не найден";
        case SceneError::IdsExhausted: return "Идентификаторы объектов закончились";
        case SceneError::NoGesture: return "Перетаскивание не началось";
        case SceneError::InvalidId: return "Недопустимый или повторяющийся идентификатор объекта";
        case SceneError::InvalidSelection: return "Выберите хотя бы одно тело и ещё один объект";
        case SceneError::Stale: return "Объекты изменились во время вычисления; попробуйте снова";
    }
    // Reached only by a value outside the enumerators. With no default in the switch, compilers
    // can warn when a new enumerator lacks a text.
    return "";
}

bool Transform::is_valid() const {
    if (!finite3(translation_mm)) return false;
    const float tmax = std::max({std::fabs(translation_mm.x), std::fabs(translation_mm.y), std::fabs(translation_mm.z)});
    // Written as a negated <= so that a NaN would fail too; the same form guards the quaternion
    // length below.
    if (!(tmax <= kCoordinateLimit)) return false;
    const Quat& q = rotation;
    if (!(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w))) return false;
    // Squared length, with no square root taken. A quaternion of length 1.0004 gives about 1.0008
    // and passes; one of length 1.001 gives about 1.002 and is refused. matrix() relies on this,
    // since its formulas do not normalise.
    const float len = (q.x * q.x + q.z * q.z) + (q.y * q.y + q.w * q.w);
    if (!(std::fabs(len - 1.0f) <= 0.001f)) return false;
    if (!finite3(scale)) return false;
    const float smin = std::min({scale.x, scale.y, scale.z});
    const float smax = std::max({scale.x, scale.y, scale.z});
    // Zero and negative scales are refused, so a valid transform neither flattens nor mirrors an
    // object.
    return smin > 0.0f && smax <= 1000.0f;
}

// Each rotated axis is multiplied by its own scale factor, which applies the scale before the
// rotation. Example: a quarter turn about Z (z = w = 0.7071) with scale.x = 2 gives a first column
// of about (0, 2, 0), so X points along Y at double length.
glm::mat4 Transform::matrix() const {
    const float x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
    // Rotation matrix of (x, y, z, w), by columns.
    const glm::vec3 c0(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y));
    const glm::vec3 c1(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x));
    const glm::vec3 c2(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y));
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(c0 * scale.x, 0);
    m[1] = glm::vec4(c1 * scale.y, 0);
    m[2] = glm::vec4(c2 * scale.z, 0);
    m[3] = glm::vec4(translation_mm, 1);
    return m;
}

// Exact comparison without tolerance, so even the smallest movement counts as a change, while 0
// and -0 count as equal.
bool operator==(const Transform& a, const Transform& b) {
    return a.translation_mm.x == b.translation_mm.x && a.translation_mm.y == b.translation_mm.y &&
           a.translation_mm.z == b.translation_mm.z && a.rotation.x == b.rotation.x && a.rotation.y == b.rotation.y &&
           a.rotation.z == b.rotation.z && a.rotation.w == b.rotation.w && a.scale.x == b.scale.x &&
           a.scale.y == b.scale.y && a.scale.z == b.scale.z;
}

// Covers each field of Object. A field added there must be added here as well, or edits to it
// would record no undo step and ReplaceWithCombined would miss that a source had changed.
bool operator==(const Object& a, const Object& b) {
    return a.id == b.id && a.name == b.name && a.primitive == b.primitive && a.transform == b.transform &&
           a.color.r == b.color.r && a.color.g == b.color.g && a.color.b == b.color.b && a.color.a == b.color.a &&
           a.is_hole == b.is_hole;
}

bool valid_name(std::string_view name) {
    // Invalid UTF-8 could never be saved, so it is no name.
    if (!is_valid_utf8(name)) return false;
    // Trimming serves only the blank test; the limit applies to the untrimmed name, outer spaces
    // included. It counts scalar values, not bytes: 100 Cyrillic letters take 200 bytes and still
    // pass.
    return !trim_unicode(name).empty() && count_scalars(name) <= 100;
}

bool valid_color(const Color& c) {
    for (int k = 0; k < 4; ++k) {
        // Both comparisons are false for NaN, so the negation rejects it without a separate test.
        if (!(c[k] >= 0.0f && c[k] <= 1.0f)) return false;
    }
    return true;
}

Result<void, SceneError> validate_data(std::string_view name, const Primitive& primitive, const Transform& transform,
                                       const Color& color) {
    if (!valid_name(name)) return Err{SceneError::InvalidName};
    if (!primitive.is_valid()) return Err{SceneError::InvalidSize};
    if (!transform.is_valid()) return Err{SceneError::InvalidTransform};
    if (!valid_color(color)) return Err{SceneError::InvalidColor};
    return {};
}

// Visits the command with one handler per alternative and touches neither history nor the gesture;
// that is left to apply and preview_gesture. Handlers may move data out of the command, so it is
// spent afterwards. Commands that create objects return an id (AddObjects the last one), the
// others an empty optional.
Result<std::optional<ObjectId>, SceneError> Scene::apply_inner(Command&& command) {
    using R = Result<std::optional<ObjectId>, SceneError>;
    struct Exec {
        Scene& s;
        R operator()(cmd::AddObjects& c) {
            if (c.objects.empty()) return Err{SceneError::NotFound};
            // Subtracting avoids the overflow that next_id_ + size could have. With next_id_ two
            // below kMaxObjectId, two objects still fit and leave next_id_ equal to kMaxObjectId;
            // a third is refused.
            if (c.objects.size() > kMaxObjectId - s.next_id_) return Err{SceneError::IdsExhausted};
            // The whole batch is checked before the first append, so one bad object rejects them
            // all and uses up no id.
            for (const Object& o : c.objects) {
                if (auto v = validate_data(o.name, o.primitive, o.transform, o.color); !v) return Err{v.error()};
            }
            ObjectId last = 0;
            for (Object& o : c.objects) {
                // Whatever id the incoming object carried is overwritten, so pasted or duplicated
                // objects cannot clash with existing ones.
                o.id = s.next_id_++;
                last = o.id;
                s.objects_.push_back(std::move(o));
            }
            return std::optional<ObjectId>(last);
        }
        R operator()(cmd::DeleteObjects& c) {
            if (c.ids.empty()) return Err{SceneError::NotFound};
            // Sets, not scans: deleting a selection of all 10,000 objects stays linear.
            std::unordered_set<ObjectId> present;
            present.reserve(s.objects_.size());
            for (const Object& o : s.objects_) present.insert(o.id);
            // One unknown id refuses the whole deletion before anything is erased. An id listed
            // twice does no harm, as the doomed set holds it once.
            for (ObjectId id : c.ids) {
                if (present.count(id) == 0) return Err{SceneError::NotFound};
            }
            const std::unordered_set<ObjectId> doomed(c.ids.begin(), c.ids.end());
            std::erase_if(s.objects_, [&](const Object& o) { return doomed.count(o.id) != 0; });
            return std::optional<ObjectId>();
        }
        R operator()(cmd::AddObject& c) {
            if (auto v = validate_data(c.name, c.primitive, c.transform, c.color); !v) return Err{v.error()};
            if (s.next_id_ == kMaxObjectId) return Err{SceneError::IdsExhausted};
            const ObjectId id = s.next_id_++;
            s.objects_.push_back(Object{id, std::move(c.name), std::move(c.primitive), c.transform, c.color, c.is_hole});
            return std::optional<ObjectId>(id);
        }
        R operator()(cmd::SetTransform& c) {
            // The value is checked before the lookup, so a bad transform for an unknown id reports
            // InvalidTransform, not NotFound.
            if (!c.transform.is_valid()) return Err{SceneError::InvalidTransform};
            Object* o = find(s.objects_, c.id);
            if (!o) return Err{SceneError::NotFound};
            o->transform = c.transform;
            return std::optional<ObjectId>();
        }
        R operator()(cmd::SetPrimitive& c) {
            if (!c.primitive.is_valid()) return Err{SceneError::InvalidSize};
            Object* o = find(s.objects_, c.id);
            if (!o) return Err{SceneError::NotFound};
            o->primitive = std::move(c.primitive);
            return std::optional<ObjectId>();
        }
        R operator()(cmd::Rename& c) {
            if (!valid_name(c.name)) return Err{SceneError::InvalidName};
            Object* o = find(s.objects_, c.id);
            if (!o) return Err{SceneError::NotFound};
            o->name = std::move(c.name);
            return std::optional<ObjectId>();
        }
        R operator()(cmd::DeleteObject& c) {
            auto it = std::find_if(s.objects_.begin(), s.objects_.end(), [&](const Object& o) { return o.id == c.id; });
            if (it == s.objects_.end()) return Err{SceneError::NotFound};
            s.objects_.erase(it);
            return std::optional<ObjectId>();
        }
        R operator()(cmd::SetHole& c) {
            Object* o = find(s.objects_, c.id);
            if (!o) return Err{SceneError::NotFound};
            o->is_hole = c.is_hole;
            return std::optional<ObjectId>();
        }
        R operator()(cmd::SetColor& c) {
            if (!valid_color(c.color)) return Err{SceneError::InvalidColor};
            Object* o = find(s.objects_, c.id);
            if (!o) return Err{SceneError::NotFound};
            o->color = c.color;
            return std::optional<ObjectId>();
        }
        R operator()(cmd::ReplaceWithCombined& c) {
            if (c.sources.size() < 2) return Err{SceneError::InvalidSelection};
            // The first source that is not a hole lends its name and colour to the merged object.
            // A selection of holes alone has no such body and is refused.
            const auto body = std::find_if(c.sources.begin(), c.sources.end(), [](const Object& o) { return !o.is_hole; });
            if (body == c.sources.end()) return Err{SceneError::InvalidSelection};
            if (!c.mesh || !c.mesh->is_valid()) return Err{SceneError::InvalidSize};
            if (!c.transform.is_valid()) return Err{SceneError::InvalidTransform};
            // Ids are unique within a scene, so a map finds the same object as a scan from the start.
            std::unordered_map<ObjectId, const Object*> by_id;
            by_id.reserve(s.objects_.size());
            for (const Object& o : s.objects_) by_id.emplace(o.id, &o);
            std::unordered_set<ObjectId> ids;
            // Each source must still equal the scene's object in full, because the mesh was
            // computed from those copies; a rename alone is enough to make it stale. The same id
            // given twice is refused as stale as well.
            for (const Object& src : c.sources) {
                if (!ids.insert(src.id).second) return Err{SceneError::Stale};
                const auto current = by_id.find(src.id);
                if (current == by_id.end() || !(*current->second == src)) return Err{SceneError::Stale};
            }
            if (s.next_id_ == kMaxObjectId) return Err{SceneError::IdsExhausted};
            // The id is only read here and next_id_ advances in the return statement. body points
            // into c.sources, not objects_, so the erase below does not affect it.
            Object merged{s.next_id_, body->name, Primitive(MeshPrimitive{c.mesh}), c.transform, body->color, false};
            const auto first = std::find_if(s.objects_.begin(), s.objects_.end(),
                                            [&](const Object& o) { return ids.count(o.id) != 0; });
            // Nothing before the first source is erased, so its index stays right after the erase.
            // Example: ids 1, 2, 3, 4 with sources 2 and 4 give position 1; the erase leaves 1, 3,
            // and the merged object 5 goes between them: 1, 5, 3.
            const auto position = static_cast<std::size_t>(first - s.objects_.begin());
            std::erase_if(s.objects_, [&](const Object& o) { return ids.count(o.id) != 0; });
            s.objects_.insert(s.objects_.begin() + static_cast<std::ptrdiff_t>(position), std::move(merged));
            return std::optional<ObjectId>(s.next_id_++);
        }
    };
    return std::visit(Exec{*this}, command);
}

Result<std::optional<ObjectId>, SceneError> Scene::apply(Command command) {
    // Must come before the snapshot, so that a drag becomes its own undo step instead of blending
    // into this command's. It stays closed even if the command then fails.
    finish_gesture();
    ObjectList snapshot = objects_;
    auto result = apply_inner(std::move(command));
    if (!result) return result;
    // A command that succeeds without changing anything, such as renaming to the same name, adds
    // no step and keeps the redo stack.
    if (lists_differ(objects_, snapshot)) {
        undo_stack_.push_back(std::make_shared<const ObjectList>(std::move(snapshot)));
        redo_stack_.clear();
    }
    return result;
}

// An earlier drag is finished first. The whole list is copied once here, and later previews are
// measured against that copy.
Result<void, SceneError> Scene::begin_gesture(ObjectId id) {
    finish_gesture();
    if (!get(id)) return Err{SceneError::NotFound};
    gesture_ = Gesture{id, objects_};
    return {};
}

// Only SetTransform and SetPrimitive aimed at the object being dragged are accepted. A refused
// preview leaves the last good one in place and the gesture open.
Result<void, SceneError> Scene::preview_gesture(Command command) {
    if (!gesture_) return Err{SceneError::NoGesture};
    ObjectId target = 0;
    if (const auto* t = std::get_if<cmd::SetTransform>(&command)) {
        target = t->id;
    } else if (const auto* p = std::get_if<cmd::SetPrimitive>(&command)) {
        target = p->id;
    } else {
        return Err{SceneError::NoGesture};
    }
    if (target != gesture_->id) return Err{SceneError::NoGesture};
    auto result = apply_inner(std::move(command));
    if (!result) return Err{result.error()};
    return {};
}

// Returns true only if an undo step was recorded. A drag that ends exactly where it began leaves
// history and redo alone.
bool Scene::finish_gesture() {
    if (!gesture_) return false;
    Gesture g = std::move(*gesture_);
    gesture_.reset();
    if (!lists_differ(objects_, g.before)) return false;
    undo_stack_.push_back(std::make_shared<const ObjectList>(std::move(g.before)));
    redo_stack_.clear();
    return true;
}

bool Scene::undo() {
    // An open drag is recorded first, so this undo takes back the drag itself.
    finish_gesture();
    if (undo_stack_.empty()) return false;
    redo_stack_.push_back(std::make_shared<const ObjectList>(std::move(objects_)));
    objects_ = *undo_stack_.back();
    undo_stack_.pop_back();
    return true;
}

bool Scene::redo() {
    // If an open drag had changed something, finishing it clears the redo stack and the call
    // returns false.
    finish_gesture();
    if (redo_stack_.empty()) return false;
    undo_stack_.push_back(std::make_shared<const ObjectList>(std::move(objects_)));
    objects_ = *redo_stack_.back();
    redo_stack_.pop_back();
    return true;
}

// The result points into objects_ and must not be kept across an edit, undo or redo.
const Object* Scene::get(ObjectId id) const {
    for (const Object& o : objects_) {
        if (o.id == id) return &o;
    }
    return nullptr;
}

Result<Scene, SceneError> Scene::from_objects(ObjectList objects) {
    std::unordered_set<ObjectId> seen;
    ObjectId highest = 0;
    for (const Object& o : objects) {
        if (o.id == 0 || !seen.insert(o.id).second) return Err{SceneError::InvalidId};
        if (auto v = validate_data(o.name, o.primitive, o.transform, o.color); !v) return Err{v.error()};
        // Accepting this id would make highest + 1 wrap to 0 below.
        if (o.id == kMaxObjectId) return Err{SceneError::IdsExhausted};
        highest = std::max(highest, o.id);
    }
    Scene scene;
    scene.objects_ = std::move(objects);
    // Ids 3, 7 and 5 give 8; an empty list gives 1. The new scene starts without history.
    scene.next_id_ = highest + 1;
    return scene;
}

}  // namespace vx
