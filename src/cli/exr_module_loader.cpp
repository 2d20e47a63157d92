// lumbox-render's WriteExr: OpenEXR's writer from a module loaded on first
// use, found beside the program by the same relative path as installed.

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

#include "cli/exr_encoding.h"
#include "cli/exr_module.h"

namespace lumbox::cli {
namespace {

// The module's path: LUMBOX_EXR_MODULE, relative to the folder the program
// itself lies in (followed through links, as the kernel names it).
std::string ModulePath() {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    folder = folder.substr(0, folder.rfind('/') + 1);
    return folder + LUMBOX_EXR_MODULE;
}

}  // namespace

bool WriteExr(const OutputImage& image, ByteSink& sink, bool seekable, int threads, const RowsWritten& rows_written) {
    static LumboxWriteExrFn write = nullptr;
    if (!write) {
        const std::string path = ModulePath();
        // Never closed: OpenEXR's threads and statics live until the process ends.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module) write = reinterpret_cast<LumboxWriteExrFn>(::dlsym(module, kLumboxWriteExrName));
        if (!write) {
            const char* why = ::dlerror();
            sink.Fail("EXR encoder: cannot load " + path + ": " + (why ? why : "no entry"));
            return false;
        }
    }
    return write(&image, &sink, seekable, threads, &rows_written);
}

}  // namespace lumbox::cli
