#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "scene/load/load_result.h"

namespace lumbox {

// A whole file read once into memory, or why it could not be: missing, no
// permission, a folder, larger than the limit, or a regular file whose size
// changed while it was read. FIFOs and devices are read up to the limit.
// Every error is an I/O error naming the path. Files a scene names (MTL
// files, glTF buffers) are read with regularOnly: a FIFO or device there
// could hang the load or never end.
struct FileBytes {
    std::optional<std::string> bytes;
    LoadError error{LoadErrorKind::kIo, {}};
};

FileBytes ReadFileBytes(const std::string& path, std::size_t maxBytes, bool regularOnly = false);

}  // namespace lumbox
