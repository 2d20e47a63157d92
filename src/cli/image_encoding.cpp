#include "cli/image_encoding.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

#include "render/frame_buffer.h"

namespace lumbox::cli {
namespace {

// One row of the enlarged picture, 3 bytes a pixel, from source row r.
void ScaleRow(std::uint8_t* out, const std::uint8_t* frame, int r, int scale) {
    const std::uint8_t* in = frame + r * kImageSize * 4;
    for (int c = 0; c < kImageSize; ++c, in += 4) {
        for (int k = 0; k < scale; ++k, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
}

}  // namespace

std::string EncodePpm(const std::uint8_t* frame, int scale) {
    const int side = kImageSize * scale;
    const std::size_t row_bytes = std::size_t(side) * 3;
    std::string out = "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    const std::size_t header = out.size();
    out.resize(header + row_bytes * side);
    auto* p = reinterpret_cast<std::uint8_t*>(&out[header]);
    for (int y = 0; y < side; ++y, p += row_bytes) ScaleRow(p, frame, y / scale, scale);
    return out;
}

std::string EncodePng(const std::uint8_t* frame, int scale) {
    const int side = kImageSize * scale;
    // RGB888 holds exactly the three colour bytes, so nothing reads byte 3 as
    // alpha; a fresh QImage has no colour space, so no profile or gamma chunk
    // is written that a viewer would apply.
    QImage image(side, side, QImage::Format_RGB888);
    if (image.isNull()) return {};
    for (int y = 0; y < side; ++y) ScaleRow(image.scanLine(y), frame, y / scale, scale);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) return {};
    return bytes.toStdString();
}

bool WantsPpm(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& ch : ext) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    return ext == ".ppm";
}

}  // namespace lumbox::cli
