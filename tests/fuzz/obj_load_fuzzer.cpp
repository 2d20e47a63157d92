// The OBJ loader on arbitrary text: no crash, no unbounded memory, a result
// within its contract (load_checks.h), and the plain parser's result the
// same as tinyobjloader's, bit for bit, or the same error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_checks.h"
#include "load_checks.h"
#include "scene/load/obj_loader.h"

namespace {

template <class T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lumbox;
    const std::string path = fuzz::kFuzzFolder + "input.obj";
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const LoadResult plain = LoadObjText(path, text, fuzz::kFuzzOptions);
    fuzz::CheckLoadResult(plain, path);
    LoadOptions general = fuzz::kFuzzOptions;
    general.plainParser = false;
    const LoadResult tiny = LoadObjText(path, text, general);
    fuzz::Require(plain.Ok() == tiny.Ok(), "the parsers disagree on whether the text loads");
    if (!plain.Ok()) {
        fuzz::Require(plain.error.message == tiny.error.message, "the parsers give different errors");
        return 0;
    }
    const Mesh& a = plain.scene->mesh;
    const Mesh& b = tiny.scene->mesh;
    fuzz::Require(SameBytes(a.positions, b.positions) && SameBytes(a.normals, b.normals) &&
                      SameBytes(a.faces, b.faces) && SameBytes(a.materials, b.materials) &&
                      plain.scene->warnings == tiny.scene->warnings,
                  "the parsers give different scenes");
    return 0;
}
