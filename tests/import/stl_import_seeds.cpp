// Writes a small seed corpus for fuzz_stl_import into the folder given as the only argument.
#include <cstdio>
#include <filesystem>

#include "stl_fixtures.hpp"

int main(int argc, char** argv) {
    // argv[0] counts as well, so one argument means argc == 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    using namespace vx::test;
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const Triangles cube = box({-5, -5, -5}, {5, 5, 5});
    // A corner of the unit cube wound outward: the first triangle's normal points to -z, away from
    // the apex at (0, 0, 1).
    const Triangles tetra = {
        Triangle{glm::vec3{0, 0, 0}, glm::vec3{0, 1, 0}, glm::vec3{1, 0, 0}},
        Triangle{glm::vec3{0, 0, 0}, glm::vec3{0, 0, 1}, glm::vec3{0, 1, 0}},
        Triangle{glm::vec3{0, 0, 0}, glm::vec3{1, 0, 0}, glm::vec3{0, 0, 1}},
        Triangle{glm::vec3{1, 0, 0}, glm::vec3{0, 1, 0}, glm::vec3{0, 0, 1}},
    };
    write_bytes(dir / "binary_cube", binary_stl(cube));
    write_bytes(dir / "binary_solid_header", binary_stl(cube, "solid cube"));
    write_bytes(dir / "binary_tetra", binary_stl(tetra));
    // A header and a zero count, 84 bytes in all: the shortest form that counts as binary.
    write_bytes(dir / "binary_empty", binary_stl({}));
    write_bytes(dir / "ascii_cube", ascii_stl(cube));
    write_bytes(dir / "ascii_cube_crlf", ascii_stl(cube, "c", "\r\n"));
    // The empty name leaves "solid " with its trailing space, which the ASCII form needs.
    write_bytes(dir / "ascii_tetra", ascii_stl(tetra, ""));
    // Well-formed but facing inward, so it gets as far as the mesh check.
    write_bytes(dir / "ascii_inward", ascii_stl(reversed(tetra)));
    return 0;
}
