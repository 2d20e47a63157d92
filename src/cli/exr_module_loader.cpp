// lumbox-render's OpenEXR functions: each a call into the EXR module, loaded
// on the first of them.

#include <string>

#include "cli/exr_encoding.h"
#include "cli/exr_module.h"
#include "cli/module_loader.h"
#include "cli/part_exr.h"

namespace lumbox::cli {
namespace {

// The module's table, or nullptr with the loader's reason in *why.
const ExrModuleEntries* Module(std::string* why) {
    static const ExrModuleEntries* entries = nullptr;
    static std::string failure;
    if (!entries && failure.empty()) {
        const auto entry = reinterpret_cast<LumboxExrModuleFn>(
            ModuleEntry("lumbox-render-exr.so", kLumboxExrModuleName, &failure));
        if (entry) entries = entry();
        if (!entries && failure.empty()) failure = "no entries";
    }
    if (!entries) *why = "cannot load its module: " + failure;
    return entries;
}

}  // namespace

bool WriteExr(const OutputImage& image, ByteSink& sink, bool seekable, int threads, const ExrCodec& codec,
              const RowsWritten& rows_written) {
    std::string why;
    const ExrModuleEntries* module = Module(&why);
    if (!module) {
        sink.Fail("EXR encoder: " + why);
        return false;
    }
    return module->write_exr(image, sink, seekable, threads, codec, rows_written);
}

std::unique_ptr<ExrChunkEncoder> StartExrFile(const OutputImage& image, const ExrCodec& codec, int workers,
                                              ByteSink& sink) {
    std::string why;
    const ExrModuleEntries* module = Module(&why);
    if (!module) {
        sink.Fail("EXR encoder: " + why);
        return nullptr;
    }
    return module->start_exr_file(image, codec, workers, sink);
}

// Without the module there are no threads to start; what needs them fails.
void StartExrThreads(int threads) {
    std::string why;
    if (const ExrModuleEntries* module = Module(&why)) module->start_exr_threads(threads);
}

bool WritePartFile(const PartSettings& settings, const PartPixels& pixels, ByteSink& sink, bool seekable,
                   int threads) {
    std::string why;
    const ExrModuleEntries* module = Module(&why);
    if (!module) {
        sink.Fail("EXR encoder: " + why);
        return false;
    }
    return module->write_part_file(settings, pixels, sink, seekable, threads);
}

PartExrFile* OpenPartExr(const std::string& path, PartSettings* settings, PartFault* fault, std::string* reason) {
    const ExrModuleEntries* module = Module(reason);
    if (!module) {
        *reason = "EXR reader: " + *reason;
        *fault = PartFault::kIo;
        return nullptr;
    }
    return module->open_part(path, settings, fault, reason);
}

// Only called with a file that open_part gave, so the module is loaded.
bool ReadPartExrRows(PartExrFile* file, const TileRect& rect, int y0, int y1, bool clamped, float* rgb,
                     PartFault* fault, std::string* reason) {
    std::string why;
    return Module(&why)->read_part_rows(file, rect, y0, y1, clamped, rgb, fault, reason);
}

void ClosePartExr(PartExrFile* file) {
    if (!file) return;
    std::string why;
    Module(&why)->close_part(file);
}

}  // namespace lumbox::cli
