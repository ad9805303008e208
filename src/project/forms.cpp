/*
 * Converts objects and meshes between the program's structs and JSON. Objects go through a value
 * tree, where a primitive is nested under the name of its shape, while a mesh can also be written
 * and read directly as compact text. Mesh text is first tried by a strict parser of the exact
 * layout the writer produces; whatever that declines goes to an event reader, which accepts other
 * key orders, spacing and ignored keys. Both readers must agree on the result for any text the
 * strict one accepts. Failures come back as JsonError, and the outer read and serialize functions
 * turn exceptions into one as well. Only the form is judged here: indices are not compared with
 * the number of vertices.
 */
#include <array>
#include <charconv>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>

#include "project/forms_internal.hpp"
#include "project/project.hpp"

namespace vx::project {
namespace {

using json::JsonError;
using json::JsonResult;
using json::Value;

JsonError bad(const char* what) { return JsonError{what}; }

// ---- writing ----

Value vec3_value(const glm::vec3& v) {
    return Value::array({json::float_value(v.x), json::float_value(v.y), json::float_value(v.z)});
}

// Gives an object with a single key, the name of the shape, holding its dimensions: a sphere of
// radius 2.5 becomes {"Sphere": {"radius_mm": 2.5}}. read_primitive looks for the same names and
// keys, so the two must change together or saved shapes stop loading.
Value primitive_value(const Primitive& primitive) {
    Value contents = Value::object();
    const char* name = "";
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Cube>) {
                name = "Cube";
                contents["size_mm"] = vec3_value(s.size_mm);
            } else if constexpr (std::is_same_v<S, Sphere>) {
                name = "Sphere";
                contents["radius_mm"] = json::float_value(s.radius_mm);
            } else if constexpr (std::is_same_v<S, Cylinder>) {
                name = "Cylinder";
                contents["radius_mm"] = json::float_value(s.radius_mm);
                contents["height_mm"] = json::float_value(s.height_mm);
            } else if constexpr (std::is_same_v<S, Cone>) {
                name = "Cone";
                contents["radius_mm"] = json::float_value(s.radius_mm);
                contents["height_mm"] = json::float_value(s.height_mm);
            } else if constexpr (std::is_same_v<S, Pyramid>) {
                name = "Pyramid";
                contents["size_mm"] = vec3_value(s.size_mm);
            } else if constexpr (std::is_same_v<S, Torus>) {
                name = "Torus";
                contents["major_radius_mm"] = json::float_value(s.major_radius_mm);
                contents["tube_radius_mm"] = json::float_value(s.tube_radius_mm);
            } else {
                // Every shape without a branch of its own lands here, so a new shape type that has
                // no mesh member fails to compile until it gets one.
                name = "Mesh";
                // A missing mesh is written as an empty one; the project writer refuses it as invalid.
                contents["mesh"] = s.mesh ? mesh_value(*s.mesh) : mesh_value(Mesh{});
            }
        },
        primitive.shape);
    Value out = Value::object();
    out[name] = std::move(contents);
    return out;
}

// ---- reading the value tree ----

JsonResult<glm::vec3> read_vec3(const Value& v) {
    // The exact size is tested before any element is read, so the loop below cannot index past the
    // array.
    if (!v.is_array() || v.size() != 3) return Err{bad("expected an array of 3 numbers")};
    glm::vec3 out;
    for (int i = 0; i < 3; ++i) {
        auto f = json::read_float(v[static_cast<std::size_t>(i)]);
        if (!f) return Err{f.error()};
        out[i] = *f;
    }
    return out;
}

JsonResult<std::array<float, 4>> read_vec4(const Value& v) {
    if (!v.is_array() || v.size() != 4) return Err{bad("expected an array of 4 numbers")};
    std::array<float, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        auto f = json::read_float(v[i]);
        if (!f) return Err{f.error()};
        out[i] = *f;
    }
    return out;
}

// Rules for the records nested inside an object: unlisted keys are tolerated and an array may
// stand in place of the object. MeshReader keeps the same two rules by hand, through Role::Skip
// and Role::MeshArray.
constexpr json::RecordRules kRecord{.reject_unknown_keys = false, .accept_array = true};

JsonResult<Mesh> read_mesh_value(const Value& v) {
    auto f = json::record_fields(v, {"vertices", "indices"}, kRecord);
    if (!f) return Err{f.error()};
    // Fields come back in the order the keys were listed above, so position 0 is the vertices and
    // 1 the indices.
    const Value& vertices = *(*f)[0];
    const Value& indices = *(*f)[1];
    if (!vertices.is_array() || !indices.is_array()) return Err{bad("expected arrays of vertices and indices")};
    Mesh mesh;
    mesh.vertices.reserve(vertices.size());
    for (const auto& vertex : vertices) {
        auto p = read_vec3(vertex);
        if (!p) return Err{p.error()};
        mesh.vertices.push_back(*p);
    }
    mesh.indices.reserve(indices.size());
    for (const auto& index : indices) {
        auto i = json::read_u32(index);
        if (!i) return Err{i.error()};
        mesh.indices.push_back(*i);
    }
    return mesh;
}

// Reads a shape made of one or two floats. The keys must be listed in the same order as the member
// pointers, since position 0 goes to first and position 1 to second; a null second means one key
// only, as for the sphere.
template <class S>
JsonResult<Primitive> read_shape(const Value& contents, std::initializer_list<std::string_view> keys,
                                 float S::*first, float S::*second) {
    auto f = json::record_fields(contents, keys, kRecord);
    if (!f) return Err{f.error()};
    S s;
    auto a = json::read_float(*(*f)[0]);
    if (!a) return Err{a.error()};
    s.*first = *a;
    if (second) {
        auto b = json::read_float(*(*f)[1]);
        if (!b) return Err{b.error()};
        s.*second = *b;
    }
    return Primitive(s);
}

// Serves the shapes described by a size_mm vector alone, which are Cube and Pyramid.
template <class S>
JsonResult<Primitive> read_sized(const Value& contents) {
    auto f = json::record_fields(contents, {"size_mm"}, kRecord);
    if (!f) return Err{f.error()};
    auto size = read_vec3(*(*f)[0]);
    if (!size) return Err{size.error()};
    S s;
    s.size_mm = *size;
    return Primitive(s);
}

JsonResult<Primitive> read_primitive(const Value& v) {
    // Exactly one key is required because begin() is used next: an empty object has no first
    // entry, and with two keys the shape would be ambiguous.
    if (!v.is_object() || v.size() != 1) return Err{bad("a primitive is an object with one key")};
    const std::string& name = v.begin().key();
    const Value& contents = v.begin().value();
    if (name == "Cube") return read_sized<Cube>(contents);
    if (name == "Pyramid") return read_sized<Pyramid>(contents);
    if (name == "Sphere") return read_shape<Sphere>(contents, {"radius_mm"}, &Sphere::radius_mm, nullptr);
    if (name == "Cylinder") {
        return read_shape<Cylinder>(contents, {"radius_mm", "height_mm"}, &Cylinder::radius_mm, &Cylinder::height_mm);
    }
    if (name == "Cone") return read_shape<Cone>(contents, {"radius_mm", "height_mm"}, &Cone::radius_mm, &Cone::height_mm);
    if (name == "Torus") {
        return read_shape<Torus>(contents, {"major_radius_mm", "tube_radius_mm"}, &Torus::major_radius_mm,
                                 &Torus::tube_radius_mm);
    }
    if (name == "Mesh") {
        auto f = json::record_fields(contents, {"mesh"}, kRecord);
        if (!f) return Err{f.error()};
        auto mesh = read_mesh_value(*(*f)[0]);
        if (!mesh) return Err{mesh.error()};
        // The mesh is moved into a shared constant one, so the vertex and index lists are not
        // copied on the way into the primitive.
        return Primitive(MeshPrimitive{std::make_shared<const Mesh>(std::move(*mesh))});
    }
    return Err{bad("unknown primitive")};
}

JsonResult<Transform> read_transform(const Value& v) {
    auto f = json::record_fields(v, {"translation_mm", "rotation", "scale"}, kRecord);
    if (!f) return Err{f.error()};
    auto translation = read_vec3(*(*f)[0]);
    if (!translation) return Err{translation.error()};
    auto rotation = read_vec4(*(*f)[1]);
    if (!rotation) return Err{rotation.error()};
    auto scale = read_vec3(*(*f)[2]);
    if (!scale) return Err{scale.error()};
    Transform t;
    t.translation_mm = *translation;
    // The four numbers are passed on in the order of the array, which object_form writes as x, y,
    // z, w. No normalising happens here.
    t.rotation = Quat{(*rotation)[0], (*rotation)[1], (*rotation)[2], (*rotation)[3]};
    t.scale = *scale;
    return t;
}

// ---- the compact mesh form, read by events straight into the mesh ----

class MeshReader {
public:
    // Fills the caller's mesh while the parser reports events, without building a value tree.
    // After a failure the mesh keeps what was read so far, so the caller has to discard it, as
    // read_mesh_general does.
    explicit MeshReader(Mesh& mesh) : mesh_(mesh) {}

    // Null, booleans and strings have no place in a mesh, so scalar lets them through only under
    // ignored keys.
    bool null() { return scalar(false); }
    bool boolean(bool) { return scalar(false); }
    bool string(std::string&) { return scalar(false); }
    bool binary(Value::binary_t&) { return fail("binary values are not JSON"); }
    bool number_integer(Value::number_integer_t v) {
        // Whole numbers go through double as decimals do, so a coordinate written 10 or 10.0 gives
        // the same float.
        if (top() == Role::Vertex) return coordinate(static_cast<double>(v));
        if (top() == Role::Indices) {
            if (v < 0) return fail("an index is a non-negative integer");
            mesh_.indices.push_back(static_cast<std::uint32_t>(v));  // only -0 gets here
            return true;
        }
        return scalar(true);
    }
    bool number_unsigned(Value::number_unsigned_t v) {
        if (top() == Role::Vertex) return coordinate(static_cast<double>(v));
        if (top() == Role::Indices) {
            // 4294967295 is still accepted and 4294967296 is refused; without the test the cast
            // would wrap it to index 0.
            if (v > std::numeric_limits<std::uint32_t>::max()) return fail("an index above the 32-bit range");
            mesh_.indices.push_back(static_cast<std::uint32_t>(v));
            return true;
        }
        return scalar(true);
    }
    bool number_float(Value::number_float_t v, const std::string&) {
        if (top() == Role::Vertex) return coordinate(v);
        // An index written 2.0 or 2e0 arrives as a float and is refused, although its value is
        // whole.
        if (top() == Role::Indices) return fail("an index is an integer");
        return scalar(true);
    }

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    // A key only occurs inside an object, so a frame is open. In the mesh object it decides where
    // the next value goes; in ignored objects it is merely logged, and repeats are judged when the
    // object closes.
    bool key(std::string& k) {
        Frame& f = frames_.back();
        if (!f.keys.add(k)) return fail("too many keys");
        if (f.role == Role::MeshObject) {
            f.field = k == "vertices" ? Field::Vertices : k == "indices" ? Field::Indices : Field::Other;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) { return fail(e.what()); }

    const std::string& error() const { return error_; }

private:
    // The part an open container plays. None stands for an empty stack, Vertices is the outer list
    // and Vertex one triple in it, and Skip marks a container anywhere below an ignored key.
    enum class Role { None, MeshObject, MeshArray, Vertices, Vertex, Indices, Skip };
    // Which key of a MeshObject was read last, and so what its next value belongs to.
    enum class Field { None, Vertices, Indices, Other };
    struct Frame {
        Frame(Role r, bool object) : role(r), is_object(object) {}
        Role role;
        bool is_object;
        // Advanced for MeshArray, where it tells vertices from indices, and for Vertex, where it
        // is the next slot of xyz. The other roles leave it at 0.
        std::size_t count = 0;  // elements seen (arrays)
        Field field = Field::None;
        bool has_vertices = false, has_indices = false;
        json::KeyLog keys;  // for the repeated-key test, also of ignored objects
        float xyz[3] = {0, 0, 0};
    };

    Role top() const { return frames_.empty() ? Role::None : frames_.back().role; }

    // Keeps the first message, which is nearest to the cause, and returns false so that handlers
    // can pass it straight on to stop the parser.
    bool fail(std::string text) {
        if (error_.empty()) error_ = std::move(text);
        return false;
    }

    // The role a value placed at the current position plays: containers open as that role.
    bool place(Role& role, bool is_object) {
        // With no frame open this container is the document itself: an object is read by keys, an
        // array by position.
        if (frames_.empty()) {
            if (done_) return fail("a second document");
            role = is_object ? Role::MeshObject : Role::MeshArray;
            return true;
        }
        Frame& f = frames_.back();
        switch (f.role) {
            case Role::MeshObject:
                if (f.field == Field::Other) {
                    role = Role::Skip;
                    return true;
                }
                if (is_object) return fail("vertices and indices are arrays");
                // A repeated vertices key would append to the same list here; the key log makes
                // close refuse the object afterwards.
                if (f.field == Field::Vertices) {
                    f.has_vertices = true;
                    role = Role::Vertices;
                } else {
                    f.has_indices = true;
                    role = Role::Indices;
                }
                return true;
            case Role::MeshArray:
                // The count is the position: the first array is the vertices, the second the
                // indices, and a third is refused.
                if (is_object || f.count >= 2) return fail("a mesh array holds vertices and indices");
                role = f.count == 0 ? Role::Vertices : Role::Indices;
                ++f.count;
                return true;
            case Role::Vertices:
                if (is_object) return fail("a vertex is an array of 3 numbers");
                role = Role::Vertex;
                return true;
            // Everything inside an ignored container is ignored too, to any depth the nesting
            // limit allows.
            case Role::Skip: role = Role::Skip; return true;
            // Reached for a container inside a vertex or inside the index list, both of which hold
            // plain numbers.
            default: return fail("unexpected container");
        }
    }

    // Takes the values that are neither a coordinate nor an index. They pass only inside a skipped
    // container or directly under an ignored key; elsewhere the role of the open frame picks the
    // message.
    bool scalar(bool is_number) {
        if (frames_.empty()) return fail("a mesh is an object");
        Frame& f = frames_.back();
        switch (f.role) {
            case Role::Skip: return true;
            case Role::MeshObject:
                if (f.field == Field::Other) return true;
                return fail("vertices and indices are arrays");
            case Role::Vertex: return fail(is_number ? "unexpected number" : "a coordinate is a number");
            default: return fail("unexpected value");
        }
    }

    bool coordinate(double v) {
        Frame& f = frames_.back();
        // Tested before the write, since xyz has three slots: a fourth number is refused here,
        // while a vertex with too few is caught in close.
        if (f.count >= 3) return fail("a vertex has 3 numbers");
        f.xyz[f.count++] = json::narrow_to_float(v);
        return true;
    }

    bool open(bool is_object) {
        // Tested before the push, so at most kMaxDepth containers are open at once, ignored ones
        // included.
        if (frames_.size() >= json::kMaxDepth) return fail("nesting too deep");
        Role role = Role::None;
        if (!place(role, is_object)) return false;
        // Pushed only after place has returned, because place works through a reference to the
        // last frame and growing the vector may move it.
        frames_.emplace_back(role, is_object);
        return true;
    }

    bool close() {
        // The frame is taken out before the pop because its keys, count and coordinates are still
        // needed below.
        Frame f = std::move(frames_.back());
        frames_.pop_back();
        if (f.is_object && f.keys.has_repeats()) return fail("repeated key");
        switch (f.role) {
            case Role::Vertex:
                if (f.count != 3) return fail("a vertex has 3 numbers");
                // A vertex reaches the mesh only when its array closes with exactly three numbers,
                // so no partial vertex is stored.
                mesh_.vertices.emplace_back(f.xyz[0], f.xyz[1], f.xyz[2]);
                break;
            case Role::MeshArray:
                if (f.count != 2) return fail("a mesh array holds vertices and indices");
                break;
            case Role::MeshObject:
                // The flags record that a key was present, not that its list held anything: two
                // empty arrays pass, while {} fails.
                if (!f.has_vertices || !f.has_indices) return fail("missing vertices or indices");
                break;
            default: break;
        }
        // An empty stack means the outermost container has just closed; from now on place refuses
        // another one.
        if (frames_.empty()) done_ = true;
        return true;
    }

    Mesh& mesh_;
    // One frame for each open container, the innermost last.
    std::vector<Frame> frames_;
    bool done_ = false;
    std::string error_;
};

}  // namespace

namespace detail {

// A given primitive is written as it is and the object's own is not converted; with null the
// object's primitive is converted in full.
JsonResult<Value> object_form(const Object& object, const Value* primitive) {
    try {
        Value out = Value::object();
        out["id"] = object.id;
        out["name"] = object.name;
        out["primitive"] = primitive ? *primitive : primitive_value(object.primitive);
        out["transform"] = Value::object({
            {"translation_mm", vec3_value(object.transform.translation_mm)},
            {"rotation", Value::array({json::float_value(object.transform.rotation.x),
                                       json::float_value(object.transform.rotation.y),
                                       json::float_value(object.transform.rotation.z),
                                       json::float_value(object.transform.rotation.w)})},
            {"scale", vec3_value(object.transform.scale)},
        });
        out["color"] = Value::array({json::float_value(object.color.r), json::float_value(object.color.g),
                                     json::float_value(object.color.b), json::float_value(object.color.a)});
        out["is_hole"] = object.is_hole;
        return out;
    } catch (const std::exception& e) {
        return Err{JsonError{e.what()}};
    }
}

JsonResult<Object> read_object(const Value& value, const MeshPtr* mesh) {
    try {
        // Unlike the nested records, the object itself may not be given as an array.
        if (!value.is_object()) return Err{bad("an object is a JSON object")};
        // No kRecord here: the outer record follows the default rules of record_fields.
        auto f = json::record_fields(value, {"id", "name", "primitive", "transform", "color", "is_hole"});
        if (!f) return Err{f.error()};
        Object o;
        auto id = json::read_u64(*(*f)[0]);
        if (!id) return Err{id.error()};
        o.id = *id;
        auto name = json::read_string(*(*f)[1]);
        if (!name) return Err{name.error()};
        o.name = std::move(*name);
        // With a mesh supplied, the value under "primitive" is not interpreted and the object
        // takes the supplied mesh pointer.
        if (mesh) {
            o.primitive = Primitive(MeshPrimitive{*mesh});
        } else {
            auto primitive = read_primitive(*(*f)[2]);
            if (!primitive) return Err{primitive.error()};
            o.primitive = std::move(*primitive);
        }
        auto transform = read_transform(*(*f)[3]);
        if (!transform) return Err{transform.error()};
        o.transform = *transform;
        auto color = read_vec4(*(*f)[4]);
        if (!color) return Err{color.error()};
        o.color = Color((*color)[0], (*color)[1], (*color)[2], (*color)[3]);
        auto hole = json::read_bool(*(*f)[5]);
        if (!hole) return Err{hole.error()};
        o.is_hole = *hole;
        return o;
    } catch (const std::exception& e) {
        return Err{JsonError{e.what()}};
    }
}

}  // namespace detail

JsonResult<Value> serialize_object(const Object& object) { return detail::object_form(object, nullptr); }

JsonResult<Object> deserialize_object(const Value& value) { return detail::read_object(value, nullptr); }

Value mesh_value(const Mesh& mesh) {
    Value vertices = Value::array();
    // The JSON value has no reserve of its own, so the room is reserved on the array inside it.
    vertices.get_ref<Value::array_t&>().reserve(mesh.vertices.size());
    for (const auto& v : mesh.vertices) vertices.push_back(vec3_value(v));
    Value indices = Value::array();
    indices.get_ref<Value::array_t&>().reserve(mesh.indices.size());
    for (const auto i : mesh.indices) indices.push_back(i);
    Value out = Value::object();
    out["vertices"] = std::move(vertices);
    out["indices"] = std::move(indices);
    return out;
}

// Appends to out and keeps what it already holds; after an error, part of the mesh may have been
// added. The key order and the lack of spaces must stay in step with CanonicalMesh::read, or every
// load takes the slower general reader.
JsonResult<void> serialize_mesh(const Mesh& mesh, std::string& out) {
    try {
        // Room for the usual short coordinates; the string grows when they are longer.
        out.reserve(out.size() + 32 + mesh.vertices.size() * 24 + mesh.indices.size() * 8);
        out += "{\"vertices\":[";
        // The comma goes before each element except the first, so an empty list comes out as [].
        bool first = true;
        for (const auto& v : mesh.vertices) {
            if (!first) out.push_back(',');
            first = false;
            out.push_back('[');
            json::append_float(out, v.x);
            out.push_back(',');
            json::append_float(out, v.y);
            out.push_back(',');
            json::append_float(out, v.z);
            out.push_back(']');
        }
        out += "],\"indices\":[";
        first = true;
        // A 32-bit index has at most ten digits, so to_chars cannot run out of room. It writes no
        // terminating zero, hence the append up to r.ptr.
        char buf[16];
        for (const auto i : mesh.indices) {
            if (!first) out.push_back(',');
            first = false;
            const auto r = std::to_chars(buf, buf + sizeof buf, i);
            out.append(buf, r.ptr);
        }
        out += "]}";
        return {};
    } catch (const std::exception& e) {
        return Err{JsonError{e.what()}};
    }
}

namespace {

// The layout this program writes, read without the general parser (several times faster on large
// meshes). Anything else, including every error, returns nothing and goes to the general reader, which
// gives the same result for whatever this accepts.
class CanonicalMesh {
public:
    // Keeps pointers into the text, which must outlive the parser. Reading moves the position
    // forward for good, so one instance serves one read.
    explicit CanonicalMesh(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    std::optional<Mesh> read() {
        Mesh mesh;
        if (!literal("{\"vertices\":[")) return std::nullopt;
        // The opening bracket is already consumed, so a closing one here means an empty list.
        // Inside the loop a comma demands another element, which makes a trailing comma fail.
        if (!literal("]")) {
            for (;;) {
                float xyz[3];
                // A mismatch partway leaves the position in the middle of a vertex; that does no
                // harm, as the whole attempt is given up.
                if (!literal("[") || !coordinate(xyz[0]) || !literal(",") || !coordinate(xyz[1]) || !literal(",") ||
                    !coordinate(xyz[2]) || !literal("]")) {
                    return std::nullopt;
                }
                mesh.vertices.emplace_back(xyz[0], xyz[1], xyz[2]);
                if (literal("]")) break;
                if (!literal(",")) return std::nullopt;
            }
        }
        if (!literal(",\"indices\":[")) return std::nullopt;
        if (!literal("]")) {
            for (;;) {
                std::uint32_t i;
                if (!index(i)) return std::nullopt;
                mesh.indices.push_back(i);
                if (literal("]")) break;
                if (!literal(",")) return std::nullopt;
            }
        }
        if (!literal("}")) return std::nullopt;
        while (p_ != end_ && json::is_json_space(*p_)) ++p_;
        // Only white space may follow the closing brace.
        if (p_ != end_) return std::nullopt;
        return mesh;
    }

private:
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Moves forward only on a full match, so callers can use it as a question and try something
    // else after false. The length is compared first to keep memcmp inside the text.
    bool literal(std::string_view s) {
        if (static_cast<std::size_t>(end_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0) return false;
        p_ += s.size();
        return true;
    }

    // One number by the JSON grammar; `integral` when it has neither fraction nor exponent.
    bool number(const char*& start, bool& integral) {
        // Only finds where the number ends; the callers convert the characters from start up to
        // the new position.
        start = p_;
        if (p_ != end_ && *p_ == '-') ++p_;
        if (p_ == end_) return false;
        // Nothing more is taken after a leading zero: in 012 the number ends after the 0, and the
        // caller then fails on the 1.
        if (*p_ == '0') {
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ != end_ && digit(*p_)) ++p_;
        } else {
            return false;
        }
        integral = true;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            integral = false;
            // JSON wants a digit after the point, so 1. is refused.
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            integral = false;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !digit(*p_)) return false;
            while (p_ != end_ && digit(*p_)) ++p_;
        }
        return true;
    }

    bool coordinate(float& out) {
        const char* start;
        bool integral;
        // The grammar is checked first because from_chars alone would also take forms that JSON
        // forbids, such as 1. or inf.
        if (!number(start, integral)) return false;
        double d;
        const auto r = std::from_chars(start, p_, d);
        if (r.ec != std::errc() || r.ptr != p_) return false;  // out of range: the general reader decides
        // This matches the general reader, which gets -0 as an integer without a sign. The text
        // -0.0 is not integral and goes on with its sign.
        if (integral && d == 0) d = 0;                         // an integer "-0" is the integer 0
        out = json::narrow_to_float(d);
        return true;
    }

    bool index(std::uint32_t& out) {
        const char* start;
        bool integral;
        // A minus is declined even for -0, which the general reader then accepts as index 0. Forms
        // such as 1e2 are declined as not integral.
        if (p_ == end_ || *p_ == '-' || !number(start, integral) || !integral) return false;
        std::uint64_t v;
        const auto r = std::from_chars(start, p_, v);
        // Parsing into 64 bits lets a value just past the 32-bit range, such as 4294967296, be
        // seen and declined instead of wrapping.
        if (r.ec != std::errc() || r.ptr != p_ || v > std::numeric_limits<std::uint32_t>::max()) return false;
        out = static_cast<std::uint32_t>(v);
        return true;
    }

    const char* p_;
    const char* end_;
};

}  // namespace

namespace detail {

JsonResult<Mesh> read_mesh_general(std::string_view bytes) {
    // The nlohmann lexer takes a NUL byte for the end of the input, so without this test anything
    // after it would go unnoticed.
    if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) return Err{JsonError{"NUL byte in the text"}};
    try {
        Mesh mesh;
        MeshReader reader(mesh);
        const bool ok = json::sax_parse(bytes, reader);
        // The reader's own message is preferred; the general text covers a parse that failed
        // without leaving one.
        if (!ok) return Err{JsonError{reader.error().empty() ? "invalid JSON" : reader.error()}};
        // The lists grew without a known size, so spare capacity is given back before the mesh is
        // kept.
        mesh.vertices.shrink_to_fit();
        mesh.indices.shrink_to_fit();
        return mesh;
    } catch (const std::exception& e) {
        return Err{JsonError{e.what()}};
    }
}

}  // namespace detail

// An empty result from the strict parser is no error, only a sign to read the text again from its
// start with the general reader, which also supplies the error messages.
JsonResult<Mesh> deserialize_mesh(std::string_view bytes) {
    try {
        // Text with a NUL byte skips the strict parser and gets its error from read_mesh_general.
        if (std::memchr(bytes.data(), 0, bytes.size()) == nullptr) {
            if (auto fast = CanonicalMesh(bytes).read()) {
                fast->vertices.shrink_to_fit();
                fast->indices.shrink_to_fit();
                return std::move(*fast);
            }
        }
    } catch (const std::exception& e) {
        // An exception, such as running out of memory, ends the read here; the general reader is
        // not tried after it.
        return Err{JsonError{e.what()}};
    }
    return detail::read_mesh_general(bytes);
}

}  // namespace vx::project
