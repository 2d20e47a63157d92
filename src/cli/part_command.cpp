#include "cli/part_command.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "cli/command_ends.h"
#include "cli/image_fill.h"
#include "cli/part_render.h"
#include "cli/png_encoder.h"
#include "cli/render_timing.h"

namespace lumbox::cli {
namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

PictureSettings PictureOf(const Options& o) {
    return {o.width, o.height, o.samples, o.threads, o.scale, o.camera, o.scene.empty()};
}

TileRect RegionOf(const Options& o) {
    if (o.crop) return *o.crop;
    return PartPlan(o.width, o.height, o.part->count)[std::size_t(o.part->index)];
}

// Whether path already holds the part wanted, whole.
bool AlreadyComplete(const std::string& path, const PartSettings& wanted) {
    PartReader reader;
    std::string reason;
    if (!reader.Open(path, &reason)) return false;
    const PartSettings& s = reader.Settings();
    const bool same_part = s.part.has_value() == wanted.part.has_value() &&
                           (!s.part || (s.part->index == wanted.part->index && s.part->count == wanted.part->count));
    const bool same_rect = std::memcmp(&s.rect, &wanted.rect, sizeof s.rect) == 0;
    return same_part && same_rect && SettingsDifference(s, wanted).empty() && reader.ReadAll(&reason);
}

// "part 3 of 16, pixels 0,96,256,128" or "crop 10,10,20,20".
std::string RegionText(const Options& o, const TileRect& r) {
    if (o.part) {
        return "part " + std::to_string(o.part->index) + " of " + std::to_string(o.part->count) + ", pixels " +
               RectText(r);
    }
    return "crop " + RectText(r);
}

// Tiles into a part's pixels, at their place in its rectangle.
TileStore StoreInPart(PartPixels& pixels) {
    return [&pixels](const TileRect& r, const float* clamped, const float* unclamped) {
        const TileRect& region = pixels.rect;
        const std::size_t w = std::size_t(r.x1 - r.x0), row_bytes = w * 3 * sizeof(float);
        for (int y = r.y0; y < r.y1; ++y) {
            const std::size_t from = std::size_t(y - r.y0) * w * 3;
            const std::size_t to =
                (std::size_t(y - region.y0) * std::size_t(region.x1 - region.x0) + std::size_t(r.x0 - region.x0)) * 3;
            std::memcpy(pixels.clamped.data() + to, clamped + from, row_bytes);
            std::memcpy(pixels.unclamped.data() + to, unclamped + from, row_bytes);
        }
    };
}

// Tiles into the picture of a crop: the clamped means, as its bytes.
TileStore StoreInCrop(const ImageFiller& filler, const TileRect& region) {
    return [&filler, region](const TileRect& r, const float* clamped, const float*) {
        const int w = r.x1 - r.x0;
        for (int y = r.y0; y < r.y1; ++y)
            filler.Row(r.x0 - region.x0, y - region.y0, w, clamped + std::size_t(y - r.y0) * std::size_t(w) * 3);
    };
}

// The progress bar's work for the region alone.
ProgressWork RegionWork(const Options& o, const TileRect& r) {
    PictureSettings s = PictureOf(o);
    s.width = r.x1 - r.x0;
    s.height = r.y1 - r.y0;
    return PictureWork(s, o.format, o.repeat);
}

}  // namespace

PartSettings PartSettingsOf(const Options& o, const Scene& scene, const TileRect& region, const std::string& version) {
    PartSettings s;
    s.version = version;
    s.width = o.width;
    s.height = o.height;
    s.samples = o.samples;
    s.scale = o.scale;
    s.eye = o.camera.eye;
    s.lookAt = o.camera.lookAt;
    s.up = o.camera.up;
    s.fovDegrees = o.camera.fovDegrees;
    s.scene = o.scene.empty() ? std::string("room") : "sha256 " + SceneContentHash(scene);
    s.sceneFile = o.scene;
    s.light = {scene.light.position.x, scene.light.position.y, scene.light.position.z};
    s.rect = region;
    s.part = o.part;
    return s;
}

int RenderRegionAndWrite(const Options& o, const Scene& scene, const std::string& shown, Clock::time_point start,
                         const std::string& version) {
    const TileRect region = RegionOf(o);
    const bool part_file = o.format == Format::kExr;
    const PartSettings settings = PartSettingsOf(o, scene, region, version);
    if (o.skipExisting && AlreadyComplete(o.output, settings)) {
        if (!o.quiet) std::printf("%s is already complete (%s); not rendered again\n", shown.c_str(), RegionText(o, region).c_str());
        return 0;
    }

    OutputFile file;
    if (const int status = OpenOutputOrEnd(file, o.output, shown)) return status;
    FILE* report = ReportStreamOf(file);
    const int width = region.x1 - region.x0, height = region.y1 - region.y0;
    PartPixels pixels;
    OutputImage image;
    const bool allocated = part_file ? pixels.Allocate(region) : image.Allocate(o.format, width * o.scale, height * o.scale);
    if (!allocated) return CannotWriteTo(shown, "not enough memory for the picture");

    const ImageFiller filler(image, o.scale);
    const TileStore store = part_file ? StoreInPart(pixels) : StoreInCrop(filler, region);

    const bool bar = !o.quiet && ::isatty(STDERR_FILENO) && !file.SameFileAs(STDERR_FILENO);
    ProgressBar progress(STDERR_FILENO, bar, RegionWork(o, region));
    const PictureSettings picture = PictureOf(o);
    double render_ms = 0;
    int threads_rendered = 0;
    for (int i = 0; i < o.repeat; ++i) {
        const Clock::time_point t0 = Clock::now();
        const bool done = RenderRegion(scene, picture, region, part_file, g_stop, progress, store, &threads_rendered);
        render_ms = MsSince(t0);
        if (!done) {
            progress.Clear();
            return StoppedWriting(file);
        }
    }
    std::string hash_label, hash;
    if (o.sha256 && !part_file) {
        PictureSettings crop = picture;
        crop.width = width, crop.height = height;
        crop.room = picture.room && width == o.width && height == o.height;
        hash = PictureSha256(crop, image, &hash_label);
    }

    std::optional<PngEncoder> png;
    if (o.format == Format::kPng) {
        png.emplace(image, o.png_compression);
        if (!png->Prepare(o.threads)) return CannotWriteTo(shown, "not enough memory for the picture");
    }
    ByteSink sink(file.Descriptor(), g_stop);
    const auto rows_written = [&progress, &image](int rows) { progress.Written(rows, image.height); };
    std::string reason;
    const bool written = file.Begin(&reason) &&
                         (part_file ? WritePartFile(settings, pixels, sink, file.Seekable(), o.threads)
                                    : WriteImage(image, sink, file.Seekable(), o.threads, rows_written,
                                                 png ? &*png : nullptr, {}, o.exr_codec)) &&
                         file.Commit(&reason);
    progress.Clear();
    if (!file.Committed() && g_stop) return StoppedWriting(file);
    if (!written) return CannotWriteTo(shown, sink.Failed() ? sink.Reason() : reason);
    if (!report || o.quiet) return 0;
    std::fprintf(report, "wrote %s (%s of %d x %d: %d x %d %s, %d sample%s, %d thread%s): render %s, total %s\n",
                 shown.c_str(), RegionText(o, region).c_str(), o.width, o.height, width * o.scale, height * o.scale,
                 part_file ? "EXR part" : FormatName(o.format), o.samples, o.samples == 1 ? "" : "s",
                 threads_rendered, threads_rendered == 1 ? "" : "s", FormatMs(render_ms).c_str(),
                 FormatMs(MsSince(start)).c_str());
    if (!hash.empty()) std::fprintf(report, "%s sha256 %s\n", hash_label.c_str(), hash.c_str());
    std::fflush(report);
    return std::ferror(report) ? kExitIo : 0;
}

}  // namespace lumbox::cli
