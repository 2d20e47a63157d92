#pragma once

#include <zlib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "cli/byte_sink.h"
#include "cli/image_encoding.h"

namespace lumbox::cli {

// The PNG of a picture of 8-bit RGB rows, deflated in bands of rows that the
// picture's size alone fixes. Each band is filtered and deflated by whichever
// thread takes it, with the tail of the band before as its dictionary, and
// the bands are joined into one zlib stream (each but the last ends on a sync
// flush; the checksums are combined), so the file's bytes are the same on any
// number of threads and in any order of bands.
//
// Every row is filtered as its difference from the row above (PNG's Up). The
// file has no colour chunk: viewers take the bytes as sRGB codes, as the
// dialog shows them, and any chunk would be one more thing a viewer may apply.
class PngEncoder {
public:
    // image must hold bytes and outlive the encoder.
    explicit PngEncoder(const OutputImage& image, PngCompression compression = PngCompression::kDefault);
    ~PngEncoder();
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    // Room for up to workers bands encoded at once; each worker makes its
    // deflate state at its first band. False when the memory is not there.
    bool Prepare(int workers);

    int BandCount() const { return m_bands; }
    // The rows [0, RowsNeeded(band)) must be final before band is encoded.
    int RowsNeeded(int band) const;

    // Encodes, in order, the bands not yet taken whose rows lie within the
    // final rows [0, rows_ready), until none is left; any thread may call it,
    // each at once with its own worker (one at or beyond Prepare's count, or
    // the band count, does nothing). False once an
    // encoding has failed for want of memory, on any thread.
    bool EncodeReady(int rows_ready, int worker);
    // The bands not yet taken, every row being final, on up to threads
    // threads. False when the memory is not there.
    bool EncodeRest(int threads);

    // From now on the file's start and its bands, all but the last, go into
    // sink in order as they are encoded, on the encoding threads, and Write
    // writes only what is left: for a file no one sees before it is complete.
    // A failed write stays in sink; Write then fails with its reason.
    void WriteWhileEncoding(ByteSink& sink);

    // Writes the whole file, or what WriteWhileEncoding left of it, once every
    // band is encoded; false with the reason in sink. sink is the one given to
    // WriteWhileEncoding, if that was called.
    bool Write(ByteSink& sink, const RowsWritten& rows_written = {}) const;

private:
    struct Worker;
    struct Band {
        std::vector<std::uint8_t> deflated;
        uLong adler = 1;
        std::atomic<bool> done{false};
    };
    int BandBegin(int band) const;
    int BandEnd(int band) const;
    // Row y filtered into out (its filter byte first), from the row above.
    void FilterRow(int y, std::uint8_t* out) const;
    bool StartWorker(Worker& w) const;
    bool ResetWorker(Worker& w) const;
    bool Deflate(Worker& w, const std::uint8_t* data, std::size_t size, int flush);
    bool EncodeBand(int band, int worker);
    void AppendHead(std::vector<std::uint8_t>& out) const;  // signature and IHDR; throws bad_alloc
    // The band's IDAT; adler, the whole stream's checksum, goes into the last.
    // Throws bad_alloc.
    void AppendBand(std::vector<std::uint8_t>& out, int band, uLong adler) const;
    bool NextToWriteDone() const;
    void WriteFinished();  // writes the bands done in a row after those written, if no one else is

    const OutputImage& m_image;
    PngCompression m_compression;
    std::size_t m_filtered_row;  // bytes of a filtered row, its filter byte included
    // Bands of m_band_rows rows down to m_tail_begin, then of
    // m_tail_band_rows; the last of each kind may be shorter.
    int m_band_rows;
    int m_tail_band_rows;
    int m_tail_begin;
    int m_body_bands;
    int m_bands;
    int m_dictionary_rows;  // rows before a band whose filtered tail is its dictionary
    std::vector<Worker> m_workers;
    std::unique_ptr<Band[]> m_band;
    std::atomic<int> m_next_band{0};  // bands below it are taken
    std::atomic<bool> m_failed{false};
    // Writing while encoding: the writer holds m_write_lock; the bands below
    // m_written are in the file and their bytes freed.
    ByteSink* m_early = nullptr;
    std::mutex m_write_lock;
    std::atomic<int> m_written{0};
    std::vector<std::uint8_t> m_pending;  // the chunks of one write
    std::size_t m_unflushed = 0;          // written since the last writeback asked
};

}  // namespace lumbox::cli
