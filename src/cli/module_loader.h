#pragma once

#include <string>

namespace lumbox::cli {

// The function entry of lumbox-render's module file_name, loaded on first
// use and never unloaded. The module is looked for beside the program (a copy
// of both together), then in the modules folder by its path relative to the
// program's folder (LUMBOX_MODULE_DIR_FROM_BIN, the same in the build and
// once installed). nullptr, with the loader's reason in *why, when neither
// place has it.
void* ModuleEntry(const char* file_name, const char* entry, std::string* why);

}  // namespace lumbox::cli
