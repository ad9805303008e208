// Helpers shared by the project tests, the fuzz seed maker and nothing else.
#pragma once

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "project/project.hpp"
#include "scene/scene.hpp"

namespace vx::testing {

// Builds test inputs in memory: ZIP archives with entry-level control over their layout, and a
// small scene with varied objects. A list of entries goes through libzip into a memory buffer and
// comes back as a string, which the byte helpers can write to disk or read back. The scene is
// assembled from objects that share default settings, then a few are altered by position.
struct ZipEntry {
    std::string name;
    std::string bytes;
    zip_int32_t method = ZIP_CM_STORE;
    bool encrypted = false;
    bool folder = false;
};

// An archive built exactly as listed (order, method, encryption, folder entries).
inline std::string make_zip(const std::vector<ZipEntry>& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    // The extra reference keeps the buffer alive after zip_close releases the archive's own, so
    // the finished bytes can still be read.
    zip_source_keep(src);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    for (const auto& e : entries) {
        zip_int64_t i;
        if (e.folder) {
            i = zip_dir_add(za, e.name.c_str(), 0);
        } else {
            // With a final argument of 0, libzip neither copies nor frees the bytes, so entries
            // must stay unchanged until zip_close.
            zip_source_t* s = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
            i = zip_file_add(za, e.name.c_str(), s, 0);
            zip_set_file_compression(za, static_cast<zip_uint64_t>(i), e.method, 0);
            if (e.encrypted) zip_file_set_encryption(za, static_cast<zip_uint64_t>(i), ZIP_EM_AES_256, "secret");
        }
        // A fixed date, 0x21 = month 1 << 5 | day 1 in 1980, keeps the clock out of the output.
        zip_file_set_dostime(za, static_cast<zip_uint64_t>(i), 0, 0x21, 0);
    }
    // Entry data is compressed, encrypted and written here, so reading the buffer has to come
    // afterwards.
    zip_close(za);
    zip_source_open(src);
    zip_source_seek(src, 0, SEEK_END);
    std::string out(static_cast<std::size_t>(zip_source_tell(src)), '\0');
    zip_source_seek(src, 0, SEEK_SET);
    zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
    zip_source_free(src);
    zip_error_fini(&err);
    return out;
}

// A file that cannot be opened gives an empty string, just like an empty file.
inline std::string read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline MeshPtr tetrahedron_mesh() {
    auto m = std::make_shared<Mesh>();
    m->vertices = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    // Each face is wound counter-clockwise seen from outside: 0, 2, 1 has its normal along -z,
    // away from vertex 3.
    m->indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    return m;
}

inline Object object_of(ObjectId id, std::string name, Primitive primitive) {
    Object o;
    o.id = id;
    o.name = std::move(name);
    o.primitive = std::move(primitive);
    o.color = {0.25f, 0.6f, 0.9f, 1.0f};
    return o;
}

// Every primitive kind, a hole, colours, Cyrillic names and a mesh object.
inline Scene sample_scene() {
    ObjectList objects;
    objects.push_back(object_of(3, "Куб 1", Cube{{100, 100, 100}}));
    objects.push_back(object_of(4, "Сфера 2", Sphere{50}));
    objects.push_back(object_of(9, "Цилиндр", Cylinder{40, 100}));
    objects.push_back(object_of(5, "Конус", Cone{40, 100}));
    objects.push_back(object_of(6, "Пирамида", Pyramid{{100, 80, 60}}));
    objects.push_back(object_of(7, "Импорт: деталь.stl", MeshPrimitive{tetrahedron_mesh()}));
    objects.push_back(object_of(8, "Тор", Torus{40, 10}));
    // Indexes are list positions, not ids: objects[2] is the cylinder with id 9.
    objects[1].is_hole = true;
    objects[1].color = {0.1f, 0.2f, 0.3f, 0.4f};
    objects[2].transform.translation_mm = {130, -50.5f, 1e6f};
    // Keeps unit length, since 0.7071² + 0.7071² ≈ 1.
    objects[2].transform.rotation = {0, 0.70710677f, 0, 0.70710677f};
    objects[2].transform.scale = {2, 0.5f, 1000};
    return std::move(*Scene::from_objects(std::move(objects)));
}

}  // namespace vx::testing
