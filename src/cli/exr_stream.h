#pragma once

#include <ImfIO.h>

#include <functional>

#include "cli/byte_sink.h"

namespace lumbox::cli {

// OpenEXR's way into a sink: it writes the pixels in order and, at the end,
// seeks back to fill in the table of line offsets, so the sink's descriptor
// must be seekable. A failed write or seek throws, with the reason in the sink.
class SinkStream : public Imf::OStream {
public:
    explicit SinkStream(ByteSink& sink) : Imf::OStream("output"), m_sink(sink) {}
    void write(const char c[], int n) override;
    uint64_t tellp() override;
    void seekp(uint64_t pos) override;

private:
    [[noreturn]] void Throw();
    ByteSink& m_sink;
};

// Runs encode, which writes an EXR file, into sink; where sink cannot be
// seeked in, into an unnamed scratch file first, then copied over in pieces,
// so memory stays bounded and a stop is seen between pieces. False with the
// reason in sink.
bool EncodeExrInto(ByteSink& sink, bool seekable, const std::function<bool(ByteSink&)>& encode);

}  // namespace lumbox::cli
