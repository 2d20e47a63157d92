#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/output_format.h"
#include "cli/part_plan.h"
#include "render/picture_job.h"
#include "scene/builtin_scene.h"

namespace lumbox::cli {

// A whole-number option's range. The help text and the refusal are both made
// from it, so the bounds are written once.
struct CountBounds {
    const char* name;  // without the dashes
    int lo;
    int hi;
};

inline constexpr CountBounds kSideBounds{"size", 1, PictureJob::kMaxSize};  // each side, also after --scale
inline constexpr CountBounds kSamplesBounds{"samples", 1, PictureJob::kMaxSamples};
inline constexpr CountBounds kThreadsBounds{"threads", 1, 1024};
inline constexpr CountBounds kScaleBounds{"scale", 1, 16};
inline constexpr CountBounds kRepeatBounds{"repeat", 1, 100000};

// A camera option of three numbers X,Y,Z: which setting it sets, and what the
// help calls it. The help shows the built-in camera's value as the default.
struct PointOption {
    const char* name;  // without the dashes
    const char* help;
    Vector3 CameraSettings::*setting;
};

inline constexpr PointOption kEyeOption{"eye", "the camera's position", &CameraSettings::eye};
inline constexpr PointOption kLookAtOption{"look-at", "the point the camera looks at", &CameraSettings::lookAt};
inline constexpr PointOption kUpOption{
    "up", "the direction that is up in the picture; it need be neither unit nor at right angles to the view",
    &CameraSettings::up};

// The vertical field of view in degrees, strictly between above and below.
struct AngleBounds {
    const char* name;
    float above;
    float below;
};

inline constexpr AngleBounds kFovBounds{"fov", kFovAboveDegrees, kFovBelowDegrees};

// Which camera options the line gives: with --scene they override the file's
// camera (or its framing) one by one, which is only known once it is loaded.
struct CameraGiven {
    bool eye = false, lookAt = false, up = false, fov = false;
};

// base with the settings the line gives taken from given.
CameraSettings WithGiven(const CameraSettings& base, const CameraSettings& line, const CameraGiven& given);

// What the command line asks for. A field not given on the line keeps its default.
struct Options {
    std::string output = "lumbox.png";  // "-" is standard output; without -o, lumbox. and the format's extension
    Format format = Format::kPng;       // from --format, else from the output's extension
    PngCompression png_compression = PngCompression::kDefault;
    ExrCodec exr_codec;
    int width = kImageSize;             // the dialog's picture unless --size says otherwise
    int height = kImageSize;
    int samples = 1;
    int threads = 1;     // ParseOptions sets the default from the CPUs this process may use
    int scale = 1;       // each pixel becomes a scale x scale block
    int repeat = 1;      // pictures to render; the last one is written
    bool timing = false; // --repeat given: report median and fastest
    bool sha256 = false;
    bool quiet = false;  // no progress bar and no report line
    CameraSettings camera = kBuiltinCamera;  // checked by MakeCamera at the picture's size, for the room
    CameraGiven cameraGiven;
    std::string scene;             // --scene FILE; empty for the built-in room
    std::optional<Vector3> light;  // --light X,Y,Z, for a scene file
    std::optional<PartIndex> part; // --part K/N: an EXR part file of the picture
    std::optional<TileRect> crop;  // --crop: pixels of the picture before --scale
    bool skipExisting = false;     // a part or EXR crop already complete is not rendered again
    bool merge = false;            // --merge: the picture from the part files
    std::vector<std::string> parts;  // --merge's part files
};

enum class Action { kRender, kHelp, kVersion, kUsageError };

struct ParseResult {
    Action action = Action::kRender;
    Options options;
    std::string error;  // why the line was refused, for kUsageError only
};

// Reads the arguments after the program's name (arguments[0]), as bytes, so
// that a file name that is not valid UTF-8 reaches the file system unchanged. --help and
// --version win over everything else; an unknown option, a missing value, an
// option that takes a value given twice, a number out of range or not in plain
// decimal, a camera that MakeCamera refuses, an output name whose extension
// names no format we write (without --format) or another one than --format
// refuses the line (with --scene the camera is checked once the file gives
// its own; --light is refused without --scene), a --part or --crop outside the
// picture, or options --merge takes from its parts refuses the line. Positional
// arguments are the part files of --merge, refused without it. error is then
// lowercase, without a closing period.
ParseResult ParseOptions(const std::vector<std::string>& arguments);

// The CPUs this process may run on (its affinity mask), at least 1, at most
// the --threads bound.
int AvailableCpus();

// The usage text, ending in a newline.
std::string UsageText();

}  // namespace lumbox::cli
