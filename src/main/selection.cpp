/*
 * Keeps the window's picture of the selection in step with the scene, and turns typed numbers into
 * scene commands. The selection is held twice: the selected cell names the primary object, and the
 * window's group_ids hold the whole group as decimal text. Handlers change both and then go
 * through refresh_selection_text, which reads group_ids back, so the ids must be written before it
 * runs. Typed values go the other way: numeric_command builds a Command or an error text, and the
 * scene accepts or refuses the command. Redraws are requested through the changed flags that
 * bridge_frame consumes.
 */
#include "main/selection.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_set>

#include <QQuickWindow>

namespace vx::app {

namespace {

constexpr double kPi = 3.14159265358979323846;

QString from_utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString id_text(ObjectId id) {
    // The largest 64-bit id has 20 digits, so the buffer has room. to_chars writes no terminator,
    // so the length must come from res.ptr.
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, id);
    return QString::fromLatin1(buf, static_cast<qsizetype>(res.ptr - buf));
}

QString one_decimal(double value) { return QString::fromStdString(format_fixed(value, 1)); }

// The digits of an id text (an optional leading "+", then ASCII digits only, within 64 bits).
std::optional<ObjectId> id_digits(QStringView text) {
    // Only one sign is dropped: "+7" gives 7, a lone "+" becomes empty and is refused, and "++7"
    // fails at the second plus.
    if (text.startsWith(QLatin1Char('+'))) text = text.mid(1);
    if (text.isEmpty()) return std::nullopt;
    ObjectId value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        const auto digit = static_cast<ObjectId>(c.unicode() - u'0');
        // Tests for overflow before multiplying, since unsigned arithmetic would wrap silently to
        // another id. With value 1844674407370955161, the digit 5 still fits (exactly UINT64_MAX),
        // while 6 lowers the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::unordered_set<ObjectId> scene_ids(const Scene& scene) {
    std::unordered_set<ObjectId> ids;
    ids.reserve(scene.objects().size() * 2);
    for (const Object& o : scene.objects()) ids.insert(o.id);
    return ids;
}

// group_ids as ids: entries that do not parse or name no object are left out, duplicates kept.
std::vector<ObjectId> read_group_ids(const AppWindow& app, const Scene& scene) {
    const auto& rows = app.get_group_ids()->rows();
    std::vector<ObjectId> out;
    // An empty group returns before the id set is built, which would walk the whole scene.
    if (rows.empty()) return out;
    const auto known = scene_ids(scene);
    out.reserve(rows.size());
    for (const QString& row : rows) {
        const auto id = id_digits(row);
        if (id && known.count(*id)) out.push_back(*id);
    }
    return out;
}

QColor opaque_color(const Color& c) {
    // Channels outside 0 to 1 are clamped, not wrapped: 1.2 becomes 306 and then 255.
    auto channel = [](float v) { return std::clamp(saturating_round<int>(static_cast<double>(v) * 255.0), 0, 255); };
    return QColor(channel(c.r), channel(c.g), channel(c.b), 255);
}

// Size of the bounding box of the raw vertices, before the object's scale. A missing or empty mesh
// gives zeros, which numeric_command refuses as a base for resizing; a flat mesh has a zero on one
// axis and is refused too.
glm::vec3 mesh_extent(const Primitive& primitive) {
    const MeshPtr* mesh = primitive.mesh();
    if (!mesh || !*mesh || (*mesh)->vertices.empty()) return {0, 0, 0};
    glm::vec3 lo = (*mesh)->vertices.front(), hi = lo;
    for (const glm::vec3& v : (*mesh)->vertices) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    return hi - lo;
}

// ---- Rotations as Euler angles: R = Rx(a) * Ry(b) * Rz(c) about the world axes ----

struct Quatd {
    double x = 0, y = 0, z = 0, w = 1;
};

// Hamilton product p * q: the combined rotation applies q first and then p. The order of the
// arguments matters.
Quatd multiply(const Quatd& p, const Quatd& q) {
    return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
            p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

// Multiplies the three half-angle quaternions in the order X, Y, Z, which is the convention
// euler_degrees takes apart; changing one without the other would break the round trip. The work
// is done in double and narrowed to float once, at the end.
Quat quat_from_radians(double a, double b, double c) {
    const Quatd qx{std::sin(a / 2), 0, 0, std::cos(a / 2)};
    const Quatd qy{0, std::sin(b / 2), 0, std::cos(b / 2)};
    const Quatd qz{0, 0, std::sin(c / 2), std::cos(c / 2)};
    const Quatd q = multiply(multiply(qx, qy), qz);
    return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z), static_cast<float>(q.w)};
}

// Entries a shape does not use stay empty, for example size[1] and size[2] of a sphere. A
// default-made value, with kind 0, is what the window gets when nothing is selected.
struct FieldTexts {
    QString position[3], rotation[3], size[3];
    int kind = 0;
};

// Serves both sync_numeric_fields, which shows these texts, and numeric_command, which compares
// typed text with them to find untouched fields. Both must keep using the same formatting, or an
// untouched field would be read as an edit.
FieldTexts field_texts(const Primitive& primitive, const Transform& transform) {
    FieldTexts t;
    for (int i = 0; i < 3; ++i) t.position[i] = one_decimal(transform.translation_mm[i]);
    const glm::dvec3 euler = euler_degrees(transform.rotation);
    for (int i = 0; i < 3; ++i) t.rotation[i] = one_decimal(euler[i]);
    // Fills size from the front; size has three entries, so a list must not be longer than that.
    auto sizes = [&t](std::initializer_list<double> values) {
        int i = 0;
        for (double v : values) t.size[i++] = one_decimal(v);
    };
    std::visit(
        [&](const auto& s) {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Cube>) {
                t.kind = 1;
                sizes({s.size_mm.x, s.size_mm.y, s.size_mm.z});
            } else if constexpr (std::is_same_v<S, Sphere>) {
                t.kind = 2;
                // Round shapes are shown by diameter though they store a radius: radius 5 is shown
                // as "10.0". numeric_command halves the value again.
                sizes({2.0 * s.radius_mm});
            } else if constexpr (std::is_same_v<S, Cylinder>) {
                t.kind = 3;
                sizes({2.0 * s.radius_mm, s.height_mm});
            } else if constexpr (std::is_same_v<S, MeshPrimitive>) {
                t.kind = 4;
                // A mesh has no dimensions of its own to show, so its size is the vertex extent
                // times the object's scale: extent 10 at scale 2 shows "20.0".
                const glm::vec3 e = mesh_extent(primitive) * transform.scale;
                sizes({e.x, e.y, e.z});
            } else if constexpr (std::is_same_v<S, Cone>) {
                t.kind = 5;
                sizes({2.0 * s.radius_mm, s.height_mm});
            } else if constexpr (std::is_same_v<S, Pyramid>) {
                t.kind = 6;
                sizes({s.size_mm.x, s.size_mm.y, s.size_mm.z});
            } else if constexpr (std::is_same_v<S, Torus>) {
                t.kind = 7;
                // The first field is the outer diameter and the second the tube's diameter: major
                // radius 20 and tube radius 5 show "50.0" and "10.0".
                sizes({2.0 * (double(s.major_radius_mm) + double(s.tube_radius_mm)), 2.0 * s.tube_radius_mm});
            }
        },
        primitive.shape);
    return t;
}

// Lets a decimal comma be typed: " 12,5 " becomes "12.5", which can then match the shown text or
// be parsed.
QString normalized_number_text(const QString& text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t;
}

const QString kBadNumbers = QStringLiteral("Введите корректные числа");

// One numeric field: its text as a float, or the exact current value when the text is the one the
// field shows, so committing an untouched field never moves an object by the field's rounding.
struct FieldReader {
    // Stays set once a field has failed, so one reader serves one command.
    bool failed = false;
    double read(const QString& text, const QString& shown, double current) {
        const QString t = normalized_number_text(text);
        // A coordinate of 12.34 is shown as "12.3"; committing "12.3" returns 12.34, while "12.30"
        // differs as text and is parsed as a new value. The empty check makes a field with no
        // shown text go to the parser, so that empty input does not count as unchanged.
        if (!shown.isEmpty() && t == shown) return current;
        const QByteArray bytes = t.toUtf8();
        const auto value = parse_float(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        if (!value) failed = true;
        // The 0.0 after a failure is only a filler; callers must look at failed before using the
        // result.
        return value ? static_cast<double>(*value) : 0.0;
    }
};

}  // namespace

// Normalizes the quaternion, builds only the matrix entries it needs and reads the angles from
// them. For R = Rx * Ry * Rz, m02 is sin(b), -m12 and m22 are sin(a) and cos(a) times cos(b), and
// -m01 and m00 are sin(c) and cos(c) times cos(b).
glm::dvec3 euler_degrees(const Quat& rotation) {
    double x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
    const double n = std::sqrt(x * x + y * y + z * z + w * w);
    // A zero, NaN or infinite length cannot be normalized; it reads as no rotation. The negated
    // comparison is what catches NaN.
    if (!(n > 0) || !std::isfinite(n)) return {0, 0, 0};
    x /= n, y /= n, z /= n, w /= n;
    const double m00 = 1 - 2 * (y * y + z * z), m01 = 2 * (x * y - z * w), m02 = 2 * (x * z + y * w);
    const double m11 = 1 - 2 * (x * x + z * z), m12 = 2 * (y * z - x * w);
    const double m21 = 2 * (y * z + x * w), m22 = 1 - 2 * (x * x + y * y);
    double a, b, c;
    // Near a Y angle of 90 degrees cos(b) vanishes and both atan2 calls would work on rounding
    // noise. The limit also keeps asin away from an argument that rounding has pushed past 1.
    if (std::fabs(m02) < 1.0 - 1e-9) {
        b = std::asin(m02);
        a = std::atan2(-m12, m22);
        c = std::atan2(-m01, m00);
    } else {
        // Gimbal lock: only a +- c is determined; put all of it into the X angle.
        b = m02 > 0 ? kPi / 2 : -kPi / 2;
        // With c taken as 0, m21 and m11 are the sine and cosine of the X angle. Angles (30, 90,
        // 20) therefore come back as (50, 90, 0), and (30, -90, 20) as (10, -90, 0): other numbers
        // for the same rotation.
        a = std::atan2(m21, m11);
        c = 0;
    }
    const double k = 180.0 / kPi;
    return {a * k, b * k, c * k};
}

// Angles need not be within one turn, but reading the result back gives them in euler_degrees' own
// range: an X angle of 370 returns as 10.
Quat rotation_from_degrees(double x, double y, double z) {
    const double k = kPi / 180.0;
    return quat_from_radians(x * k, y * k, z * k);
}

std::optional<ObjectId> parse_object_id(const Scene& scene, std::string_view text) {
    return parse_object_id(scene, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// Empty for malformed text and for a well-formed id that names no object, so a returned id can be
// looked up in this scene as it stands now.
std::optional<ObjectId> parse_object_id(const Scene& scene, const QString& text) {
    const auto id = id_digits(text);
    if (!id || !scene.get(*id)) return std::nullopt;
    return id;
}

std::vector<Object> selected_objects(const AppWindow& app, const Scene& scene) {
    const auto ids = read_group_ids(app, scene);
    std::vector<Object> out;
    if (ids.empty()) return out;
    // The set makes a repeated id count once. The copies come out in scene order, not in the order
    // the objects were chosen.
    const std::unordered_set<ObjectId> wanted(ids.begin(), ids.end());
    for (const Object& o : scene.objects()) {
        if (wanted.count(o.id)) out.push_back(o);
    }
    return out;
}

// Replaces the whole group. The selected id is not added to it, so a caller that wants the primary
// object in the group must include it in objects.
void select_objects(AppWindow& app, const Scene& scene, const std::vector<Object>& objects,
                    std::optional<ObjectId> selected) {
    std::vector<QString> ids;
    ids.reserve(objects.size());
    for (const Object& o : objects) ids.push_back(id_text(o.id));
    app.set_group_ids(std::move(ids));
    refresh_selection_text(app, scene, selected);
}

// Shrinks the group to the one given id, or empties it; use refresh_selection_text instead to keep
// a group of several.
void update_selection_text(AppWindow& app, const Scene& scene, std::optional<ObjectId> selected) {
    std::vector<QString> ids;
    if (selected) ids.push_back(id_text(*selected));
    app.set_group_ids(std::move(ids));
    refresh_selection_text(app, scene, selected);
}

// Recomputes everything shown about the selection from group_ids, the scene and the primary id,
// and changes none of these three. It has to run again after any change to them.
void refresh_selection_text(AppWindow& app, const Scene& scene, std::optional<ObjectId> selected) {
    const std::vector<ObjectId> ids = read_group_ids(app, scene);
    const std::unordered_set<ObjectId> chosen(ids.begin(), ids.end());
    // An id whose object has been removed gives null as well, and the window then shows the same
    // as with no selection.
    const Object* primary = selected ? scene.get(*selected) : nullptr;
    const auto& objects = scene.objects();

    app.set_selection_is_hole(primary && primary->is_hole);

    bool can_combine = false;
    if (!objects.empty()) {
        // With fewer than two ids the whole scene is judged instead of the group: it needs two
        // objects, at least one of them not a hole.
        if (ids.size() < 2) {
            can_combine = objects.size() >= 2 &&
                          std::any_of(objects.begin(), objects.end(), [](const Object& o) { return !o.is_hole; });
        } else {
            // Counts scene objects rather than ids, because group_ids may hold duplicates: the ids
            // 5 and 5 make two entries but one object.
            std::size_t among = 0;
            bool body = false;
            for (const Object& o : objects) {
                if (!chosen.count(o.id)) continue;
                ++among;
                body = body || !o.is_hole;
            }
            can_combine = among >= 2 && body;
        }
    }
    app.set_can_combine(can_combine);

    // Unlike combining, intersecting has no whole-scene fallback: it needs a group, and a single
    // hole in it rules it out.
    bool can_intersect = ids.size() >= 2;
    if (can_intersect) {
        for (const Object& o : objects) {
            if (o.is_hole && chosen.count(o.id)) {
                can_intersect = false;
                break;
            }
        }
    }
    app.set_can_intersect(can_intersect);

    app.set_object_name(primary ? from_utf8(primary->name) : QString());
    app.set_color_hex(primary ? color_hex(primary->color) : QString());
    app.set_object_color(primary ? opaque_color(primary->color) : QColor(128, 128, 128, 255));
    app.set_selection_text(primary ? from_utf8(primary->name) + QStringLiteral(" · ID ") + id_text(primary->id)
                                   : QStringLiteral("Ничего не выбрано"));

    std::vector<SceneRow> rows;
    rows.reserve(objects.size());
    for (const Object& o : objects) {
        QString name = from_utf8(o.name);
        if (o.is_hole) name += QStringLiteral(" · Отверстие");
        // The last field marks each member of the group, not just the primary object.
        rows.push_back(SceneRow{id_text(o.id), std::move(name), o.is_hole, chosen.count(o.id) > 0});
    }
    app.get_scene_objects()->set_rows(std::move(rows));

    sync_numeric_fields(app, scene, selected);
}

// Overwrites the nine fields, so text typed but not committed is lost. Without a primary object
// they become empty and the kind 0.
void sync_numeric_fields(AppWindow& app, const Scene& scene, std::optional<ObjectId> selected) {
    const Object* primary = selected ? scene.get(*selected) : nullptr;
    const FieldTexts t = primary ? field_texts(primary->primitive, primary->transform) : FieldTexts{};
    app.set_position_x(t.position[0]);
    app.set_position_y(t.position[1]);
    app.set_position_z(t.position[2]);
    app.set_rotation_x(t.rotation[0]);
    app.set_rotation_y(t.rotation[1]);
    app.set_rotation_z(t.rotation[2]);
    app.set_primitive_kind(t.kind);
    app.set_size_x(t.size[0]);
    app.set_size_y(t.size[1]);
    app.set_size_z(t.size[2]);
}

QString color_hex(const Color& color) {
    // The clamp also guards the table lookup below: a value of 300 would give index 18, past the
    // 16 digits. A value of 200 gives 12 and 8, written "C8".
    auto byte = [](float c) { return std::clamp(saturating_round<int>(static_cast<double>(c) * 255.0), 0, 255); };
    static const char digits[] = "0123456789ABCDEF";
    QString out = QStringLiteral("#");
    for (float c : {color.r, color.g, color.b}) {
        const int v = byte(c);
        out += QLatin1Char(digits[v / 16]);
        out += QLatin1Char(digits[v % 16]);
    }
    return out;
}

// Builds the command for the tool in use: mode 1 moves, 2 rotates, 3 resizes. It changes nothing
// itself; the result is either a Command or a message for the status line. Fields are read in
// order and the first unreadable one ends the work.
std::variant<Command, QString> numeric_command(ObjectId id, const Primitive& primitive, const Transform& transform,
                                               int mode, const QString& x, const QString& y, const QString& z) {
    const FieldTexts shown = field_texts(primitive, transform);
    FieldReader r;
    const auto fail = [&]() -> std::variant<Command, QString> { return kBadNumbers; };

    if (mode == 1) {
        const glm::vec3& t = transform.translation_mm;
        const double vx = r.read(x, shown.position[0], t.x);
        if (r.failed) return fail();
        const double vy = r.read(y, shown.position[1], t.y);
        if (r.failed) return fail();
        const double vz = r.read(z, shown.position[2], t.z);
        if (r.failed) return fail();
        Transform next = transform;
        // Untouched fields return the stored float widened to double, so narrowing gives the same
        // float back and an unedited transform still compares equal.
        next.translation_mm = glm::vec3(static_cast<float>(vx), static_cast<float>(vy), static_cast<float>(vz));
        return Command(cmd::SetTransform{id, next});
    }
    if (mode == 2) {
        const glm::dvec3 current = euler_degrees(transform.rotation);
        const double ax = r.read(x, shown.rotation[0], current.x);
        if (r.failed) return fail();
        const double ay = r.read(y, shown.rotation[1], current.y);
        if (r.failed) return fail();
        const double az = r.read(z, shown.rotation[2], current.z);
        if (r.failed) return fail();
        Transform next = transform;
        // Going from quaternion to angles and back would alter the last digits, so the stored
        // rotation is kept unless an angle really changed. Once one has, all three are rebuilt,
        // the untouched ones from their exact values rather than the rounded texts.
        const bool untouched = ax == current.x && ay == current.y && az == current.z;
        if (!untouched) next.rotation = rotation_from_degrees(ax, ay, az);
        return Command(cmd::SetTransform{id, next});
    }
    if (mode != 3) {
        // The value is dropped; reading it only makes a bad number in the first field be reported
        // ahead of the missing tool. The empty shown text forces it to be parsed.
        r.read(x, QString(), 0);
        if (r.failed) return fail();
        return QStringLiteral("Выберите инструмент: перемещение, поворот или размер");
    }

    return std::visit(
        [&](const auto& s) -> std::variant<Command, QString> {
            using S = std::decay_t<decltype(s)>;
            auto f = [](double v) { return static_cast<float>(v); };
            if constexpr (std::is_same_v<S, Cube> || std::is_same_v<S, Pyramid>) {
                const double vx = r.read(x, shown.size[0], s.size_mm.x);
                if (r.failed) return fail();
                const double vy = r.read(y, shown.size[1], s.size_mm.y);
                if (r.failed) return fail();
                const double vz = r.read(z, shown.size[2], s.size_mm.z);
                if (r.failed) return fail();
                S next = s;
                next.size_mm = glm::vec3(f(vx), f(vy), f(vz));
                return Command(cmd::SetPrimitive{id, Primitive(next)});
            } else if constexpr (std::is_same_v<S, Sphere>) {
                // A sphere has one size, so y and z are not read and whatever they hold cannot
                // cause an error.
                const double d = r.read(x, shown.size[0], 2.0 * s.radius_mm);
                if (r.failed) return fail();
                return Command(cmd::SetPrimitive{id, Primitive(Sphere{f(d / 2)})});
            } else if constexpr (std::is_same_v<S, Cylinder> || std::is_same_v<S, Cone>) {
                const double d = r.read(x, shown.size[0], 2.0 * s.radius_mm);
                if (r.failed) return fail();
                const double h = r.read(y, shown.size[1], s.height_mm);
                if (r.failed) return fail();
                S next = s;
                next.radius_mm = f(d / 2);
                next.height_mm = f(h);
                return Command(cmd::SetPrimitive{id, Primitive(next)});
            } else if constexpr (std::is_same_v<S, Torus>) {
                const double outer0 = 2.0 * (double(s.major_radius_mm) + double(s.tube_radius_mm));
                const double tube0 = 2.0 * s.tube_radius_mm;
                const double outer = r.read(x, shown.size[0], outer0);
                if (r.failed) return fail();
                const double tube = r.read(y, shown.size[1], tube0);
                if (r.failed) return fail();
                // Requires the tube radius to be smaller than the major radius, so the ring keeps
                // its hole. Outer 50 with tube 10 passes; outer 20 with tube 10 would make both
                // radii 5 and is refused.
                if (!std::isfinite(outer) || !std::isfinite(tube) || !(tube > 0) || !(2 * tube < outer)) {
                    return QStringLiteral("Внешний диаметр должен быть больше двух диаметров трубки");
                }
                // Returns the primitive as stored, because computing the radii back from the
                // diameters might not reproduce the same floats. Otherwise outer 50 and tube 10
                // give major radius 20 and tube radius 5.
                if (outer == outer0 && tube == tube0) return Command(cmd::SetPrimitive{id, primitive});
                Torus next = s;
                next.major_radius_mm = f((outer - tube) / 2);
                next.tube_radius_mm = f(tube / 2);
                return Command(cmd::SetPrimitive{id, Primitive(next)});
            } else {
                // A mesh is resized through the object's scale, its vertices untouched, which is
                // why this branch yields SetTransform and not SetPrimitive.
                const glm::vec3 e = mesh_extent(primitive);
                const glm::vec3 sc = transform.scale;
                const double vx = r.read(x, shown.size[0], double(e.x) * sc.x);
                if (r.failed) return fail();
                const double vy = r.read(y, shown.size[1], double(e.y) * sc.y);
                if (r.failed) return fail();
                const double vz = r.read(z, shown.size[2], double(e.z) * sc.z);
                if (r.failed) return fail();
                const bool sizes_ok = std::isfinite(vx) && std::isfinite(vy) && std::isfinite(vz) && vx > 0 &&
                                      vy > 0 && vz > 0;
                // The new scale is the typed size divided by the extent, so a zero extent on any
                // axis has to be refused first.
                if (!(e.x > 0 && e.y > 0 && e.z > 0) || !sizes_ok) {
                    return QStringLiteral("Недопустимые размеры результата CSG");
                }
                Transform next = transform;
                const glm::dvec3 typed{vx, vy, vz};
                // Must be the same expressions as those passed to read above, so that an untouched
                // axis compares equal and keeps its scale exactly. At extent 10 and scale 2,
                // typing 30 sets that axis to 3; the others stay.
                const glm::dvec3 kept{double(e.x) * sc.x, double(e.y) * sc.y, double(e.z) * sc.z};
                for (int i = 0; i < 3; ++i) {
                    if (typed[i] != kept[i]) next.scale[i] = static_cast<float>(static_cast<float>(typed[i]) / e[i]);
                }
                return Command(cmd::SetTransform{id, next});
            }
        },
        primitive.shape);
}

// ---- Handlers ----

bool editor_guarded(const AppWindow& app) { return app.get_home_visible() || app.get_busy() || app.get_text_editing(); }

void mark_scene_changed(AppWindow& app, const AppState& state) {
    *state.scene_changed = true;
    // The flag is set before the redraw is asked for: bridge_frame draws nothing when neither flag
    // is set and the size has not changed.
    request_redraw(app);
}

// Enough for camera moves: with only this flag set, bridge_frame skips sync_scene and goes
// straight to the sketch, the grid and drawing.
void mark_view_changed(AppWindow& app, const AppState& state) {
    *state.view_changed = true;
    request_redraw(app);
}

// The handlers keep their own copy of state and rely on copied cells referring to the same values.
// The window is held weakly, so a call after it has gone does nothing.
void install_view_and_selection_handlers(AppWindow& app, const AppState& state) {
    const WeakWindow weak(&app);
    app.on_orbit([weak, state](float dx, float dy) {
        AppWindow* a = weak.lock();
        if (!a) return;
        *state.camera = state.camera->orbit(dx, dy);
        mark_view_changed(*a, state);
    });
    app.on_pan([weak, state](float dx, float dy) {
        AppWindow* a = weak.lock();
        if (!a) return;
        Camera& c = *state.camera;
        // Panning grows with the distance: a drag of 10 moves the target by 10 at distance 760 and
        // by 20 at 1520.
        const float s = c.distance / 760.f;
        c.target.x += -dx * std::cos(c.yaw) * s;
        c.target.z += dx * std::sin(c.yaw) * s;
        // Looking straight up or down, a move along Y would run along the line of sight and shift
        // nothing on screen, so the vertical drag moves Z instead.
        if (std::fabs(std::cos(c.pitch)) < 0.001f) {
            c.target.z += -dy * s;
        } else {
            c.target.y += dy * s;
        }
        mark_view_changed(*a, state);
    });
    app.on_zoom([weak, state](float delta) {
        AppWindow* a = weak.lock();
        if (!a) return;
        *state.camera = state.camera->zoom(delta);
        mark_view_changed(*a, state);
    });
    app.on_fit_view([weak, state](bool selection_only) {
        AppWindow* a = weak.lock();
        if (!a) return;
        std::optional<ObjectId> only;
        // The empty check must come before the lookup that dereferences the cell. With no
        // selection, or one whose object is gone, only stays empty.
        if (selection_only && *state.selected && state.scene->get(**state.selected)) only = *state.selected;
        *state.camera = state.camera->fit_scene(*state.scene, only);
        mark_view_changed(*a, state);
    });
    app.on_pick([weak, state](float x, float y) {
        AppWindow* a = weak.lock();
        if (!a) return;
        const auto view = viewport_size(*a);
        // Without a usable view size the click is ignored and the selection stays.
        if (!view) return;
        // The pointer position is multiplied by the pixel ratio to match the view size: at ratio
        // 2, (100, 50) becomes (200, 100).
        const auto scale = static_cast<float>(a->window()->effectiveDevicePixelRatio());
        *state.selected = state.camera->pick_scene(x * scale, y * scale, view->width, view->height, *state.scene);
        update_selection_text(*a, *state.scene, *state.selected);
        // A new selection needs the scene flag, not just the view flag, because the selected id
        // reaches the renderer only through sync_scene.
        mark_scene_changed(*a, state);
    });
    app.on_select_object([weak, state](const QString& text, bool additive) {
        AppWindow* a = weak.lock();
        if (!a) return;
        const Scene& scene = *state.scene;
        const auto id = parse_object_id(scene, text);
        // A plain choice of an unknown id clears the selection; an additive one leaves the group's
        // members as they are.
        if (!additive) {
            *state.selected = id;
            update_selection_text(*a, scene, id);
        } else {
            std::vector<ObjectId> ids = read_group_ids(*a, scene);
            if (id) {
                // Toggles membership, and the last id in the group becomes the primary object.
                // Adding 9 to 3, 7 makes 9 primary; choosing 9 again removes it and makes 7
                // primary.
                if (std::find(ids.begin(), ids.end(), *id) != ids.end()) {
                    ids.erase(std::remove(ids.begin(), ids.end(), *id), ids.end());
                } else {
                    ids.push_back(*id);
                }
            }
            *state.selected = ids.empty() ? std::nullopt : std::optional<ObjectId>(ids.back());
            std::vector<QString> rows;
            rows.reserve(ids.size());
            for (ObjectId i : ids) rows.push_back(id_text(i));
            a->set_group_ids(std::move(rows));
            refresh_selection_text(*a, scene, *state.selected);
        }
        mark_scene_changed(*a, state);
    });
    app.on_choose_mode([weak, state](int mode) {
        AppWindow* a = weak.lock();
        if (!a) return;
        a->set_edit_mode(mode);
        sync_numeric_fields(*a, *state.scene, *state.selected);
        // The edit mode is handed to the renderer in sync_scene, so changing it has to count as a
        // scene change.
        mark_scene_changed(*a, state);
    });
}

void install_apply_values_handler(AppWindow& app, const AppState& state) {
    const WeakWindow weak(&app);
    app.on_apply_values([weak, state](int mode, const QString& x, const QString& y, const QString& z) {
        AppWindow* a = weak.lock();
        if (!a) return;
        Scene& scene = *state.scene;
        // Points into the scene, so it is used only up to the apply call, which may change what it
        // points to.
        const Object* object = *state.selected ? scene.get(**state.selected) : nullptr;
        if (!object) return;
        auto built = numeric_command(object->id, object->primitive, object->transform, mode, x, y, z);
        if (auto* text = std::get_if<QString>(&built)) {
            show_status(*a, *text);
            return;
        }
        Command& command = std::get<Command>(built);
        // A command that would change nothing stops here, so committing untouched fields does not
        // mark the project unsaved.
        if (const auto* p = std::get_if<cmd::SetPrimitive>(&command); p && p->primitive == object->primitive) return;
        if (const auto* t = std::get_if<cmd::SetTransform>(&command); t && t->transform == object->transform) return;
        auto applied = scene.apply(std::move(command));
        // A refused command leaves the unsaved mark, the flag and the fields alone, so the typed
        // text stays there to be corrected.
        if (!applied) {
            show_status(*a, QString::fromUtf8(message(applied.error())));
            return;
        }
        a->set_unsaved(true);
        *state.scene_changed = true;
        // Rewrites the fields from the applied values and reduces the group to the edited object.
        update_selection_text(*a, scene, *state.selected);
        request_redraw(*a);
    });
}

void install_select_all_handlers(AppWindow& app, const AppState& state) {
    const WeakWindow weak(&app);
    // One handler body serves both commands; deselecting is selecting an empty list.
    for (const bool all : {true, false}) {
        auto handler = [weak, state, all] {
            AppWindow* a = weak.lock();
            // Ignored on the home page, while the editor is busy and during text editing, so the
            // command cannot change the selection behind them.
            if (!a || editor_guarded(*a)) return;
            const Scene& scene = *state.scene;
            const std::vector<Object> objects = all ? scene.objects() : std::vector<Object>();
            *state.selected = objects.empty() ? std::nullopt : std::optional<ObjectId>(objects.back().id);
            // The last object was made primary, as in additive selection, and is part of the group
            // passed here.
            select_objects(*a, scene, objects, *state.selected);
            mark_scene_changed(*a, state);
        };
        if (all) {
            app.on_select_all(std::move(handler));
        } else {
            app.on_deselect(std::move(handler));
        }
    }
}

}  // namespace vx::app
