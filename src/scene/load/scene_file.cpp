#include "scene/load/scene_file.h"

#include <cctype>
#include <new>

#include "scene/load/file_bytes.h"
#include "scene/load/gltf_loader.h"
#include "scene/load/obj_loader.h"

namespace lumbox {
namespace {

std::string LowerExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

enum class Format { kObj, kGltf, kGlb };

Format Sniff(const std::string& bytes) {
    if (bytes.compare(0, 4, "glTF") == 0) return Format::kGlb;
    for (const char c : bytes) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        return c == '{' ? Format::kGltf : Format::kObj;
    }
    return Format::kObj;
}


LoadResult LoadBytes(const std::string& path, const std::string& bytes, const LoadOptions& options) {
    const std::string ext = LowerExtension(path);
    const Format format = ext == "obj" ? Format::kObj : ext == "gltf" ? Format::kGltf : ext == "glb" ? Format::kGlb
                                                                                                   : Sniff(bytes);
    switch (format) {
        case Format::kGltf: return LoadGltfBytes(path, bytes, false, options);
        case Format::kGlb: return LoadGltfBytes(path, bytes, true, options);
        case Format::kObj: break;
    }
    return LoadObjText(path, bytes, options);
}

}  // namespace

LoadResult LoadSceneFile(const std::string& path, const LoadOptions& options) {
    // Memory is the one thing a file within the limits can still run out of:
    // an error of the machine, not of the file.
    try {
        FileBytes file = ReadFileBytes(path, options.maxFileBytes);
        if (!file.bytes) {
            LoadResult result;
            result.error = file.error;
            return result;
        }
        return LoadBytes(path, *file.bytes, options);
    } catch (const std::bad_alloc&) {
        LoadResult result;
        result.error = {LoadErrorKind::kIo, path + ": not enough memory to load it"};
        return result;
    }
}

}  // namespace lumbox
