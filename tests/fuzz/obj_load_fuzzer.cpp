// The OBJ loader on arbitrary text: no crash, no unbounded memory, and a
// result within its contract (load_checks.h).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "load_checks.h"
#include "scene/load/obj_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumbox;
    const std::string path = fuzz::kFuzzFolder + "input.obj";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    fuzz::CheckLoadResult(LoadObjText(path, text, fuzz::kFuzzLimits), path);
    return 0;
}
