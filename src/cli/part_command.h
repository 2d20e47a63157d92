#pragma once

#include <chrono>
#include <string>

#include "cli/options.h"
#include "cli/part_file.h"
#include "scene/scene.h"

namespace lumbox::cli {

// Renders the --part or --crop that o asks for of scene and writes it: an EXR
// part file, or for --crop to PNG or PPM a picture of the crop. With
// --skip-existing a part file already complete with the same settings is left
// as it is. shown names the output in messages; version is the program's.
// Returns the exit status.
int RenderRegionAndWrite(const Options& o, const Scene& scene, const std::string& shown,
                         std::chrono::steady_clock::time_point start, const std::string& version);

// The part file settings of o's picture of scene, with region as its pixels.
PartSettings PartSettingsOf(const Options& o, const Scene& scene, const TileRect& region, const std::string& version);

// Joins o.parts into the whole picture and writes it in o.format, as one
// run with their settings would; refuses parts of different settings,
// overlapping or missing parts and files that are no whole part, naming the
// part, with nothing written. Returns the exit status.
int MergeAndWrite(const Options& o, const std::string& shown, std::chrono::steady_clock::time_point start,
                  const std::string& version);

}  // namespace lumbox::cli
