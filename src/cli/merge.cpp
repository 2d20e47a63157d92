/*
 * Joins part files into one picture in two passes over them. The first opens each part, takes its
 * settings and rectangle, and refuses the set unless the rectangles cover the picture with neither
 * overlap nor gap. The second starts once the output is open and the memory is allocated: it opens
 * each part again and copies its pixels band by band into one OutputImage, which is then encoded
 * and committed. CheckParts and ReadPart return 0 to go on or an exit status whose reason is
 * already printed, so the caller only passes it on.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "cli/command_ends.h"
#include "cli/exr_encoding.h"
#include "cli/image_fill.h"
#include "cli/part_command.h"
#include "cli/part_cover.h"
#include "cli/png_encoder.h"
#include "cli/render_timing.h"

namespace lumbox::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Rows read from a part at a time: enough of OpenEXR's blocks of 16 ZIP rows
// to keep threads decompressing, and memory the output picture and one band.
int BandRows(int threads) { return std::max(PictureJob::kTileSize, 16 * threads); }

// A refusal of the parts: one line, exit 2, nothing written.
int Refuse(const std::string& message) {
    std::fprintf(stderr, "lumbox-render: %s\n", message.c_str());
    return kExitRefused;
}

// A part that cannot be read: exit 1 when the system refused it, else 2.
int Unreadable(const std::string& path, const PartReader& reader, const std::string& reason) {
    if (reader.Fault() == PartFault::kIo) {
        std::fprintf(stderr, "lumbox-render: cannot read %s: %s\n", path.c_str(), reason.c_str());
        return kExitIo;
    }
    return Refuse(path + " " + reason);
}

// The first few of many things, "a, b, c and 5 more".
std::string Listed(const std::vector<std::string>& items) {
    constexpr std::size_t kShown = 8;
    std::string text;
    // Ten items give eight of them and " and 2 more"; exactly eight give no tail.
    for (std::size_t i = 0; i < items.size() && i < kShown; ++i) text += (i ? ", " : "") + items[i];
    if (items.size() > kShown) text += " and " + std::to_string(items.size() - kShown) + " more";
    return text;
}

// What is missing: the part numbers when every part is one of --part K/N
// with the same N, else the rectangles of pixels.
std::string MissingText(const std::vector<PartSettings>& parts, const std::vector<TileRect>& gaps) {
    // parts must not be empty here; MergeRefusal turns away --merge without files. One part
    // without an index, or with another N, is enough to switch the message to rectangles.
    const std::optional<PartIndex>& first = parts.front().part;
    const bool numbered = std::all_of(parts.begin(), parts.end(), [&](const PartSettings& s) {
        return s.part && first && s.part->count == first->count;
    });
    if (numbered) {
        // Indexes count from 0: with parts 0 and 3 of 4 given, 1 and 2 are listed as missing.
        std::set<int> given;
        for (const PartSettings& s : parts) given.insert(s.part->index);
        std::vector<std::string> missing;
        for (int k = 0; k < first->count; ++k)
            if (!given.count(k)) missing.push_back(std::to_string(k));
        const std::string n = std::to_string(first->count);
        if (missing.size() == 1)
            return "missing: part " + missing.front() + " of " + n + " (render it with --part " + missing.front() + "/" +
                   n + ")";
        return "missing: parts " + Listed(missing) + " of " + n + " (render each with --part K/" + n + ")";
    }
    std::vector<std::string> rects;
    for (const TileRect& g : gaps) rects.push_back(RectText(g));
    return "missing: no part covers pixels " + Listed(rects) + " (X0,Y0,X1,Y1, as --crop takes them)";
}

// Reads every part's header and checks that they make one picture; 0, or
// the exit status with the refusal printed.
int CheckParts(const Options& o, const std::string& version, std::vector<PartSettings>& parts) {
    for (const std::string& path : o.parts) {
        PartReader reader;
        std::string reason;
        if (!reader.Open(path, &reason)) return Unreadable(path, reader, reason);
        const PartSettings& s = reader.Settings();
        // Compared before the settings, so that a part from another version is reported as that
        // and not as a difference in settings.
        if (s.version != version) {
            return Refuse(path + " was rendered by lumbox-render " + s.version + ", and this is " + version +
                          "; merge it with the program that rendered it");
        }
        if (!parts.empty()) {
            if (std::string why = SettingsDifference(s, parts.front()); !why.empty())
                return Refuse(path + " was rendered with other settings than " + o.parts.front() + ": " + why);
        }
        // Kept in the order of o.parts, so one index serves parts, rects and o.parts alike in the
        // messages below and in ReadPart.
        parts.push_back(s);
    }
    std::vector<TileRect> rects;
    for (const PartSettings& s : parts) rects.push_back(s.rect);
    const Cover cover = CoverOf(rects, parts.front().width, parts.front().height);
    if (cover.Overlaps()) {
        const std::size_t a = std::size_t(cover.first), b = std::size_t(cover.second);
        // Only the same path, as typed, counts as given twice. A copy of the file, or the same
        // file spelled another way, is reported as an overlap.
        if (std::memcmp(&rects[a], &rects[b], sizeof rects[a]) == 0 && o.parts[a] == o.parts[b])
            return Refuse(o.parts[b] + " is given twice");
        return Refuse(o.parts[b] + " overlaps " + o.parts[a] + ": both hold pixels " + RectText(cover.overlap));
    }
    if (!cover.gaps.empty()) return Refuse(MissingText(parts, cover.gaps));
    return 0;
}

// Reads part i into image, band by band; 0, or the exit status with the reason printed.
int ReadPart(const Options& o, std::size_t i, const PartSettings& checked, const ImageFiller& filler,
             std::vector<float>& band, int band_rows) {
    const std::string& path = o.parts[i];
    PartReader reader;
    std::string reason;
    if (!reader.Open(path, &reason)) return Unreadable(path, reader, reason);
    const PartSettings& s = reader.Settings();
    // The file is opened a second time here, so it is compared with what CheckParts saw. The cover
    // was worked out from that rectangle; another one could leave pixels unfilled or reach outside
    // the image.
    if (!SettingsDifference(s, checked).empty() || std::memcmp(&s.rect, &checked.rect, sizeof s.rect) != 0)
        return Refuse(path + " changed while it was merged");
    const int width = s.rect.x1 - s.rect.x0;
    // Rows 0 to 100 in bands of 64 are read as 0 to 64 and 64 to 100. A stop ends the loop early
    // and still returns 0, so the caller must look at g_stop before it takes the part as read.
    for (int y = s.rect.y0; y < s.rect.y1 && !g_stop; y += band_rows) {
        const int y1 = std::min(y + band_rows, s.rect.y1);
        // The rows lie packed at the part's own width, not the picture's, which is why the offset
        // below uses width.
        if (!reader.ReadRows(y, y1, filler.TakesClamped(), band.data(), &reason)) return Unreadable(path, reader, reason);
        for (int row = y; row < y1; ++row)
            filler.Row(s.rect.x0, row, width, band.data() + std::size_t(row - y) * std::size_t(width) * 3);
    }
    return 0;
}

}  // namespace

// Checks the parts before it opens the output, so a refused set never gets as far as the output
// file.
int MergeAndWrite(const Options& o, const std::string& shown, Clock::time_point start, const std::string& version) {
    std::vector<PartSettings> parts;
    if (const int status = CheckParts(o, version, parts)) return status;
    const PartSettings& first = parts.front();

    OutputFile file;
    if (const int status = OpenOutputOrEnd(file, o.output, shown)) return status;
    FILE* report = ReportStreamOf(file);
    OutputImage image;
    std::vector<float> band;
    // Eight threads ask for at least 128 rows; a picture of 100 rows cuts that to 100. At the
    // picture's full width, the band then holds the rows of any part that lies within the picture.
    const int band_rows = std::min(BandRows(o.threads), first.height);
    // The vector reports missing memory by throwing and the image by returning false; both end in
    // the same message.
    try {
        band.resize(std::size_t(first.width) * std::size_t(band_rows) * 3);
    } catch (const std::bad_alloc&) {
        return CannotWriteTo(shown, "not enough memory for the picture");
    }
    if (!image.Allocate(o.format, first.width * first.scale, first.height * first.scale))
        return CannotWriteTo(shown, "not enough memory for the picture");
    // Made after Allocate, because the filler keeps pointers to the image's first row; allocating
    // again would leave them dangling.
    const ImageFiller filler(image, first.scale);
    StartExrThreads(o.threads);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (const int status = ReadPart(o, i, parts[i], filler, band, band_rows)) {
            file.Abort();
            return status;
        }
        // Keeps a half-filled image from being hashed and written, since a stopped ReadPart also
        // returns 0.
        if (g_stop) return StoppedWriting(file);
    }

    std::string hash_label;
    const PictureSettings picture = first.Picture(o.threads);
    const std::string hash = o.sha256 ? PictureSha256(picture, image, &hash_label) : std::string();
    // Made here and handed to WriteImage, which would otherwise make an encoder of its own without
    // o.png_compression.
    std::optional<PngEncoder> png;
    if (o.format == Format::kPng) {
        png.emplace(image, o.png_compression);
        if (!png->Prepare(o.threads)) return CannotWriteTo(shown, "not enough memory for the picture");
    }
    ByteSink sink(file.Descriptor(), g_stop);
    std::string reason;
    // The chain ends at the first failure, so Commit is reached only after the whole picture has
    // been encoded. Begin and Commit explain themselves in reason, the encoder in sink.
    const bool written = file.Begin(&reason) &&
                         WriteImage(image, sink, file.Seekable(), o.threads, {}, png ? &*png : nullptr, {},
                                    o.exr_codec) &&
                         file.Commit(&reason);
    if (!file.Committed() && g_stop) return StoppedWriting(file);
    if (!written) return CannotWriteTo(shown, sink.Failed() ? sink.Reason() : reason);
    if (!report) return 0;
    if (!o.quiet) {
        std::fprintf(report, "wrote %s (%d x %d %s, %d sample%s) from %zu part%s: total %s\n", shown.c_str(),
                     image.width, image.height, FormatName(o.format), first.samples, first.samples == 1 ? "" : "s",
                     parts.size(), parts.size() == 1 ? "" : "s", FormatMs(std::chrono::duration<double, std::milli>(Clock::now() - start).count()).c_str());
    }
    if (o.sha256) std::fprintf(report, "%s sha256 %s\n", hash_label.c_str(), hash.c_str());
    // Flushed before ferror is asked, so that a write failing only when the buffer is emptied
    // still shows in the exit status.
    std::fflush(report);
    return std::ferror(report) ? kExitIo : 0;
}

}  // namespace lumbox::cli
