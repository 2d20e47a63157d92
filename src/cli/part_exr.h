#pragma once

#include <string>

#include "cli/part_file.h"

namespace lumbox::cli {

// The OpenEXR half of part files, under PartReader and WritePartFile. In
// lumbox-render it lives in the EXR module (exr_module.h), so that reading or
// writing a part is what loads OpenEXR; every other program links it in.

// An open part file: its descriptor and OpenEXR's reader of it.
struct PartExrFile;

// Opens path, reads its header into *settings and checks that it is a whole
// part file. nullptr with why in *reason (without the path) and the kind of
// fault in *fault, which is kNone on success.
PartExrFile* OpenPartExr(const std::string& path, PartSettings* settings, PartFault* fault, std::string* reason);

// Reads rows y0 .. y1 - 1 of the part within rect into rgb, as
// PartReader::ReadRows. False with why in *reason and the fault in *fault.
bool ReadPartExrRows(PartExrFile* file, const TileRect& rect, int y0, int y1, bool clamped, float* rgb,
                     PartFault* fault, std::string* reason);

// Closes a file OpenPartExr opened; nullptr is allowed.
void ClosePartExr(PartExrFile* file);

}  // namespace lumbox::cli
