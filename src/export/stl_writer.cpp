// Binary STL written straight from the mesh through one 8 KiB buffer into the atomic writer's temporary file.
#include <bit>
#include <cmath>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "export/export.hpp"

namespace vx::stl_export {
namespace {

static_assert(std::endian::native == std::endian::little, "binary STL is written by plain copies");

ExportError io_error(IoError io) { return ExportError{ExportErrorKind::Io, {}, std::move(io)}; }

class Writer {
public:
    explicit Writer(TemporaryFileWriter& file) : file_(file) {}

    Result<void, IoError> put(const void* data, std::size_t size) {
        if (used_ + size > sizeof buf_) {
            if (auto r = flush(); !r) return r;
        }
        std::memcpy(buf_ + used_, data, size);
        used_ += size;
        return {};
    }

    Result<void, IoError> flush() {
        if (auto r = file_.write(std::string_view(buf_, used_)); !r) return r;
        used_ = 0;
        return {};
    }

private:
    TemporaryFileWriter& file_;
    std::size_t used_ = 0;
    char buf_[8192];
};

Result<void, IoError> write_body(TemporaryFileWriter& file, const Mesh& mesh, const glm::mat4& matrix) {
    Writer w(file);
    const char header[80] = {};
    if (auto r = w.put(header, sizeof header); !r) return r;
    const auto count = static_cast<std::uint32_t>(mesh.indices.size() / 3);
    if (auto r = w.put(&count, 4); !r) return r;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        glm::vec3 p[3];
        for (int i = 0; i < 3; ++i) {
            p[i] = glm::vec3(matrix * glm::vec4(mesh.vertices[mesh.indices[t + i]], 1.0f));
        }
        const glm::vec3 cross = glm::cross(p[1] - p[0], p[2] - p[0]);
        // A triangle whose corners the frame's float arithmetic brought together has no direction:
        // its normal is written as zero, never as the NaN a division by its zero length gives.
        const float length = glm::length(cross);
        const glm::vec3 normal = length > 0 && std::isfinite(length) ? cross / length : glm::vec3(0.0f);
        char record[50];
        std::memcpy(record, &normal, 12);
        std::memcpy(record + 12, p, 36);
        record[48] = record[49] = 0;
        if (auto r = w.put(record, sizeof record); !r) return r;
    }
    return w.flush();
}

}  // namespace

Result<Replaced, ExportError> write_stl(const std::filesystem::path& target, const Mesh& mesh, const Transform& transform,
                                    const AtomicWriteOptions& options) {
    const glm::mat4 matrix = transform.matrix();
    auto written = write_file_atomic(
        target, [&](TemporaryFileWriter& file) { return write_body(file, mesh, matrix); }, options);
    // Every failure of the writer carries its text (no file name, the clock, taken names, the system's).
    if (!written) return Err{io_error(std::move(written).error().io)};
    return std::move(written).value();
}

}  // namespace vx::stl_export
