#include "cli/image_encoding.h"

#include <QIODevice>
#include <QImageWriter>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfStdIO.h>
#include <ImfThreading.h>
#include <Iex.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace lumbox::cli {
namespace {

// QImageWriter's way into the sink: the PNG encoder writes its compressed
// output in small pieces as it goes.
class SinkDevice : public QIODevice {
public:
    explicit SinkDevice(ByteSink& sink) : m_sink(sink) { open(QIODevice::WriteOnly); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        return m_sink.Write(data, std::size_t(size)) ? size : -1;
    }

private:
    ByteSink& m_sink;
};

// OpenEXR's way into the sink: it writes the pixels in order and, at the end,
// seeks back to fill in the table of line offsets.
class SinkStream : public Imf::OStream {
public:
    explicit SinkStream(ByteSink& sink) : Imf::OStream("output"), m_sink(sink) {}
    void write(const char c[], int n) override {
        if (!m_sink.Write(c, std::size_t(n))) throw Iex::IoExc(m_sink.Reason());
    }
    uint64_t tellp() override {
        const off_t at = ::lseek(m_sink.Descriptor(), 0, SEEK_CUR);
        if (at < 0) Throw();
        return uint64_t(at);
    }
    void seekp(uint64_t pos) override {
        if (::lseek(m_sink.Descriptor(), off_t(pos), SEEK_SET) < 0) Throw();
    }

private:
    [[noreturn]] void Throw() {
        const std::string reason = std::strerror(errno);
        m_sink.Fail(reason);
        throw Iex::IoExc(reason);
    }
    ByteSink& m_sink;
};

// Qt's PNG handler also warns on a failed write; the caller's message names
// the file and the reason, so the warning is only noise.
void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

bool WritePng(const QImage& image, ByteSink& sink) {
    SinkDevice device(sink);
    QImageWriter writer(&device, "png");
    const QtMessageHandler previous = qInstallMessageHandler(DropMessage);
    const bool ok = writer.write(image);
    qInstallMessageHandler(previous);
    if (ok) return true;
    sink.Fail(writer.errorString().toStdString());
    return false;
}

bool WritePpm(const QImage& image, ByteSink& sink) {
    const std::string header =
        "P6\n" + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n255\n";
    if (!sink.Write(header.data(), header.size())) return false;
    const std::size_t row_bytes = std::size_t(image.width()) * 3;  // scan lines are padded to 4 bytes
    for (int y = 0; y < image.height(); ++y) {
        if (!sink.Write(image.constScanLine(y), row_bytes)) return false;
    }
    return true;
}

void EncodeExr(const OutputImage& image, Imf::OStream& stream) {
    Imf::Header header(image.width, image.height);
    header.compression() = Imf::ZIP_COMPRESSION;
    const char* names[] = {"R", "G", "B"};
    Imf::FrameBuffer frame;
    auto* base = reinterpret_cast<char*>(const_cast<float*>(image.floats.data()));
    const std::size_t pixel = 3 * sizeof(float);
    for (int ch = 0; ch < 3; ++ch) {
        header.channels().insert(names[ch], Imf::Channel(Imf::FLOAT));
        frame.insert(names[ch], Imf::Slice(Imf::FLOAT, base + ch * sizeof(float), pixel,
                                            pixel * std::size_t(image.width)));
    }
    Imf::OutputFile file(stream, header);
    file.setFrameBuffer(frame);
    file.writePixels(image.height);
}

bool WriteExr(const OutputImage& image, ByteSink& sink, bool seekable, int threads) {
    Imf::setGlobalThreadCount(threads);
    try {
        if (seekable) {
            SinkStream stream(sink);
            EncodeExr(image, stream);
        } else {
            Imf::StdOSStream stream;
            EncodeExr(image, stream);
            const std::string data = stream.str();
            sink.Write(data.data(), data.size());
        }
    } catch (const std::exception& e) {
        sink.Fail(e.what());
    }
    return !sink.Failed();
}

}  // namespace

bool OutputImage::Allocate(Format f, int w, int h) {
    format = f;
    width = w;
    height = h;
    if (TakesBytes(f)) {
        // A fresh QImage has no colour space, so no profile or gamma chunk is
        // written that a viewer would apply.
        bytes = QImage(w, h, QImage::Format_RGB888);
        return !bytes.isNull();
    }
    try {
        floats.assign(std::size_t(w) * std::size_t(h) * 3, 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool WriteImage(const OutputImage& image, ByteSink& sink, bool seekable, int exr_threads) {
    switch (image.format) {
    case Format::kPng: return WritePng(image.bytes, sink);
    case Format::kPpm: return WritePpm(image.bytes, sink);
    case Format::kExr: return WriteExr(image, sink, seekable, exr_threads);
    }
    return false;
}

}  // namespace lumbox::cli
