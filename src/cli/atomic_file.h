#pragma once

#include <cstddef>
#include <string>

namespace lumbox::cli {

// Writes data to path so that path holds either its old contents or all of
// data, never a part: the bytes go to a temporary file in the same folder,
// which is flushed to disk and then renamed over path. A new file gets the
// usual permissions (0666 less the umask); an existing one keeps its mode.
// On failure returns false with the system's reason in *reason and leaves no
// temporary file behind.
bool WriteFileAtomically(const std::string& path, const char* data, std::size_t size,
                         std::string* reason);

}  // namespace lumbox::cli
