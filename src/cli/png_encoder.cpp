#include "cli/png_encoder.h"

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "render/parallel_for_tiles.h"

namespace lumbox::cli {
namespace {

constexpr int kBpp = 3;                          // bytes a pixel, what the filters look back by
constexpr std::size_t kBandBytes = 256 * 1024;   // filtered bytes a band holds, about
// The last kBandBytes of the picture are cut in bands of this, so that once
// the last rows are rendered their deflate is shared by the threads rather
// than left to one.
constexpr std::size_t kTailBandBytes = 32 * 1024;
constexpr std::size_t kWindow = 32 * 1024;       // deflate's window: the most a dictionary can serve
constexpr std::size_t kWritebackBytes = 256 * 1024;  // written early, then the system is asked to write back
// Each row is stored as its difference from the row above. Of the filters,
// this one costs next to nothing, and on rendered pictures it deflates to
// within a few per cent of choosing the best filter for each row (the
// reference encoder's default), often smaller: choosing costs more than the
// deflate itself.
constexpr std::uint8_t kFilterUp = 2;

// zlib's level for each choice, and for the default a shorter search than
// zlib's level 6 makes: on rendered pictures the longest match is most often
// found early, so that cutting the chain from 128 candidates to 64 and
// stopping at a match of the longest length (258, not 128) saves about a
// quarter of deflate's time for files 1 to 4 per cent larger.
struct Deflating {
    int level;
    bool tuned;  // the shorter search below, else zlib's own for the level
};
constexpr int kGoodLength = 8, kMaxLazy = 16, kNiceLength = 258, kMaxChain = 64;

Deflating DeflatingFor(PngCompression c) {
    switch (c) {
    case PngCompression::kFast: return {1, false};
    case PngCompression::kDefault: return {6, true};
    case PngCompression::kBest: return {9, false};
    }
    return {6, true};
}

void PutBe32(std::uint8_t* out, std::uint32_t v) {
    out[0] = std::uint8_t(v >> 24);
    out[1] = std::uint8_t(v >> 16);
    out[2] = std::uint8_t(v >> 8);
    out[3] = std::uint8_t(v);
}

// One chunk appended to out: length, type, data, then the CRC of type and
// data. Throws bad_alloc.
void AppendChunk(std::vector<std::uint8_t>& out, const char type[4], const std::uint8_t* data, std::size_t size,
                 const std::uint8_t* tail = nullptr, std::size_t tail_size = 0) {
    std::uint8_t head[8];
    PutBe32(head, std::uint32_t(size + tail_size));
    std::memcpy(head + 4, type, 4);
    // zlib's crc32 of no buffer is 0, not the running value: empty parts are skipped.
    uLong crc = crc32(0, head + 4, 4);
    if (size > 0) crc = crc32_z(crc, data, size);
    if (tail_size > 0) crc = crc32_z(crc, tail, tail_size);
    std::uint8_t crc_bytes[4];
    PutBe32(crc_bytes, std::uint32_t(crc));
    out.insert(out.end(), head, head + sizeof head);
    if (size > 0) out.insert(out.end(), data, data + size);
    if (tail_size > 0) out.insert(out.end(), tail, tail + tail_size);
    out.insert(out.end(), crc_bytes, crc_bytes + sizeof crc_bytes);
}

}  // namespace

// What one thread needs to encode a band: its deflate stream and room for a
// dictionary, a filtered row and the band's output.
// Made by the worker's own thread at its first band, so that the render's
// threads set up (and first touch) their own state while the picture renders.
struct PngEncoder::Worker {
    z_stream z{};
    bool started = false;
    std::vector<std::uint8_t> dictionary;
    std::unique_ptr<std::uint8_t[]> out;  // not cleared: deflate writes what is read
    std::size_t out_size = 0;
    std::size_t out_used = 0;
};

PngEncoder::PngEncoder(const OutputImage& image, PngCompression compression)
    : m_image(image), m_compression(compression), m_filtered_row(image.RowChannels() + 1) {
    const auto rows_of = [this](std::size_t bytes) {
        return int(std::max<std::size_t>(1, (bytes + m_filtered_row - 1) / m_filtered_row));
    };
    const int height = std::max(image.height, 0);
    m_band_rows = rows_of(kBandBytes);
    m_tail_band_rows = rows_of(kTailBandBytes);
    m_tail_begin = height - std::min(height, m_band_rows);
    m_body_bands = (m_tail_begin + m_band_rows - 1) / m_band_rows;
    m_bands = m_body_bands + (height - m_tail_begin + m_tail_band_rows - 1) / m_tail_band_rows;
    m_dictionary_rows = int((kWindow + m_filtered_row - 1) / m_filtered_row);
}

PngEncoder::~PngEncoder() {
    for (Worker& w : m_workers) {
        if (w.started) deflateEnd(&w.z);
    }
}

bool PngEncoder::Prepare(int workers) {
    try {
        m_band.reset(new Band[std::size_t(m_bands)]);
        // No more workers than bands: each costs deflate's state.
        m_workers.resize(std::size_t(std::clamp(workers, 1, std::max(m_bands, 1))));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool PngEncoder::StartWorker(Worker& w) const {
    const Deflating d = DeflatingFor(m_compression);
    if (deflateInit2(&w.z, d.level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    w.started = true;
    const std::size_t band_bytes = std::size_t(std::min(m_band_rows, m_image.height)) * m_filtered_row;
    try {
        // Also the row being filtered, once the dictionary is set.
        w.dictionary.resize(std::size_t(std::clamp(m_dictionary_rows, 1, m_image.height)) * m_filtered_row);
        // A sync flush adds an empty stored block to what deflateBound allows.
        w.out_size = deflateBound(&w.z, uLong(band_bytes)) + 16;
        w.out.reset(new std::uint8_t[w.out_size]);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool PngEncoder::ResetWorker(Worker& w) const {
    if (deflateReset(&w.z) != Z_OK) return false;
    // A reset brings back the level's own search.
    const Deflating d = DeflatingFor(m_compression);
    return !d.tuned || deflateTune(&w.z, kGoodLength, kMaxLazy, kNiceLength, kMaxChain) == Z_OK;
}

int PngEncoder::BandBegin(int band) const {
    if (band < m_body_bands) return band * m_band_rows;
    return m_tail_begin + (band - m_body_bands) * m_tail_band_rows;
}

int PngEncoder::BandEnd(int band) const {
    if (band + 1 < m_body_bands) return (band + 1) * m_band_rows;
    if (band + 1 == m_body_bands) return m_tail_begin;
    return std::min(m_image.height, m_tail_begin + (band + 1 - m_body_bands) * m_tail_band_rows);
}

int PngEncoder::RowsNeeded(int band) const { return BandEnd(band); }

void PngEncoder::FilterRow(int y, std::uint8_t* out) const {
    const std::size_t n = m_image.RowChannels();
    const std::uint8_t* row = m_image.ByteRow(y);
    out[0] = kFilterUp;
    if (y == 0) {
        // The row above the first is all zeros.
        std::memcpy(out + 1, row, n);
        return;
    }
    const std::uint8_t* up = m_image.ByteRow(y - 1);
    for (std::size_t i = 0; i < n; ++i) out[1 + i] = std::uint8_t(row[i] - up[i]);
}

bool PngEncoder::Deflate(Worker& w, const std::uint8_t* data, std::size_t size, int flush) {
    w.z.next_in = const_cast<Bytef*>(data);
    w.z.avail_in = uInt(size);
    do {
        w.z.next_out = w.out.get() + w.out_used;
        w.z.avail_out = uInt(w.out_size - w.out_used);
        const int status = deflate(&w.z, flush);
        w.out_used = w.out_size - w.z.avail_out;
        if (status == Z_STREAM_ERROR) return false;
        if (status == Z_BUF_ERROR && w.z.avail_out == 0) return false;  // beyond deflateBound: not reached
    } while (w.z.avail_in > 0 || (flush != Z_NO_FLUSH && w.z.avail_out == 0));
    return true;
}

bool PngEncoder::EncodeReady(int rows_ready, int worker) {
    // A thread beyond the workers leaves the bands to the others.
    if (worker >= int(m_workers.size())) return true;
    for (;;) {
        if (m_failed.load(std::memory_order_relaxed)) return false;
        int band = m_next_band.load(std::memory_order_relaxed);
        if (band >= m_bands || RowsNeeded(band) > rows_ready) return true;
        if (!m_next_band.compare_exchange_weak(band, band + 1, std::memory_order_relaxed)) continue;
        if (!EncodeBand(band, worker)) {
            m_failed.store(true, std::memory_order_relaxed);
        } else if (m_early) {
            WriteFinished();
        }
    }
}

void PngEncoder::WriteWhileEncoding(ByteSink& sink) { m_early = &sink; }

bool PngEncoder::NextToWriteDone() const {
    // The last band carries the checksum of all: Write writes it.
    const int next = m_written.load(std::memory_order_acquire);
    return next + 1 < m_bands && m_band[std::size_t(next)].done.load(std::memory_order_acquire);
}

void PngEncoder::WriteFinished() {
    // One thread writes at a time; the others go back to their tiles, and the
    // writer takes the bands they finish meanwhile.
    while (NextToWriteDone()) {
        std::unique_lock<std::mutex> lock(m_write_lock, std::try_to_lock);
        if (!lock.owns_lock()) return;
        int next = m_written.load(std::memory_order_relaxed);
        try {
            m_pending.clear();
            if (next == 0) AppendHead(m_pending);
            for (; next + 1 < m_bands && m_band[std::size_t(next)].done.load(std::memory_order_acquire); ++next) {
                AppendBand(m_pending, next, 0);
            }
        } catch (const std::bad_alloc&) {
            m_failed.store(true, std::memory_order_relaxed);
            return;
        }
        // A failed write stays in the sink, and Write fails with it.
        if (!m_early->Write(m_pending.data(), m_pending.size())) return;
        for (int band = m_written.load(std::memory_order_relaxed); band < next; ++band) {
            std::vector<std::uint8_t>().swap(m_band[std::size_t(band)].deflated);
        }
        m_written.store(next, std::memory_order_release);
        m_unflushed += m_pending.size();
        if (m_unflushed >= kWritebackBytes) {
            // Only a hint, so that the sync at the end finds the most of the
            // file already on its way to the disk.
            ::sync_file_range(m_early->Descriptor(), 0, 0, SYNC_FILE_RANGE_WRITE);
            m_unflushed = 0;
        }
    }
}

bool PngEncoder::EncodeRest(int threads) {
    const int rest = m_bands - std::min(m_next_band.load(), m_bands);
    const std::atomic<bool> never{false};
    ParallelForTiles(
        rest, std::min(threads, int(m_workers.size())),
        [this](int, int worker) { EncodeReady(m_image.height, worker); }, never, [](int, int) {});
    return !m_failed.load();
}

bool PngEncoder::EncodeBand(int band, int worker) {
    Worker& w = m_workers[std::size_t(worker)];
    Band& b = m_band[std::size_t(band)];
    if (!w.started && !StartWorker(w)) return false;
    if (!ResetWorker(w)) return false;
    w.out_used = 0;
    const int begin = BandBegin(band), end = BandEnd(band);
    // The filtered tail of the rows before, so that a band starts with the
    // matches the whole stream would have.
    const int from = std::max(0, begin - m_dictionary_rows);
    if (from < begin) {
        for (int y = from; y < begin; ++y) FilterRow(y, w.dictionary.data() + std::size_t(y - from) * m_filtered_row);
        const std::size_t have = std::size_t(begin - from) * m_filtered_row;
        const std::size_t take = std::min(have, kWindow);
        if (deflateSetDictionary(&w.z, w.dictionary.data() + (have - take), uInt(take)) != Z_OK) return false;
    }
    uLong adler = adler32(0, nullptr, 0);
    std::uint8_t* row = w.dictionary.data();  // free again once the dictionary is set
    for (int y = begin; y < end; ++y) {
        FilterRow(y, row);
        adler = adler32_z(adler, row, m_filtered_row);
        if (!Deflate(w, row, m_filtered_row, Z_NO_FLUSH)) return false;
    }
    if (!Deflate(w, nullptr, 0, band + 1 == m_bands ? Z_FINISH : Z_SYNC_FLUSH)) return false;
    try {
        b.deflated.assign(w.out.get(), w.out.get() + w.out_used);
    } catch (const std::bad_alloc&) {
        return false;
    }
    b.adler = adler;
    b.done.store(true, std::memory_order_release);
    return true;
}

void PngEncoder::AppendHead(std::vector<std::uint8_t>& out) const {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    out.insert(out.end(), kSignature, kSignature + sizeof kSignature);
    std::uint8_t ihdr[13] = {};
    PutBe32(ihdr, std::uint32_t(m_image.width));
    PutBe32(ihdr + 4, std::uint32_t(m_image.height));
    ihdr[8] = 8;  // bits a channel
    ihdr[9] = 2;  // RGB; compression, filter method and interlace stay 0
    AppendChunk(out, "IHDR", ihdr, sizeof ihdr);
}

void PngEncoder::AppendBand(std::vector<std::uint8_t>& out, int band, uLong adler) const {
    const Band& b = m_band[std::size_t(band)];
    // One chunk a band: the first also carries zlib's header, the last the
    // checksum of the whole stream.
    std::uint8_t checksum[4];
    PutBe32(checksum, std::uint32_t(adler));
    const bool last = band + 1 == m_bands;
    if (band == 0) {
        // zlib's header as zlib writes it for this level and window.
        const int level = DeflatingFor(m_compression).level;
        const int level_flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
        unsigned header = (0x78u << 8) | unsigned(level_flags << 6);
        header += 31 - header % 31;
        std::vector<std::uint8_t> first{std::uint8_t(header >> 8), std::uint8_t(header)};
        first.insert(first.end(), b.deflated.begin(), b.deflated.end());
        AppendChunk(out, "IDAT", first.data(), first.size(), last ? checksum : nullptr, last ? 4 : 0);
    } else {
        AppendChunk(out, "IDAT", b.deflated.data(), b.deflated.size(), last ? checksum : nullptr, last ? 4 : 0);
    }
}

bool PngEncoder::Write(ByteSink& sink, const RowsWritten& rows_written) const {
    // The file goes out in pieces of about this size.
    constexpr std::size_t kPiece = std::size_t(4) << 20;
    uLong adler = adler32(0, nullptr, 0);
    for (int band = 0; band < m_bands; ++band) {
        const Band& b = m_band[std::size_t(band)];
        if (!b.done.load(std::memory_order_acquire)) {
            sink.Fail("PNG encoder: a band was not encoded");
            return false;
        }
        const std::size_t rows = std::size_t(BandEnd(band) - BandBegin(band));
        adler = adler32_combine(adler, b.adler, z_off_t(rows * m_filtered_row));
    }
    // What was written while the bands were encoded.
    const int written = m_written.load(std::memory_order_acquire);
    if (written > 0 && rows_written) rows_written(BandEnd(written - 1));
    std::vector<std::uint8_t> out;
    try {
        out.reserve(kPiece + kBandBytes);
        if (written == 0) AppendHead(out);
        for (int band = written; band < m_bands; ++band) {
            AppendBand(out, band, adler);
            if (out.size() >= kPiece) {
                if (!sink.Write(out.data(), out.size())) return false;
                out.clear();
                if (rows_written) rows_written(BandEnd(band));
            }
        }
        AppendChunk(out, "IEND", nullptr, 0);
    } catch (const std::bad_alloc&) {
        sink.Fail("not enough memory to encode the picture");
        return false;
    }
    if (!sink.Write(out.data(), out.size())) return false;
    if (rows_written) rows_written(m_image.height);
    return true;
}

}  // namespace lumbox::cli
