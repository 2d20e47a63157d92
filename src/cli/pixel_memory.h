#pragma once

#include <cstddef>

namespace lumbox::cli {

// Memory for a picture's pixels straight from the system, untouched, in huge
// pages where the system gives them: a fresh picture of hundreds of megabytes
// otherwise costs more in page faults, taken by every render thread at once,
// than its render. nullptr when the memory is not there.
void* MapPixels(std::size_t bytes);
// Returns memory from MapPixels; nullptr is ignored.
void UnmapPixels(void* pixels);

}  // namespace lumbox::cli
