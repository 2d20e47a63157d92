#include "scaled_picture.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

#include "picture_geometry.h"
#include "render/frame_buffer.h"

namespace lumbox {
namespace {

constexpr int kRowBytes = kImageSize * 4;

}  // namespace

void ScaledPicture::Rebuild(int side, qreal devicePixelRatio) {
    m_side = side;
    m_dpr = devicePixelRatio;
    m_deviceEdge.resize(side + 1);
    for (int i = 0; i <= side; ++i) m_deviceEdge[i] = static_cast<int>(std::lround(i * devicePixelRatio));
    const int device = m_deviceEdge[side];
    m_image = QImage(device, device, QImage::Format_RGB32);
    m_image.setDevicePixelRatio(devicePixelRatio);
    m_columnSource.resize(device);
    for (int j = 0; j < side; ++j) {
        for (int x = m_deviceEdge[j]; x < m_deviceEdge[j + 1]; ++x) m_columnSource[x] = SourceIndex(j, side);
    }
    m_source.clear();  // forces every row to be scaled
}

void ScaledPicture::ScaleRow(const std::uint8_t* fb, int i) {
    const std::uint8_t* src = fb + SourceIndex(i, m_side) * kRowBytes;
    const int top = m_deviceEdge[i];
    auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(top));
    const int device = m_image.width();
    for (int x = 0; x < device; ++x) {
        const std::uint8_t* p = src + m_columnSource[x] * 4;
        line[x] = qRgb(p[0], p[1], p[2]);
    }
    for (int y = top + 1; y < m_deviceEdge[i + 1]; ++y) {
        std::memcpy(m_image.scanLine(y), line, static_cast<std::size_t>(device) * sizeof(QRgb));
    }
}

ScaledPicture::RowSpan ScaledPicture::Update(const std::uint8_t* fb, int side, qreal devicePixelRatio,
                                             int firstSource, int lastSource) {
    if (side != m_side || devicePixelRatio != m_dpr) Rebuild(side, devicePixelRatio);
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
