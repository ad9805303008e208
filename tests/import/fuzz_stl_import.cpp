// Arbitrary bytes through the whole import after reading: format detection, parsing, welding, checks.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "import/import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto r = vx::stl_import::import_bytes(bytes, "fuzz.stl");
    if (r) {
        const vx::MeshPtr* mesh = r->primitive.mesh();
        if (mesh == nullptr || !(*mesh)->is_valid() || r->name != "fuzz") std::abort();
    } else if (vx::stl_import::message(r.error()).empty()) {
        std::abort();
    }
    return 0;
}
