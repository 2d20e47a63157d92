// lumbox-render's WriteExr: OpenEXR's writer from its module.

#include <string>

#include "cli/exr_encoding.h"
#include "cli/exr_module.h"
#include "cli/module_loader.h"

namespace lumbox::cli {

bool WriteExr(const OutputImage& image, ByteSink& sink, bool seekable, int threads, const RowsWritten& rows_written,
              const RowsAwaited& rows_awaited) {
    static LumboxWriteExrFn write = nullptr;
    if (!write) {
        std::string why;
        write = reinterpret_cast<LumboxWriteExrFn>(ModuleEntry("lumbox-render-exr.so", kLumboxWriteExrName, &why));
        if (!write) {
            sink.Fail("EXR encoder: cannot load its module: " + why);
            return false;
        }
    }
    return write(&image, &sink, seekable, threads, &rows_written, &rows_awaited);
}

}  // namespace lumbox::cli
