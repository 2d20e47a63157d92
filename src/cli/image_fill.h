#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cli/image_encoding.h"
#include "render/frame_buffer.h"

namespace lumbox::cli {

// Fills an OutputImage with pixels from means, from any number of threads
// for disjoint pixels: the one place besides RenderPicture that knows how
// the image holds them.
class ImageFiller {
public:
    ImageFiller(OutputImage& image, int scale)
        : m_bytes(TakesBytes(image.format)), m_scale(scale),
          m_byte_base(m_bytes ? image.ByteRow(0) : nullptr), m_float_base(m_bytes ? nullptr : image.FloatRow(0)),
          m_stride(image.RowChannels()) {}

    // Whether the image takes the clamped means (as bytes) rather than the unclamped radiance.
    bool TakesClamped() const { return m_bytes; }

    // count pixels, r, g, b floats each, as a row from pixel (x, y) of the
    // picture before scale: each a scale x scale block, its bytes by the
    // 255.9 rule or its floats as they are. rgb holds the clamped means for
    // bytes, the unclamped radiance for floats.
    void Row(int x, int y, int count, const float* rgb) const {
        for (int i = 0; i < count; ++i, rgb += 3) {
            for (int dy = 0; dy < m_scale; ++dy) {
                const std::size_t row = std::size_t(y * m_scale + dy);
                const std::size_t column = std::size_t(x + i) * std::size_t(m_scale) * 3;
                for (int dx = 0; dx < m_scale; ++dx) {
                    if (m_bytes) {
                        std::uint8_t* out = m_byte_base + row * m_stride + column + std::size_t(dx) * 3;
                        for (int ch = 0; ch < 3; ++ch) out[ch] = ChannelToByte(rgb[ch]);
                    } else {
                        std::memcpy(m_float_base + row * m_stride + column + std::size_t(dx) * 3, rgb,
                                    3 * sizeof(float));
                    }
                }
            }
        }
    }

private:
    bool m_bytes;
    int m_scale;
    std::uint8_t* m_byte_base;
    float* m_float_base;
    std::size_t m_stride;  // channels a row, bytes or floats
};

}  // namespace lumbox::cli
