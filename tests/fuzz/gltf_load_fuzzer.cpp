// The glTF loader on arbitrary bytes, read as a binary file when they start
// with its magic and as JSON otherwise: no crash, no unbounded memory, and a
// result within its contract (load_checks.h).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "load_checks.h"
#include "scene/load/gltf_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumbox;
    const bool binary = size >= 4 && std::memcmp(data, "glTF", 4) == 0;
    const std::string path = fuzz::kFuzzFolder + (binary ? "input.glb" : "input.gltf");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzz::CheckLoadResult(LoadGltfBytes(path, bytes, binary, fuzz::kFuzzOptions), path);
    return 0;
}
