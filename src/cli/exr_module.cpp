#include "cli/exr_module.h"

#include "cli/exr_encoding.h"

extern "C" __attribute__((visibility("default"))) const lumbox::cli::ExrModuleEntries* lumbox_exr_module() {
    using namespace lumbox::cli;
    static constexpr ExrModuleEntries kEntries{WriteExr,    StartExrFile, StartExrThreads,    WritePartFile,
                                               OpenPartExr, ReadPartExrRows, ClosePartExr};
    return &kEntries;
}
