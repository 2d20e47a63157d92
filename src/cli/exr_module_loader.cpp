// lumbox-render's WriteExr: OpenEXR's writer from a module loaded on first use.

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/exr_encoding.h"
#include "cli/exr_module.h"

namespace lumbox::cli {
namespace {

// Where the module may lie: beside the program (a copy of the two files
// together), then by LUMBOX_EXR_MODULE, relative to the program's folder (the
// build and the installed layout); the folder followed through links, as the
// kernel names it.
std::vector<std::string> ModulePaths() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    folder = folder.substr(0, folder.rfind('/') + 1);
    const std::string relative = LUMBOX_EXR_MODULE;
    return {folder + relative.substr(relative.rfind('/') + 1), folder + relative};
}

}  // namespace

bool WriteExr(const OutputImage& image, ByteSink& sink, bool seekable, int threads, const RowsWritten& rows_written) {
    static LumboxWriteExrFn write = nullptr;
    if (!write) {
        std::string why;
        for (const std::string& path : ModulePaths()) {
            // Never closed: OpenEXR's threads and statics live until the process ends.
            void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module) write = reinterpret_cast<LumboxWriteExrFn>(::dlsym(module, kLumboxWriteExrName));
            if (write) break;
            // The reason for the installed place, the last one tried, is the one shown.
            const char* error = ::dlerror();
            why = error ? error : path + ": no entry " + kLumboxWriteExrName;
        }
        if (!write) {
            sink.Fail("EXR encoder: cannot load its module: " + why);
            return false;
        }
    }
    return write(&image, &sink, seekable, threads, &rows_written);
}

}  // namespace lumbox::cli
