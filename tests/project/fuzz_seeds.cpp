// Writes the seed corpus of fuzz_project into the folder given as the only argument.
#include <cstdio>
#include <filesystem>
#include <string>

#include "project/project.hpp"
#include "support.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fuzz_project_seeds <corpus folder>\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    namespace project = vx::project;
    int failures = 0;
    // A failed save is counted and the remaining seeds are still written; the count decides the
    // exit code at the end.
    auto save = [&](const char* name, const vx::Scene& scene) {
        if (!project::save(dir / name, scene)) ++failures;
    };
    save("empty.vxn", vx::Scene());
    save("cube.vxn", *vx::Scene::from_objects({vx::testing::object_of(1, "Куб 1", vx::Cube{})}));
    save("sample.vxn", vx::testing::sample_scene());

    // The bare mesh text is a seed too, since the fuzz target passes the same bytes straight to
    // the mesh reader, without an archive around them.
    std::string mesh;
    (void)project::serialize_mesh(*vx::testing::tetrahedron_mesh(), mesh);
    vx::testing::write_bytes(dir / "mesh.json", mesh);
    // Saving writes the document with named keys, so the array form of version, units and objects
    // has to be spelled out by hand. The mesh entry uses the array form as well: vertices, then
    // indices.
    vx::testing::write_bytes(dir / "array.vxn",
                             vx::testing::make_zip({{"project.json", R"([1,"mm",[{"color":[1,0,0,1],"id":7,)"
                                                                     R"("is_hole":false,"name":"m","primitive":)"
                                                                     R"({"Mesh":{"file":"meshes/7.json"}},)"
                                                                     R"("transform":[[0,0,0],[0,0,0,1],[1,1,1]]}]])"},
                                                    {"meshes/7.json", "[[[0,0,0],[10,0,0],[0,10,0],[0,0,10]],[0,2,1,0,1,3,0,3,2,1,2,3]]"}}));
    return failures == 0 ? 0 : 1;
}
