#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/byte_sink.h"
#include "cli/part_plan.h"
#include "cli/picture_render.h"
#include "math/vector.h"
#include "render/picture_job.h"
#include "scene/camera.h"

namespace lumbox::cli {

// What made a part, as its file's header carries it: everything that decides
// its pixels, and where they lie in the picture.
struct PartSettings {
    std::string version;  // of the program that rendered it
    int width = 0;        // of the whole picture, before scale
    int height = 0;
    int samples = 1;
    int scale = 1;
    Vector3 eye, lookAt, up;
    float fovDegrees = 0;
    // "room", or for a scene file "sha256 " and SceneContentHash of the scene
    // it loaded: what decides the pixels, not the file's name or path.
    std::string scene;
    std::string sceneFile;  // the file's name as given, for messages only
    Vector3 light;          // the light's position
    TileRect rect;          // the part's pixels; the EXR data window
    std::optional<PartIndex> part;  // for --part; none for --crop

    // The picture settings these give, rendered on threads threads.
    PictureSettings Picture(int threads) const;
};

// Why a and b would not make one picture: the first setting in which they
// differ, as "--samples (4, not 1)", a's value first; "" when none does. The
// rectangle and the part index are not settings.
std::string SettingsDifference(const PartSettings& a, const PartSettings& b);

// A SHA-256, as hex, of what a loaded scene gives the pixels: its mesh
// (positions, normals, faces, materials), light, background and planes. The
// same file loaded anywhere gives the same hash.
std::string SceneContentHash(const Scene& scene);

// A part's pixels, rect's width * height of them, top row first, r, g, b
// each: the means of the clamped samples, which the byte rule reads, and the
// unclamped radiance.
struct PartPixels {
    TileRect rect{};
    std::vector<float> clamped;
    std::vector<float> unclamped;

    // False when the memory is not there.
    bool Allocate(const TileRect& r);
};

// Writes a part file into sink: an OpenEXR file with the whole picture as its
// display window and the part as its data window, the unclamped radiance as
// R, G, B and the clamped means as clamped.R, clamped.G, clamped.B, all as
// 32-bit floats with lossless ZIP compression, and the settings as
// attributes. False with the reason in sink.
bool WritePartFile(const PartSettings& settings, const PartPixels& pixels, ByteSink& sink, bool seekable,
                   int threads);

// Why a part file cannot be read: the system refused it (kIo), or its
// contents are not a whole part file (kContent: not OpenEXR, not a part,
// truncated, damaged).
enum class PartFault { kNone, kIo, kContent };

struct PartExrFile;  // part_exr.h

// A part file opened for reading; its header read and checked on Open.
class PartReader {
public:
    PartReader() = default;
    ~PartReader();
    PartReader(const PartReader&) = delete;
    PartReader& operator=(const PartReader&) = delete;

    // Opens path and reads its settings; false with why in *reason (without
    // the path), the kind of fault in Fault().
    bool Open(const std::string& path, std::string* reason);
    const PartSettings& Settings() const { return m_settings; }
    PartFault Fault() const { return m_fault; }

    // Reads rows y0 .. y1 - 1 of the part (picture rows within its rect) into
    // rgb, (rect width) * (y1 - y0) * 3 floats: the clamped means, or the
    // unclamped radiance. False with why in *reason.
    bool ReadRows(int y0, int y1, bool clamped, float* rgb, std::string* reason);

    // Reads every pixel once, discarding them: whether the file is whole.
    bool ReadAll(std::string* reason);

private:
    PartExrFile* m_file = nullptr;
    PartSettings m_settings;
    PartFault m_fault = PartFault::kNone;
};

}  // namespace lumbox::cli
