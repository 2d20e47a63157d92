#include "scaled_picture.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "render/frame_buffer.h"

namespace lumbox {
namespace {

constexpr int kRowBytes = kImageSize * 4;

}  // namespace

void ScaledPicture::Rebuild(const PictureSquare& square, qreal devicePixelRatio, QImage::Format format) {
    m_square = square;
    m_dpr = devicePixelRatio;
    const int side = square.side;
    const int left = DeviceEdge(square.left, devicePixelRatio);
    const int top = DeviceEdge(square.top, devicePixelRatio);
    m_origin = QPoint(left, top);
    m_rowEdge.resize(side + 1);
    for (int i = 0; i <= side; ++i) m_rowEdge[i] = DeviceEdge(square.top + i, devicePixelRatio) - top;
    const int width = DeviceEdge(square.left + side, devicePixelRatio) - left;
    m_image = QImage(width, m_rowEdge[side], format);
    // Source column c fills image columns m_columnEdge[c] to m_columnEdge[c + 1] - 1
    // (none when the square skips it).
    m_columnEdge.assign(kImageSize + 1, 0);
    for (int c = 0, j = 0; c <= kImageSize; ++c) {
        while (j < side && SourceIndex(j, side) < c) ++j;
        m_columnEdge[c] = DeviceEdge(square.left + j, devicePixelRatio) - left;
    }
    m_source.clear();  // forces every row to be scaled
}

void ScaledPicture::ScaleRow(const std::uint8_t* fb, int i) {
    const int top = m_rowEdge[i];
    const int end = m_rowEdge[i + 1];
    if (top == end) return;
    auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(top));
    const std::size_t bytes = static_cast<std::size_t>(m_image.width()) * sizeof(QRgb);
    if (i > 0 && m_rowEdge[i - 1] < top && SourceIndex(i - 1, m_square.side) == SourceIndex(i, m_square.side)) {
        // The row above shows the same source row and is already up to date.
        std::memcpy(line, m_image.constScanLine(top - 1), bytes);
    } else {
        const std::uint8_t* src = fb + SourceIndex(i, m_square.side) * kRowBytes;
        // RGB32 and ARGB32_Premultiplied store an opaque colour alike: 0xffRRGGBB.
        for (int c = 0; c < kImageSize; ++c) {
            const std::uint8_t* p = src + c * 4;
            std::fill(line + m_columnEdge[c], line + m_columnEdge[c + 1], qRgb(p[0], p[1], p[2]));
        }
    }
    for (int y = top + 1; y < end; ++y) std::memcpy(m_image.scanLine(y), line, bytes);
}

ScaledPicture::RowSpan ScaledPicture::Update(const std::uint8_t* fb, const PictureSquare& square,
                                             qreal devicePixelRatio, QImage::Format format, int firstSource,
                                             int lastSource) {
    if (square.left != m_square.left || square.top != m_square.top || square.side != m_square.side ||
        devicePixelRatio != m_dpr || format != m_image.format()) {
        Rebuild(square, devicePixelRatio, format);
    }
    bool changed[kImageSize] = {};
    if (m_source.empty()) {
        std::fill(std::begin(changed), std::end(changed), true);
        m_source.assign(fb, fb + kImageSize * kRowBytes);
    } else {
        for (int r = std::max(firstSource, 0); r <= std::min(lastSource, kImageSize - 1); ++r) {
            std::uint8_t* kept = m_source.data() + r * kRowBytes;
            if (std::memcmp(fb + r * kRowBytes, kept, kRowBytes) != 0) {
                changed[r] = true;
                std::memcpy(kept, fb + r * kRowBytes, kRowBytes);
            }
        }
    }

    const int side = square.side;
    RowSpan span{side, -1};
    m_lastRowsScaled = 0;
    for (int i = 0; i < side; ++i) {
        if (changed[SourceIndex(i, side)]) {
            ScaleRow(fb, i);
            ++m_lastRowsScaled;
            span.first = std::min(span.first, i);
            span.last = i;
        }
    }
    return span;
}

}  // namespace lumbox
