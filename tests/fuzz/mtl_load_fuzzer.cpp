// The MTL side of the OBJ loader: arbitrary bytes as the MTL file a fixed
// OBJ file names, with two materials in use. No crash, no unbounded memory,
// and a result within its contract (load_checks.h): whatever the MTL file
// holds, the triangles load, with finite materials.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_checks.h"
#include "load_checks.h"
#include "scene/load/obj_loader.h"

namespace {

// A folder of the run's own in the working folder (the build's, under
// ctest); the MTL file goes after each input, the folder at exit where
// libFuzzer exits normally.
char g_folder[] = "mtl-load-fuzz-XXXXXX";

const char* Folder() {
    static const bool made = [] {
        if (!::mkdtemp(g_folder)) std::abort();
        std::atexit([] { ::rmdir(g_folder); });
        return true;
    }();
    (void)made;
    return g_folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumbox;
    const std::string mtl = std::string(Folder()) + "/m.mtl";
    std::FILE* f = std::fopen(mtl.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
    const std::string path = std::string(Folder()) + "/scene.obj";
    const std::string obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\nusemtl b\nf 3 2 1\n";
    const LoadResult result = LoadObjText(path, obj, fuzz::kFuzzOptions);
    std::remove(mtl.c_str());
    fuzz::CheckLoadResult(result, path);
    fuzz::Require(result.Ok() && result.scene->mesh.faces.size() == 2, "an MTL file stopped the triangles");
    return 0;
}
