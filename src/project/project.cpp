/*
 * Loads and saves a scene as a stored (uncompressed) ZIP archive that is built and read wholly in
 * memory. On load, data goes from file bytes to archive, then to the JSON document, then to each
 * object with its mesh entry, and last through the scene's own checks. Saving runs the other way
 * and hands the finished bytes to an atomic file write. Both directions share the size limits and
 * the rule that names a mesh entry after its object's id. Failures come back as ProjectError
 * values, and standard exceptions are turned into Io errors at the public entry points.
 */
#include "project/project.hpp"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "project/forms_internal.hpp"

namespace vx::project {
namespace {

using Kind = ProjectError::Kind;
using json::Value;

constexpr const char* kDocumentName = "project.json";
// The checksum of an entry does not match its bytes.
constexpr const char* kChecksumText = "Контрольная сумма данных не совпадает";
// Any other failure to read an entry of the archive in memory.
constexpr const char* kEntryReadText = "Не удалось прочитать данные из архива";

// Fills every field with a neutral value; the helpers below and the callers then set only the
// field that belongs to the kind.
ProjectError error_of(Kind kind) { return ProjectError{kind, {}, {}, 0, SceneError::InvalidId}; }
ProjectError io_error(IoError io) {
    ProjectError e = error_of(Kind::Io);
    e.io = std::move(io);
    return e;
}
// The detail is kept for diagnosis; message() does not include it in its text.
ProjectError archive_error(std::string detail) {
    ProjectError e = error_of(Kind::Archive);
    e.detail = std::move(detail);
    return e;
}
ProjectError json_error(std::string detail) {
    ProjectError e = error_of(Kind::Json);
    e.detail = std::move(detail);
    return e;
}

// What escaped a library as an exception, in words of our own: the library's English text is not shown.
IoError unexpected(const std::exception& e) {
    // The exception arrives by reference and so keeps its dynamic type, which lets the cast tell
    // memory exhaustion from the rest.
    if (dynamic_cast<const std::bad_alloc*>(&e)) return IoError::from_errno(ENOMEM);
    return IoError{IoErrorKind::Other, "Непредвиденная ошибка при обработке проекта"};
}

// Gives "meshes/7.json" for id 7. save writes this name and load_archive demands exactly it, so a
// change here makes existing project files unreadable.
std::string mesh_entry_name(ObjectId id) { return "meshes/" + std::to_string(id) + ".json"; }

// Owns a libzip error record for calls made before an archive handle exists. text() copies the
// message, because libzip's string belongs to the record and goes away with it.
struct ZipError {
    zip_error_t e;
    ZipError() { zip_error_init(&e); }
    ~ZipError() { zip_error_fini(&e); }
    std::string text() { return zip_error_strerror(&e); }
};

// zip_discard frees the handle without writing anything, which suits both a read-only archive and
// a build given up halfway. After a successful zip_close the pointer must be released instead.
struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

// Drops one reference; libzip destroys the source when the last one goes.
struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;

// ---- the project document ----

struct Document {
    // Only parsed by read_document, not judged: load_archive compares version and units, so a file
    // with version 2 is reported as unsupported and not as broken JSON.
    std::uint32_t version = 0;
    std::string units;
    // Still raw values, since a mesh object can be read only after its entry has been loaded.
    std::vector<Value> objects;
};

// What the load steps read of "project.json", and so all that is built of it: values under keys that an
// object's form ignores are read but never built, so a document cannot cost more memory than a few
// times its own size, whatever it carries there.
const json::Shape& document_shape() {
    using json::Shape;
    using Kind = Shape::Kind;
    // The shapes point at one another by address, so each must be static and defined after those
    // it refers to. Kind means Shape::Kind inside this function and hides the file's alias.
    static const Shape scalar{Kind::Scalar, {}};
    static const Shape vec3{Kind::List, {}, false, false, 3, &scalar};
    static const Shape vec4{Kind::List, {}, false, false, 4, &scalar};
    auto record = [](std::vector<Shape::Field> fields) { return Shape{Kind::Record, std::move(fields), true}; };
    static const Shape sized = record({{"size_mm", &vec3}});
    static const Shape sphere = record({{"radius_mm", &scalar}});
    static const Shape round = record({{"radius_mm", &scalar}, {"height_mm", &scalar}});
    static const Shape torus = record({{"major_radius_mm", &scalar}, {"tube_radius_mm", &scalar}});
    // Set apart from the shapes made by record(): load_archive accepts a mesh reference only as a
    // JSON object.
    static const Shape mesh_reference{Kind::Record, {{"file", &scalar}}};
    // Every key counts here (an object with two is refused), but only the shapes' values are read.
    static const Shape primitive{Kind::Record,
                                 {{"Cube", &sized},
                                  {"Pyramid", &sized},
                                  {"Sphere", &sphere},
                                  {"Cylinder", &round},
                                  {"Cone", &round},
                                  {"Torus", &torus},
                                  {"Mesh", &mesh_reference}},
                                 false,
                                 true};
    static const Shape transform = record({{"translation_mm", &vec3}, {"rotation", &vec4}, {"scale", &vec3}});
    // Also without the array flag that record() sets, in step with load_archive, which refuses an
    // element that is not a JSON object.
    static const Shape object{Kind::Record,
                              {{"id", &scalar},
                               {"name", &scalar},
                               {"primitive", &primitive},
                               {"transform", &transform},
                               {"color", &vec4},
                               {"is_hole", &scalar}}};
    // One element past the limit is enough to refuse the count.
    static const Shape objects{Kind::List, {}, false, false, kMaxObjects, &object};
    // Both flags are set, in step with read_document, which has record_fields refuse unknown keys
    // and accept the array form. Change the two together.
    static const Shape document{
        Kind::Record, {{"version", &scalar}, {"units", &scalar}, {"objects", &objects}}, true, true};
    return document;
}

// Turns the text into a Document, with every failure reported as Json. The objects are moved out
// of the tree, not copied, so a large scene is held once.
Result<Document, ProjectError> read_document(std::string_view text) {
    auto parsed = json::parse_shaped(text, document_shape());
    if (!parsed) return Err{json_error(parsed.error().text)};
    Value tree = std::move(*parsed);
    // The result follows the order of the names given here: index 0 is the version and index 1 the
    // units.
    auto f = json::record_fields(tree, {"version", "units", "objects"},
                                 {.reject_unknown_keys = true, .accept_array = true});
    if (!f) return Err{json_error(f.error().text)};
    Document d;
    auto version = json::read_u32(*(*f)[0]);
    if (!version) return Err{json_error(version.error().text)};
    d.version = *version;
    auto units = json::read_string(*(*f)[1]);
    if (!units) return Err{json_error(units.error().text)};
    d.units = std::move(*units);
    // Fetched from the tree again because moving the elements out needs a mutable value. In the
    // array form, such as [1, "mm", [...]], the objects sit at index 2.
    Value& objects = tree.is_array() ? tree[2] : tree["objects"];
    if (!objects.is_array()) return Err{json_error("objects is an array")};
    d.objects = std::move(objects.get_ref<Value::array_t&>());
    return d;
}

// ---- the archive in memory ----

struct Entry {
    std::string name;
    // Must stay alive and unchanged through build_archive, as libzip reads from it without taking
    // a copy.
    std::string bytes;
};

// Writes the entries into a growing in-memory source, closes the archive to complete it, then
// reads the source back into a string. Fixed timestamps keep the time of saving out of the bytes.
Result<std::string, ProjectError> build_archive(const std::vector<Entry>& entries) {
    ZipError err;
    SourcePtr source(zip_source_buffer_create(nullptr, 0, 0, &err.e));
    if (!source) return Err{archive_error(err.text())};
    zip_source_keep(source.get());  // it holds the finished archive after zip_close
    // ZIP_TRUNCATE starts a new archive whatever the source holds, so the empty buffer is not
    // parsed as a ZIP file.
    ArchivePtr archive(zip_open_from_source(source.get(), ZIP_TRUNCATE, &err.e));
    if (!archive) {
        zip_source_free(source.get());  // the reference that zip_open_from_source did not take
        return Err{archive_error(err.text())};
    }
    for (const Entry& entry : entries) {
        // The final 0 tells libzip not to free the buffer. The bytes are read only during
        // zip_close, so the entries have to outlive that call.
        zip_source_t* data = zip_source_buffer(archive.get(), entry.bytes.data(), entry.bytes.size(), 0);
        if (!data) return Err{archive_error(zip_strerror(archive.get()))};
        const zip_int64_t index = zip_file_add(archive.get(), entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // zip_file_add takes over the source only on success; after a failure it is still ours
            // to free.
            zip_source_free(data);
            return Err{archive_error(zip_strerror(archive.get()))};
        }
        const auto i = static_cast<zip_uint64_t>(index);
        // 1980-01-01 00:00:00: DOS date 0x0021, time 0.
        if (zip_set_file_compression(archive.get(), i, ZIP_CM_STORE, 0) != 0 ||
            zip_file_set_dostime(archive.get(), i, 0, 0x0021, 0) != 0) {
            return Err{archive_error(zip_strerror(archive.get()))};
        }
    }
    // A failed zip_close leaves the handle open, so the smart pointer still has to discard it;
    // only success permits the release below.
    if (zip_close(archive.get()) != 0) return Err{archive_error(zip_strerror(archive.get()))};
    archive.release();  // zip_close freed it

    zip_source_t* s = source.get();
    if (zip_source_open(s) != 0) return Err{archive_error(zip_error_strerror(zip_source_error(s)))};
    std::string out;
    // The size is found by seeking to the end and asking for the position. Each later step runs
    // only if the earlier ones succeeded, and a short read counts as failure.
    bool ok = zip_source_seek(s, 0, SEEK_END) == 0;
    const zip_int64_t size = ok ? zip_source_tell(s) : -1;
    ok = ok && size >= 0 && zip_source_seek(s, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(static_cast<std::size_t>(size));
        ok = zip_source_read(s, out.data(), out.size()) == size;
    }
    zip_source_close(s);
    if (!ok) return Err{archive_error(zip_error_strerror(zip_source_error(s)))};
    return out;
}

// Continues the numbered steps of load on an open archive. The header is judged before any mesh is
// read, so a file with the wrong version or units is refused early.
Result<Scene, ProjectError> load_archive(zip_t* archive) {
    // 4. The document.
    auto text = read_entry(archive, kDocumentName, kMaxDocumentBytes);
    if (!text) return Err{std::move(text.error())};
    if (text->size() > kMaxDocumentBytes) return Err{error_of(Kind::TooLarge)};

    // 5.-6. Its header.
    auto document = read_document(*text);
    if (!document) return Err{std::move(document.error())};
    if (document->version != 1) {
        ProjectError e = error_of(Kind::UnsupportedVersion);
        e.version = document->version;
        return Err{e};
    }
    if (document->units != "mm") return Err{error_of(Kind::WrongUnits)};
    if (document->objects.size() > kMaxObjects) return Err{error_of(Kind::TooLarge)};

    // 7. The objects and their mesh entries.
    std::size_t total = text->size();
    // Counts the entries accounted for, starting with the document itself. Three objects of which
    // two are meshes end at 3, so an archive of four entries is refused in step 8.
    std::uint64_t used = 1;
    // Frees the document text before meshes are loaded. Its size has to be added to the total
    // first, as it is lost here.
    text = std::string();
    ObjectList objects;
    objects.reserve(document->objects.size());
    for (const Value& element : document->objects) {
        if (!element.is_object()) return Err{error_of(Kind::Corrupt)};
        // The id is read ahead of the object form because the name of the mesh entry depends on
        // it. A missing or unreadable id is therefore Corrupt, not Json.
        const auto id_it = element.find("id");
        if (id_it == element.end()) return Err{error_of(Kind::Corrupt)};
        auto id = json::read_u64(*id_it);
        if (!id) return Err{error_of(Kind::Corrupt)};

        MeshPtr mesh;
        const auto primitive = element.find("primitive");
        if (primitive != element.end() && primitive->is_object() && primitive->contains("Mesh")) {
            const Value& reference = (*primitive)["Mesh"];
            if (!reference.is_object()) return Err{error_of(Kind::Corrupt)};
            const auto file = reference.find("file");
            if (file == reference.end() || !file->is_string()) return Err{error_of(Kind::Corrupt)};
            // The reference is checked, not followed: object 7 must say "meshes/7.json", so it
            // cannot point at another object's entry.
            if (file->get_ref<const std::string&>() != mesh_entry_name(*id)) return Err{error_of(Kind::Corrupt)};
            auto bytes = read_entry(archive, mesh_entry_name(*id), kMaxMeshEntryBytes);
            if (!bytes) return Err{std::move(bytes.error())};
            total += bytes->size();
            // Bounds the sum over all entries, since each one may pass its own limit while many
            // together do not. A sum of exactly 67108864 passes; one byte more is refused.
            if (total > kMaxTotalJsonBytes) return Err{error_of(Kind::TooLarge)};
            auto parsed = deserialize_mesh(*bytes);
            if (!parsed) return Err{json_error(parsed.error().text)};
            // Releases the JSON text as soon as the mesh exists, so text and mesh are not both
            // kept while the next entry is read.
            bytes = std::string();
            // Well-formed JSON can still describe an unusable mesh; that case is Corrupt, while a
            // parse failure above is Json.
            if (!parsed->is_valid()) return Err{error_of(Kind::Corrupt)};
            mesh = std::make_shared<const Mesh>(std::move(*parsed));
            ++used;
        }
        // The loaded mesh stands in for the primitive's value, as if its value form were put there.
        auto object = detail::read_object(element, mesh ? &mesh : nullptr);
        if (!object) return Err{json_error(object.error().text)};
        objects.push_back(std::move(*object));
    }

    // 8. Nothing else in the archive.
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    // Refuses archives with entries that no object refers to. The sign is tested first because the
    // cast would turn -1 into a huge count.
    if (count < 0 || static_cast<std::uint64_t>(count) != used) return Err{error_of(Kind::Corrupt)};

    // 9. The scene.
    auto scene = Scene::from_objects(std::move(objects));
    // The object form was tested for JSON shape only; value ranges are judged here, and the
    // scene's own error is passed on.
    if (!scene) {
        ProjectError e = error_of(Kind::InvalidScene);
        e.scene = scene.error();
        return Err{e};
    }
    return std::move(*scene);
}

}  // namespace

// Archive and Corrupt share one text on purpose of the switch's cases, and the same text after the
// switch covers a value outside the enumeration.
std::string message(const ProjectError& error) {
    switch (error.kind) {
        case Kind::Io: return "Ошибка файла: " + error.io.text;
        case Kind::Archive: return "Повреждённый или некорректный файл проекта";
        case Kind::Json: return "Данные проекта повреждены";
        case Kind::Corrupt: return "Повреждённый или некорректный файл проекта";
        case Kind::UnsupportedVersion: return "Версия проекта " + std::to_string(error.version) + " не поддерживается";
        case Kind::WrongUnits: return "Проект должен использовать миллиметры";
        case Kind::InvalidScene: return std::string("Некорректные данные сцены: ") + vx::message(error.scene);
        case Kind::TooLarge: return "Файл проекта слишком большой";
    }
    return "Повреждённый или некорректный файл проекта";
}

// Finds the entry, checks its declared properties, then reads it to its end. The declared size is
// only a first filter; the loop enforces the limit on the bytes that really arrive.
Result<std::string, ProjectError> read_entry(zip_t* archive, std::string_view name, std::size_t limit) {
    try {
        const std::string entry(name);
        const zip_int64_t index = zip_name_locate(archive, entry.c_str(), 0);
        if (index < 0) return Err{archive_error("no entry " + entry)};
        const auto i = static_cast<zip_uint64_t>(index);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(archive, i, 0, &st) != 0) return Err{archive_error(zip_strerror(archive))};
        // libzip would inflate or decrypt on the fly; only plain stored entries are accepted.
        const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
        // The valid bits must be tested too: zip_stat_init presets the fields to "stored" and "not
        // encrypted", so an unfilled field would otherwise pass.
        const bool plain = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method == ZIP_EM_NONE;
        if (!stored || !plain || !(st.valid & ZIP_STAT_SIZE)) return Err{archive_error("not a stored entry")};
        if (st.size > limit) return Err{error_of(Kind::TooLarge)};

        zip_file_t* file = zip_fopen_index(archive, i, 0);
        if (!file) return Err{archive_error(zip_strerror(archive))};
        std::string out;
        // The spare byte leaves room for the read that meets the end. For a declared size of 10
        // the buffer holds 11: the first read can take 10 bytes, and the next asks for one and
        // gets 0.
        out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(st.size, limit)) + 1);
        std::size_t have = 0;
        // Reads until the end of the entry (where libzip tests the checksum), but never past limit + 1.
        while (have <= limit) {
            // Grows only if the entry yields more than declared: from 11 to 4118 bytes, or to
            // limit + 1 if that is less. A buffer already at limit + 1 and full has ended the
            // loop, so zip_fread is never asked for 0 bytes and a result of 0 means the end.
            if (have == out.size()) out.resize(std::min(limit + 1, out.size() * 2 + 4096));
            const zip_int64_t n = zip_fread(file, out.data() + have, out.size() - have);
            if (n < 0) {
                // The error record belongs to the open entry, so it has to be examined before
                // zip_fclose.
                zip_error_t* e = zip_file_get_error(file);
                IoError io{IoErrorKind::InvalidData, zip_error_code_zip(e) == ZIP_ER_CRC ? kChecksumText : kEntryReadText};
                zip_fclose(file);
                return Err{io_error(std::move(io))};
            }
            if (n == 0) break;
            have += static_cast<std::size_t>(n);
        }
        zip_fclose(file);
        out.resize(have);
        // Reached when the data runs past a declared size that was itself within the limit.
        if (have > limit) return Err{error_of(Kind::TooLarge)};
        return out;
    } catch (const std::exception& e) {
        return Err{io_error(unexpected(e))};
    }
}

// Checks the size, reads the whole file into memory and opens the archive over those bytes;
// load_archive does the rest.
Result<Scene, ProjectError> load(const std::filesystem::path& path) {
    try {
        // 1. Size first, so an oversized file is never read; anything but a regular file (a FIFO would
        // block the caller until someone writes to it) is refused.
        auto size = regular_file_size(path);
        if (!size) return Err{io_error(std::move(size).error())};
        if (*size > kMaxFileBytes) return Err{error_of(Kind::TooLarge)};

        // 2. The bytes (one past the limit, in case the file grew meanwhile).
        auto file = open_regular_file(path);
        if (!file) return Err{io_error(std::move(file).error())};
        // The limit caps the reported size before the cast, so the value fits in size_t.
        const auto expected = static_cast<std::size_t>(std::min<std::uint64_t>(file->size, kMaxFileBytes));
        auto bytes = read_up_to(file->handle.get(), kMaxFileBytes + 1, expected);
        if (!bytes) return Err{io_error(std::move(bytes.error()))};
        if (bytes->size() > kMaxFileBytes) return Err{error_of(Kind::TooLarge)};

        // 3. The archive.
        ZipError err;
        // The source refers to the bytes without copying them. They are declared before the
        // archive and so are destroyed after it, an order that must be kept.
        SourcePtr source(zip_source_buffer_create(bytes->data(), bytes->size(), 0, &err.e));
        if (!source) return Err{archive_error(err.text())};
        // ZIP_CHECKCONS asks libzip for stricter consistency checks on the archive, and ZIP_RDONLY
        // opens it without permitting changes.
        ArchivePtr archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &err.e));
        if (!archive) return Err{archive_error(err.text())};
        // libzip takes the source only when the open succeeds; on the failure path above, the
        // smart pointer still frees it.
        source.release();  // owned by the archive now
        return load_archive(archive.get());
    } catch (const std::exception& e) {
        return Err{io_error(unexpected(e))};
    }
}

// Builds every entry and the finished archive in memory, then replaces the target in one atomic
// write.
Result<Replaced, ProjectError> save(const std::filesystem::path& path, const Scene& scene,
                                    const AtomicWriteOptions& options) {
    try {
        // 1.-3. Everything in memory, every limit tested before a file is touched.
        std::vector<Entry> entries(1);
        // Slot 0 is held for the document so that it comes first in the archive, although its
        // bytes are known only after all objects have been written.
        entries[0].name = kDocumentName;
        Value forms = Value::array();
        forms.get_ref<Value::array_t&>().reserve(scene.objects().size());
        std::size_t total = 0;
        for (const Object& object : scene.objects()) {
            const MeshPtr* mesh = object.primitive.mesh();
            Value reference;
            // For object 7 this gives {"Mesh": {"file": "meshes/7.json"}}, the form that
            // load_archive expects.
            if (mesh) reference = Value::object({{"Mesh", Value::object({{"file", mesh_entry_name(object.id)}})}});
            // Written with the file reference directly: the mesh's value form would only be replaced.
            auto form = detail::object_form(object, mesh ? &reference : nullptr);
            if (!form) return Err{json_error(form.error().text)};
            if (mesh) {
                // Two levels are tested: the primitive may be a mesh while its pointer is empty,
                // and a mesh that is there may be invalid. load refuses an invalid mesh, so it
                // must not be written.
                if (!*mesh || !(*mesh)->is_valid()) return Err{error_of(Kind::Corrupt)};
                Entry entry{mesh_entry_name(object.id), {}};
                if (auto w = serialize_mesh(**mesh, entry.bytes); !w) return Err{json_error(w.error().text)};
                if (entry.bytes.size() > kMaxMeshEntryBytes) return Err{error_of(Kind::TooLarge)};
                total += entry.bytes.size();
                entries.push_back(std::move(entry));
            }
            forms.push_back(std::move(*form));
        }
        // Named values, because dump_fields is given their addresses.
        const Value version = 1u;
        const Value units = "mm";
        auto document = json::dump_fields({{"version", &version}, {"units", &units}, {"objects", &forms}},
                                          json::Style::Pretty);
        if (!document) return Err{json_error(document.error().text)};
        // Drops the value tree once its text exists, before the archive adds another copy of the
        // data.
        forms = Value();
        if (document->size() > kMaxDocumentBytes) return Err{error_of(Kind::TooLarge)};
        if (scene.objects().size() > kMaxObjects) return Err{error_of(Kind::TooLarge)};
        total += document->size();
        if (total > kMaxTotalJsonBytes) return Err{error_of(Kind::TooLarge)};
        entries[0].bytes = std::move(*document);

        auto archive = build_archive(entries);
        if (!archive) return Err{std::move(archive.error())};
        // The archive string has its own copy of the bytes, so the entries can go before the file
        // is written.
        entries.clear();

        // 4.-11. Atomic replacement, with the size of the written file tested before the rename.
        bool too_large = false;
        // Works on a copy, so the caller's options stay unchanged and the caller's own hook can be
        // called from ours.
        AtomicWriteOptions atomic = options;
        atomic.before_rename = [&](const std::filesystem::path& temp) -> Result<void, IoError> {
            auto size = regular_file_size(temp);
            if (!size) return Err{std::move(size).error()};
            if (*size > kMaxFileBytes) {
                // The hook can return only an IoError, so this flag carries the real cause out to
                // the code after the write.
                too_large = true;
                return Err{IoError{IoErrorKind::InvalidData, "Файл проекта слишком большой"}};
            }
            // Runs the caller's hook only for a file within the limit, and its error stops the
            // rename as ours does.
            if (options.before_rename) return options.before_rename(temp);
            return {};
        };
        auto written = write_file_atomic(path, *archive, atomic);
        if (!written) {
            // Must come before the Io test, or an oversized file would be reported as a file error
            // instead of TooLarge.
            if (too_large) return Err{error_of(Kind::TooLarge)};
            if (written.error().failure == AtomicWriteFailure::Io) return Err{io_error(written.error().io)};
            return Err{error_of(Kind::Corrupt)};  // no file name, clock before 1970, all names taken
        }
        return std::move(written).value();
    } catch (const std::exception& e) {
        return Err{io_error(unexpected(e))};
    }
}

}  // namespace vx::project
