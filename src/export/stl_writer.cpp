// Binary STL written straight from the mesh through one 8 KiB buffer into an exclusive temporary file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>

#include "export/export.hpp"

namespace vx::stl_export {
namespace {

static_assert(std::endian::native == std::endian::little, "binary STL is written by plain copies");

ExportError io_error(IoError io) { return ExportError{ExportErrorKind::Io, {}, std::move(io)}; }


std::optional<std::uint64_t> system_clock_ns() {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    if (ns < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ns);
}

class Writer {
public:
    explicit Writer(int fd) : fd_(fd) {}

    Result<void, IoError> put(const void* data, std::size_t size) {
        if (used_ + size > sizeof buf_) {
            if (auto r = flush(); !r) return r;
        }
        std::memcpy(buf_ + used_, data, size);
        used_ += size;
        return {};
    }

    Result<void, IoError> flush() {
        std::size_t done = 0;
        while (done < used_) {
            const ssize_t n = ::write(fd_, buf_ + done, used_ - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Err{IoError::from_errno(errno)};
            }
            done += static_cast<std::size_t>(n);
        }
        used_ = 0;
        return {};
    }

private:
    int fd_;
    std::size_t used_ = 0;
    char buf_[8192];
};

Result<void, IoError> write_body(int fd, const Mesh& mesh, const glm::mat4& matrix) {
    Writer w(fd);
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
        const glm::vec3 normal = cross / glm::length(cross);
        char record[50];
        std::memcpy(record, &normal, 12);
        std::memcpy(record + 12, p, 36);
        record[48] = record[49] = 0;
        if (auto r = w.put(record, sizeof record); !r) return r;
    }
    return w.flush();
}

}  // namespace

Result<void, ExportError> write_stl(const std::filesystem::path& target, const Mesh& mesh, const Transform& transform,
                                    const AtomicWriteOptions& options) {
    const std::filesystem::path file = target.filename();
    if (file.empty() || file == "." || file == "..") {
        return Err{io_error(IoError{IoErrorKind::InvalidInput, "Имя файла не найдено"})};
    }
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    const auto ns = options.clock_ns ? options.clock_ns() : system_clock_ns();
    if (!ns) {
        return Err{io_error(IoError{IoErrorKind::Other, "Системные часы показывают время раньше 1970 года"})};
    }
    const std::uint64_t pid = options.process_id ? options.process_id() : static_cast<std::uint64_t>(::getpid());
    const std::string& name = file.native();

    int fd = -1;
    std::filesystem::path temp;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder / temporary_name(name, pid, *ns, attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) return Err{io_error(IoError::from_errno(errno))};
    }
    if (fd < 0) {
        return Err{io_error(IoError{IoErrorKind::AlreadyExists, "Не удалось создать временный файл"})};
    }

    auto fail = [&](IoError e) -> Result<void, ExportError> {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return Err{io_error(std::move(e))};
    };
    if (auto r = write_body(fd, mesh, transform.matrix()); !r) return fail(r.error());
    if (::fsync(fd) != 0) return fail(IoError::from_errno(errno));
    const int closing = fd;
    fd = -1;
    if (::close(closing) != 0) return fail(IoError::from_errno(errno));
    if (options.before_rename) {
        if (auto r = options.before_rename(temp); !r) return fail(r.error());
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(IoError::from_errno(errno));
    return {};
}

}  // namespace vx::stl_export
