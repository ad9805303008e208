// Our own STL decoder: binary records and the ASCII grammar, with vertex welding by coordinate bits.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "import/import.hpp"

namespace vx::stl_import {
namespace {

static_assert(std::endian::native == std::endian::little, "binary STL is read by plain copies");

ImportError error_of(ImportErrorKind kind) { return ImportError{kind, {}, {}}; }

// Open-addressing table from the coordinate bits (each zero taken as +0) to the vertex index. Linear
// in the number of vertices; sized once for the largest possible vertex count.
class Welder {
public:
    // `expected_vertices` sizes the table once; it grows when more distinct vertices arrive.
    Welder(Mesh& mesh, std::size_t expected_vertices) : mesh_(mesh) {
        keys_.reserve(expected_vertices);
        mesh_.vertices.reserve(expected_vertices);
        resize(expected_vertices);
    }

    void add(const float xyz[3]) {
        Key key;
        for (int k = 0; k < 3; ++k) {
            std::uint32_t bits = std::bit_cast<std::uint32_t>(xyz[k]);
            if (bits == 0x8000'0000u) bits = 0;
            key[k] = bits;
        }
        std::size_t slot = hash(key) & mask_;
        while (true) {
            const std::uint32_t index = slots_[slot];
            if (index == kEmpty) {
                const auto fresh = static_cast<std::uint32_t>(keys_.size());
                slots_[slot] = fresh;
                keys_.push_back(key);
                mesh_.vertices.emplace_back(xyz[0], xyz[1], xyz[2]);
                mesh_.indices.push_back(fresh);
                if (keys_.size() * 2 > slots_.size()) resize(keys_.size());
                return;
            }
            if (keys_[index] == key) {
                mesh_.indices.push_back(index);
                return;
            }
            slot = (slot + 1) & mask_;
        }
    }

private:
    using Key = std::array<std::uint32_t, 3>;
    static constexpr std::uint32_t kEmpty = 0xFFFF'FFFFu;

    static std::size_t hash(const Key& key) {
        std::uint64_t h = (static_cast<std::uint64_t>(key[0]) << 32 | key[1]) * 0x9E37'79B9'7F4A'7C15ull;
        h ^= (h >> 29) ^ (static_cast<std::uint64_t>(key[2]) * 0xC2B2'AE3D'27D4'EB4Full);
        h ^= h >> 32;
        return static_cast<std::size_t>(h);
    }

    // At most half full, so probes stay short.
    void resize(std::size_t vertices) {
        std::size_t capacity = 16;
        while (capacity < vertices * 2 + 2) capacity <<= 1;
        if (capacity <= slots_.size()) return;
        slots_.assign(capacity, kEmpty);
        mask_ = capacity - 1;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            std::size_t slot = hash(keys_[i]) & mask_;
            while (slots_[slot] != kEmpty) slot = (slot + 1) & mask_;
            slots_[slot] = static_cast<std::uint32_t>(i);
        }
    }

    Mesh& mesh_;
    std::vector<std::uint32_t> slots_;
    std::vector<Key> keys_;
    std::size_t mask_ = 0;
};

bool coordinates_ok(const float xyz[3]) {
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(xyz[k]) || std::fabs(xyz[k]) > kMaxCoordinate) return false;
    }
    return true;
}

// Nine coordinates of one triangle, vertices in file order.
Result<void, ImportError> add_triangle(Welder& welder, const float (&v)[9]) {
    for (int i = 0; i < 3; ++i) {
        if (!coordinates_ok(v + 3 * i)) return Err{error_of(ImportErrorKind::InvalidMesh)};
        welder.add(v + 3 * i);
    }
    return {};
}

std::uint32_t read_u32(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool is_binary(std::string_view content) {
    if (content.size() < 84) return false;
    const std::uint64_t n = read_u32(content.data() + 80);
    return content.size() == 84 + 50 * n;
}

Result<Mesh, ImportError> parse_binary(std::string_view content) {
    // The header is never looked at, so a header starting with "solid" cannot make the file ASCII.
    const std::uint32_t n = read_u32(content.data() + 80);
    if (n > kMaxTriangles) return Err{error_of(ImportErrorKind::TooLarge)};
    Mesh mesh;
    mesh.indices.reserve(std::size_t{3} * n);
    // Closed meshes share each corner between about six triangles.
    Welder welder(mesh, n / 2 + 4);
    const char* record = content.data() + 84;
    for (std::uint32_t i = 0; i < n; ++i, record += 50) {
        float v[9];
        std::memcpy(v, record + 12, sizeof v);  // the normal is ignored
        if (auto r = add_triangle(welder, v); !r) return Err{std::move(r).error()};
    }
    return mesh;
}

// ---- ASCII ------------------------------------------------------------------------------------

// The first white-space-separated word of a non-blank, trimmed line is "endsolid".
bool starts_with_endsolid(std::string_view trimmed) {
    constexpr std::string_view word = "endsolid";
    if (trimmed.substr(0, word.size()) != word) return false;
    const std::string_view rest = trimmed.substr(word.size());
    if (rest.empty()) return true;
    const std::string_view rest_trimmed = trim_unicode(rest);
    return rest_trimmed.empty() || rest_trimmed.data() != rest.data();
}

// The checks before the grammar: UTF-8, "solid " at the very start, exactly one closing line and
// nothing but blank lines after it.
bool ascii_envelope_ok(std::string_view content) {
    if (content.substr(0, 6) != "solid ") return false;
    if (!is_valid_utf8(content)) return false;
    std::size_t closing_lines = 0;
    bool last_is_closing = false;
    std::size_t pos = 0;
    while (pos <= content.size()) {
        std::size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::string_view trimmed = trim_unicode(line);
        if (!trimmed.empty()) {
            last_is_closing = starts_with_endsolid(trimmed);
            if (last_is_closing) ++closing_lines;
        }
        pos = end + 1;
    }
    return last_is_closing && closing_lines == 1;
}

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    std::string_view next() {
        while (pos_ < text_.size() && ascii_space(text_[pos_])) ++pos_;
        const std::size_t begin = pos_;
        while (pos_ < text_.size() && !ascii_space(text_[pos_])) ++pos_;
        return text_.substr(begin, pos_ - begin);
    }
    bool expect(std::string_view word) { return next() == word; }
    bool number(float& out) {
        const auto v = parse_float(next());
        if (!v) return false;
        out = *v;
        return true;
    }
    void skip_line() {
        const std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    }
    std::string_view rest() const { return text_.substr(pos_); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// One "facet normal … endfacet" block after its first word.
bool read_facet(Tokens& t, float (&v)[9]) {
    float normal[3];
    if (!t.expect("normal")) return false;
    for (float& c : normal) {
        if (!t.number(c)) return false;
    }
    if (!t.expect("outer") || !t.expect("loop")) return false;
    for (int i = 0; i < 3; ++i) {
        if (!t.expect("vertex")) return false;
        for (int k = 0; k < 3; ++k) {
            if (!t.number(v[3 * i + k])) return false;
        }
    }
    return t.expect("endloop") && t.expect("endfacet");
}

Result<Mesh, ImportError> parse_ascii(std::string_view content) {
    if (!ascii_envelope_ok(content)) return Err{error_of(ImportErrorKind::InvalidFormat)};
    Tokens t(content);
    t.skip_line();  // "solid" and the optional name
    Mesh mesh;
    // A facet takes at least 85 bytes of text: reserve for what the file can hold, within the budget.
    const std::size_t max_triangles = std::min<std::size_t>(kMaxTriangles, content.size() / 85 + 1);
    mesh.indices.reserve(3 * max_triangles);
    // Closed meshes share each corner between about six triangles.
    Welder welder(mesh, max_triangles);
    std::size_t triangles = 0;
    while (true) {
        const std::string_view word = t.next();
        if (word == "endsolid") {
            t.skip_line();
            if (!trim_unicode(t.rest()).empty()) return Err{error_of(ImportErrorKind::InvalidFormat)};
            return mesh;
        }
        if (triangles == kMaxTriangles) return Err{error_of(ImportErrorKind::TooLarge)};
        float v[9];
        if (word != "facet" || !read_facet(t, v)) return Err{error_of(ImportErrorKind::InvalidFormat)};
        ++triangles;
        if (auto r = add_triangle(welder, v); !r) return Err{std::move(r).error()};
    }
}

}  // namespace

Result<Mesh, ImportError> parse_stl(std::string_view content) {
    if (is_binary(content)) return parse_binary(content);
    return parse_ascii(content);
}

}  // namespace vx::stl_import
