/*
 * Finds a function in a shared library by trying two paths built from the running program's own
 * folder.
 */
#include "cli/module_loader.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace lumbox::cli {

void* ModuleEntry(const char* file_name, const char* entry, std::string* why) {
    char self[PATH_MAX];
    // readlink adds no terminating null, so the string is built from the length it returns.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = n > 0 ? std::string(self, std::size_t(n)) : std::string();
    // Keeps the trailing slash: /opt/bin/prog becomes /opt/bin/.
    folder = folder.substr(0, folder.rfind('/') + 1);
    for (const std::string& path :
         {folder + file_name, folder + LUMBOX_MODULE_DIR_FROM_BIN + "/" + file_name}) {
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        void* function = module ? ::dlsym(module, entry) : nullptr;
        if (function) return function;
        // The reason for the modules folder, the last place tried, is the one kept.
        const char* error = ::dlerror();
        *why = error ? error : path + ": no entry " + entry;
    }
    return nullptr;
}

}  // namespace lumbox::cli
