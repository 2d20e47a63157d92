#include "scaled_picture.h"

#include <cmath>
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

const QImage& ScaledPicture::Update(const std::uint8_t* fb, int side, qreal devicePixelRatio) {
    if (side != m_side || devicePixelRatio != m_dpr) Rebuild(side, devicePixelRatio);
    const bool all = m_source.empty();
    bool changed[kImageSize];
    for (int r = 0; r < kImageSize; ++r) {
        changed[r] = all || std::memcmp(fb + r * kRowBytes, m_source.data() + r * kRowBytes, kRowBytes) != 0;
    }
    m_source.assign(fb, fb + kImageSize * kRowBytes);

    m_lastRowsScaled = 0;
    for (int i = 0; i < side; ++i) {
        if (changed[SourceIndex(i, side)]) {
            ScaleRow(fb, i);
            ++m_lastRowsScaled;
        }
    }
    return m_image;
}

}  // namespace lumbox
