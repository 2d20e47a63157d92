#include "cli/exr_encoding.h"

#include <libdeflate.h>
#include <openexr.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/exr_chunks.h"
#include "cli/exr_stream.h"
#include "cli/stop_signals.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "EXR's floats are packed as the machine holds them");

namespace lumbox::cli {
namespace {

constexpr const char* kNoMemory = "not enough memory to encode the picture";

exr_compression_t CompressionOf(ExrCodec::Method m) {
    switch (m) {
    case ExrCodec::Method::kNone: return EXR_COMPRESSION_NONE;
    case ExrCodec::Method::kRle: return EXR_COMPRESSION_RLE;
    case ExrCodec::Method::kZip: return EXR_COMPRESSION_ZIP;
    case ExrCodec::Method::kPiz: return EXR_COMPRESSION_PIZ;
    }
    return EXR_COMPRESSION_ZIP;
}

// OpenEXR's allocations made by malloc for certain, so that the buffers we
// hand its pipeline, and take from it, are all freed alike.
void* Allocate(size_t bytes) { return std::malloc(bytes); }
void Free(void* p) { std::free(p); }

// ZIP's pre-pass, which the format fixes: the bytes split into the even ones
// then the odd ones, each then replaced by its difference from the one before
// plus 128. OpenEXR's own ZIP deflates at zlib's one level on zlib; this pass
// by hand is what lets the deflate be libdeflate's, at the level asked.
void PredictForZip(const std::uint8_t* packed, std::size_t size, std::uint8_t* out) {
    std::uint8_t* even = out;
    std::uint8_t* odd = out + (size + 1) / 2;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        *even++ = packed[i];
        *odd++ = packed[i + 1];
    }
    if (size % 2) *even = packed[size - 1];
    std::uint8_t previous = size ? out[0] : 0;
    for (std::size_t i = 1; i < size; ++i) {
        const std::uint8_t value = out[i];
        out[i] = std::uint8_t(value - previous + 128);
        previous = value;
    }
}

// A compressed chunk waiting to be written.
struct Slot {
    void* data = nullptr;
    std::size_t capacity = 0;
    std::size_t bytes = 0;
    int chunk = -1;  // the chunk it holds, once compressed; under the encoder's mutex
};

// One thread's compression: OpenEXR's pipeline, its buffers made up front,
// and for ZIP the pre-pass's buffer and libdeflate's compressor.
struct Worker {
    exr_encode_pipeline_t encode{};
    exr_const_context_t context = nullptr;  // once the pipeline is made
    std::vector<std::uint8_t> predicted;
    libdeflate_compressor* deflater = nullptr;
    int level = 0;
    bool libdeflate = false;
    ~Worker() {
        // The pipeline's own free also takes the channel list it allocates
        // for more channels than it holds inline (a part file's six).
        if (context) exr_encoding_destroy(context, &encode);
        if (deflater) libdeflate_free_compressor(deflater);
    }
};

// ZIP's compression with our own deflate; a chunk that would not shrink is
// stored as it is, which readers know by its size.
exr_result_t DeflateChunk(exr_encode_pipeline_t* e) {
    Worker& w = *static_cast<Worker*>(e->encoding_user_data);
    const std::size_t size = e->packed_bytes;
    PredictForZip(static_cast<const std::uint8_t*>(e->packed_buffer), size, w.predicted.data());
    std::size_t out = 0;
    if (w.libdeflate) {
        out = libdeflate_zlib_compress(w.deflater, w.predicted.data(), size, e->compressed_buffer,
                                       e->compressed_alloc_size);
    } else {
        uLongf room = uLongf(e->compressed_alloc_size);
        if (compress2(static_cast<Bytef*>(e->compressed_buffer), &room, w.predicted.data(), uLong(size), w.level) ==
            Z_OK) {
            out = room;
        }
    }
    if (out == 0 || out >= size) {
        std::memcpy(e->compressed_buffer, e->packed_buffer, size);
        out = size;
    }
    e->compressed_bytes = out;
    return EXR_ERR_SUCCESS;
}

class ChunkEncoder final : public ExrChunkEncoder {
public:
    ChunkEncoder(const ExrLayers& layers, const ExrCodec& codec, ByteSink& sink)
        : m_layers(layers), m_codec(codec), m_sink(sink) {}
    ~ChunkEncoder() override {
        m_workers.clear();
        if (m_context) exr_finish(&m_context);
        for (Slot& s : m_slots) Free(s.data);
    }

    bool Start(int workers, const ExrAttributes& attributes);
    void EncodeReady(int rows_final, int worker) override;
    void RowsFinal(int rows) override { AdvanceRows(rows); }
    void EncodeRest(int worker) override;
    bool Write(const RowsWritten& rows_written) override;
    void Abort() override { End(); }

private:
    static void OnError(exr_const_context_t context, exr_result_t code, const char* message);
    static int64_t WriteAt(exr_const_context_t context, void* user, const void* buffer, uint64_t size,
                           uint64_t offset, exr_stream_error_func_ptr_t error);
    bool Check(exr_result_t result);
    void Fail(const std::string& reason);
    bool MakeWorker(Worker& w, std::size_t bound);
    std::size_t RowFloats() const { return std::size_t(m_layers.data.x1 - m_layers.data.x0) * 3; }
    // The rows of the data window, from its top, that a chunk needs final.
    int ChunkEnd(int chunk) const {
        return m_info[std::size_t(chunk)].start_y + m_info[std::size_t(chunk)].height - m_layers.data.y0;
    }
    bool Takeable(int chunk) const {
        return chunk < m_chunks && ChunkEnd(chunk) <= m_rows_final.load(std::memory_order_acquire) &&
               chunk < m_written.load(std::memory_order_acquire) + int(m_slots.size());
    }
    void AdvanceRows(int rows);
    void Encode(int chunk, int worker);
    void Pack(const exr_encode_pipeline_t& e, int chunk) const;
    void End();

    const ExrLayers m_layers;
    const ExrCodec m_codec;
    ByteSink& m_sink;
    off_t m_base = 0;
    exr_context_t m_context = nullptr;
    int m_chunks = 0;
    std::vector<exr_chunk_info_t> m_info;
    // Where each of the file's channels, in its order, is taken from: a
    // layer's first float of that channel.
    std::vector<const float*> m_channel_base;
    std::vector<std::unique_ptr<Worker>> m_workers;  // the last one the writer's
    std::vector<Slot> m_slots;
    std::atomic<int> m_rows_final{0};
    std::atomic<int> m_next{0};     // chunks below it are taken
    std::atomic<int> m_written{0};  // chunks below it are written, their slots free
    std::atomic<bool> m_ended{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_error;  // OpenEXR's account of a failure; under m_mutex
};

void ChunkEncoder::OnError(exr_const_context_t context, exr_result_t, const char* message) {
    void* user = nullptr;
    if (exr_get_user_data(context, &user) != EXR_ERR_SUCCESS || !user) return;
    auto* self = static_cast<ChunkEncoder*>(user);
    const std::lock_guard<std::mutex> lock(self->m_mutex);
    if (self->m_error.empty()) self->m_error = message;
}

int64_t ChunkEncoder::WriteAt(exr_const_context_t, void* user, const void* buffer, uint64_t size, uint64_t offset,
                              exr_stream_error_func_ptr_t) {
    auto* self = static_cast<ChunkEncoder*>(user);
    ByteSink& sink = self->m_sink;
    const char* data = static_cast<const char*>(buffer);
    for (uint64_t done = 0; done < size;) {
        if (sink.Failed()) return -1;
        if (sink.Cancel().load()) {
            sink.Fail("interrupted");
            return -1;
        }
        const ssize_t n = ::pwrite(sink.Descriptor(), data + done, std::size_t(size - done),
                                   self->m_base + off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            sink.Fail(std::strerror(errno));
            return -1;
        }
        done += uint64_t(n);
    }
    return int64_t(size);
}

bool ChunkEncoder::Check(exr_result_t result) {
    if (result == EXR_ERR_SUCCESS) return true;
    if (!m_sink.Failed()) {
        std::string message;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            message = m_error;
        }
        if (result == EXR_ERR_OUT_OF_MEMORY) message = kNoMemory;
        if (message.empty()) message = exr_get_default_error_message(result);
        m_sink.Fail(result == EXR_ERR_OUT_OF_MEMORY ? message : "EXR encoder: " + message);
    }
    return false;
}

bool ChunkEncoder::Start(int workers, const ExrAttributes& attributes) {
    m_base = ::lseek(m_sink.Descriptor(), 0, SEEK_CUR);
    if (m_base < 0) {
        m_sink.Fail(std::strerror(errno));
        return false;
    }
    exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
    init.error_handler_fn = &OnError;
    init.alloc_fn = &Allocate;
    init.free_fn = &Free;
    init.user_data = this;
    init.write_fn = &WriteAt;
    int part = 0;
    if (!Check(exr_start_write(&m_context, "output", EXR_WRITE_FILE_DIRECTLY, &init)) ||
        !Check(exr_add_part(m_context, "", EXR_STORAGE_SCANLINE, &part)) ||
        !Check(exr_initialize_required_attr_simple(m_context, part, m_layers.width, m_layers.height,
                                                   CompressionOf(m_codec.method)))) {
        return false;
    }
    const TileRect& d = m_layers.data;
    const exr_attr_box2i_t data{{d.x0, d.y0}, {d.x1 - 1, d.y1 - 1}};
    if (!Check(exr_result_t(exr_set_data_window(m_context, part, &data)))) return false;
    for (int i = 0; i < m_layers.count; ++i) {
        for (const char* channel : {"R", "G", "B"}) {
            const std::string name = std::string(m_layers.layers[i].prefix) + channel;
            if (!Check(exr_result_t(exr_add_channel(m_context, part, name.c_str(), EXR_PIXEL_FLOAT,
                                                    EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1)))) {
                return false;
            }
        }
    }
    if (attributes && !Check(attributes(m_context, part))) return false;
    // The channels in the file's order (by name), each to its layer's floats.
    const exr_attr_chlist_t* channels = nullptr;
    if (!Check(exr_get_channels(m_context, part, &channels))) return false;
    for (int c = 0; c < channels->num_channels; ++c) {
        const std::string name(channels->entries[c].name.str, std::size_t(channels->entries[c].name.length));
        for (int i = 0; i < m_layers.count; ++i) {
            const std::string prefix = m_layers.layers[i].prefix;
            if (name.size() != prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0) continue;
            const char letter = name.back();
            m_channel_base.push_back(m_layers.layers[i].rgb + (letter == 'R' ? 0 : letter == 'G' ? 1 : 2));
        }
    }
    if (!Check(exr_write_header(m_context)) || !Check(exr_get_chunk_count(m_context, part, &m_chunks))) return false;
    m_info.resize(std::size_t(m_chunks));
    for (int c = 0; c < m_chunks; ++c) {
        int32_t lines = 1;
        if (!Check(exr_get_scanlines_per_chunk(m_context, part, &lines)) ||
            !Check(exr_write_scanline_chunk_info(m_context, part, d.y0 + c * lines, &m_info[std::size_t(c)]))) {
            return false;
        }
    }
    uint64_t packed = 0;
    if (!Check(exr_get_chunk_unpacked_size(m_context, part, &packed))) return false;
    // Room for any chunk compressed by any of the codecs, so that a slot and
    // a pipeline's buffer may trade places.
    std::size_t bound = std::size_t(packed) * 11 / 10 + 65536;
    if (libdeflate_compressor* probe = libdeflate_alloc_compressor(1)) {
        bound = std::max(bound, libdeflate_zlib_compress_bound(probe, std::size_t(packed)));
        libdeflate_free_compressor(probe);
    }
    bound = std::max<std::size_t>(bound, compressBound(uLong(packed)));
    // Enough slots that every worker has one to fill while the writer
    // writes; never more than there are chunks.
    m_slots.resize(std::size_t(std::min(m_chunks, 2 * workers + 2)));
    for (Slot& s : m_slots) {
        s.data = Allocate(bound);
        if (!s.data) {
            m_sink.Fail(kNoMemory);
            return false;
        }
        s.capacity = bound;
    }
    m_workers.reserve(std::size_t(workers) + 1);
    for (int i = 0; i <= workers; ++i) {
        m_workers.push_back(std::make_unique<Worker>());
        if (!MakeWorker(*m_workers.back(), bound)) return false;
    }
    return true;
}

bool ChunkEncoder::MakeWorker(Worker& w, std::size_t bound) {
    exr_encode_pipeline_t& e = w.encode;
    if (!Check(exr_encoding_initialize(m_context, 0, &m_info[0], &e))) return false;
    w.context = m_context;
    for (int i = 0; i < e.channel_count; ++i) {
        exr_coding_channel_info_t& ch = e.channels[i];
        ch.user_bytes_per_element = 4;
        ch.user_data_type = EXR_PIXEL_FLOAT;
        ch.user_pixel_stride = 3 * sizeof(float);
        ch.user_line_stride = int32_t(RowFloats() * sizeof(float));
        ch.encode_from_ptr = reinterpret_cast<const std::uint8_t*>(m_channel_base[std::size_t(i)]);
    }
    if (!Check(exr_encoding_choose_default_routines(m_context, 0, &e))) return false;
    e.encoding_user_data = &w;
    // We pack, compress and write ourselves: OpenEXR packs under its
    // context's lock, which would make the threads take turns.
    e.convert_and_pack_fn = nullptr;
    e.yield_until_ready_fn = nullptr;
    e.write_fn = nullptr;
    w.level = m_codec.level;
    w.libdeflate = m_codec.libdeflate;
    const bool zip = m_codec.method == ExrCodec::Method::kZip;
    if (zip) e.compress_fn = &DeflateChunk;
    e.packed_buffer = Allocate(bound);
    e.packed_alloc_size = bound;
    e.compressed_buffer = Allocate(bound);
    e.compressed_alloc_size = bound;
    bool made = e.packed_buffer && e.compressed_buffer;
    if (m_codec.method == ExrCodec::Method::kRle || m_codec.method == ExrCodec::Method::kPiz) {
        e.scratch_buffer_1 = Allocate(bound);
        e.scratch_alloc_size_1 = bound;
        made = made && e.scratch_buffer_1;
    }
    if (made && zip) {
        try {
            w.predicted.resize(bound);
        } catch (const std::bad_alloc&) {
            made = false;
        }
        if (w.libdeflate) {
            w.deflater = libdeflate_alloc_compressor(m_codec.level);
            made = made && w.deflater;
        }
    }
    if (!made) m_sink.Fail(kNoMemory);
    return made;
}

// The chunk's rows as the file holds them: line by line, each channel's
// floats in turn, in the file's order, from the layers' interleaved RGB.
void ChunkEncoder::Pack(const exr_encode_pipeline_t& e, int chunk) const {
    const exr_chunk_info_t& info = m_info[std::size_t(chunk)];
    auto* out = static_cast<float*>(e.packed_buffer);
    const std::size_t width = std::size_t(info.width);
    for (int y = info.start_y; y < info.start_y + info.height; ++y) {
        const std::size_t row = std::size_t(y - m_layers.data.y0) * RowFloats();
        for (const float* base : m_channel_base) {
            const float* in = base + row;
            for (std::size_t x = 0; x < width; ++x) *out++ = in[3 * x];
        }
    }
}

void ChunkEncoder::Encode(int chunk, int worker) {
    Worker& w = *m_workers[std::size_t(worker)];
    exr_encode_pipeline_t& e = w.encode;
    Slot& slot = m_slots[std::size_t(chunk) % m_slots.size()];
    if (!Check(exr_encoding_update(m_context, 0, &m_info[std::size_t(chunk)], &e))) return End();
    Pack(e, chunk);
    e.packed_bytes = uint64_t(m_info[std::size_t(chunk)].height) * RowFloats() / 3 * m_channel_base.size() * sizeof(float);
    if (e.compress_fn && !Check(e.compress_fn(&e))) return End();
    // The chunk's bytes go to the slot, the slot's free buffer to the
    // pipeline: the packed bytes where they are stored as they are.
    if (e.compress_fn && e.compressed_buffer != e.packed_buffer) {
        std::swap(e.compressed_buffer, slot.data);
        std::swap(e.compressed_alloc_size, slot.capacity);
        slot.bytes = e.compressed_bytes;
    } else {
        if (e.compressed_buffer == e.packed_buffer) e.compressed_buffer = nullptr, e.compressed_alloc_size = 0;
        std::swap(e.packed_buffer, slot.data);
        std::swap(e.packed_alloc_size, slot.capacity);
        slot.bytes = e.packed_bytes;
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        slot.chunk = chunk;
    }
    m_changed.notify_all();
}

void ChunkEncoder::AdvanceRows(int rows) {
    int told = m_rows_final.load(std::memory_order_relaxed);
    while (rows > told) {
        if (m_rows_final.compare_exchange_weak(told, rows, std::memory_order_acq_rel)) {
            // Under the lock, so that a writer about to wait sees it.
            { const std::lock_guard<std::mutex> lock(m_mutex); }
            m_changed.notify_all();
            return;
        }
    }
}

void ChunkEncoder::EncodeReady(int rows_final, int worker) {
    AdvanceRows(rows_final);
    while (!m_ended.load(std::memory_order_acquire)) {
        int chunk = m_next.load(std::memory_order_acquire);
        if (!Takeable(chunk)) return;
        if (m_next.compare_exchange_weak(chunk, chunk + 1, std::memory_order_acq_rel)) Encode(chunk, worker);
    }
}

void ChunkEncoder::EncodeRest(int worker) {
    AdvanceRows(m_layers.data.y1 - m_layers.data.y0);
    while (!m_ended.load(std::memory_order_acquire)) {
        int chunk = m_next.load(std::memory_order_acquire);
        if (chunk >= m_chunks) return;
        if (!Takeable(chunk)) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return m_ended.load() || m_next.load() != chunk || Takeable(chunk); });
            continue;
        }
        if (m_next.compare_exchange_weak(chunk, chunk + 1, std::memory_order_acq_rel)) Encode(chunk, worker);
    }
}

bool ChunkEncoder::Write(const RowsWritten& rows_written) {
    const int writer = int(m_workers.size()) - 1;
    for (int c = 0; c < m_chunks; ++c) {
        Slot& slot = m_slots[std::size_t(c) % m_slots.size()];
        for (;;) {
            bool take = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait(lock, [&] {
                    return m_ended.load() || slot.chunk == c || (m_next.load() == c && Takeable(c));
                });
                if (slot.chunk == c) break;
                if (m_ended.load()) {
                    m_sink.Fail("interrupted");
                    return false;
                }
                take = true;
            }
            int expected = c;
            if (take && m_next.compare_exchange_strong(expected, c + 1)) Encode(c, writer);
        }
        if (!Check(exr_write_scanline_chunk(m_context, 0, m_info[std::size_t(c)].start_y, slot.data,
                                            slot.bytes))) {
            End();
            return false;
        }
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_written.store(c + 1, std::memory_order_release);
        }
        m_changed.notify_all();
        if (rows_written) rows_written(ChunkEnd(c));
    }
    // Every chunk is written, so no thread uses a pipeline any more.
    m_workers.clear();
    const exr_result_t finished = exr_finish(&m_context);
    m_context = nullptr;
    return Check(finished) && !m_sink.Failed();
}

void ChunkEncoder::End() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_ended.store(true);
    }
    m_changed.notify_all();
}

}  // namespace

std::unique_ptr<ExrChunkEncoder> StartExrLayers(const ExrLayers& layers, const ExrCodec& codec, int workers,
                                                ByteSink& sink, const ExrAttributes& attributes) {
    try {
        auto encoder = std::make_unique<ChunkEncoder>(layers, codec, sink);
        if (!encoder->Start(std::max(workers, 1), attributes)) return nullptr;
        return encoder;
    } catch (const std::bad_alloc&) {
        sink.Fail(kNoMemory);
        return nullptr;
    }
}

std::unique_ptr<ExrChunkEncoder> StartExrFile(const OutputImage& image, const ExrCodec& codec, int workers,
                                              ByteSink& sink) {
    ExrLayers layers;
    layers.width = image.width;
    layers.height = image.height;
    layers.data = {0, 0, image.width, image.height};
    layers.layers[0] = {"", image.floats.data()};
    layers.count = 1;
    return StartExrLayers(layers, codec, workers, sink);
}

bool WriteWithHelpers(ExrChunkEncoder& encoder, int rows, int threads, const RowsWritten& rows_written) {
    encoder.RowsFinal(rows);
    // The helpers compress while this thread writes, and compresses what
    // they have not taken; helpers that cannot start are not missed.
    std::vector<std::thread> helpers;
    {
        const StopSignalsBlocked blocked;
        try {
            for (int i = 0; i < threads - 1; ++i) helpers.emplace_back([&encoder, i] { encoder.EncodeRest(i); });
        } catch (const std::system_error&) {
        }
    }
    const bool written = encoder.Write(rows_written);
    if (!written) encoder.Abort();
    for (std::thread& t : helpers) t.join();
    return written;
}

bool WriteExr(const OutputImage& image, ByteSink& sink, bool seekable, int threads, const ExrCodec& codec,
              const RowsWritten& rows_written) {
    return EncodeExrInto(sink, seekable, [&](ByteSink& into) {
        const std::unique_ptr<ExrChunkEncoder> encoder = StartExrFile(image, codec, threads, into);
        return encoder && WriteWithHelpers(*encoder, image.height, threads, rows_written);
    });
}

}  // namespace lumbox::cli
