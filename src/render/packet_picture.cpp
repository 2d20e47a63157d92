#include "render/packet_picture.h"

#include <algorithm>

#include "math/hot_clones.h"

namespace lumbox::packet {

LUMBOX_HOT_CLONES void TraceRect(const PacketScene& s, const Matrix4& m, const Lighting& g, int width, int height,
                                 int x0, int y0, int x1, int y1, float* rgb) {
    constexpr int kCols = 8, kRows = 8;  // a block: two packets a row
    const int w = x1 - x0;
    for (int by = y0; by < y1; by += kRows) {
        for (int bx = x0; bx < x1; bx += kCols) {
            F4 a[kBlockPackets], b[kBlockPackets], r[kBlockPackets], gr[kBlockPackets], bl[kBlockPackets];
            int n = 0;
            const int rows = std::min(kRows, y1 - by), cols = std::min(kCols, x1 - bx);
            for (int y = 0; y < rows; ++y) {
                const float bv = float((by + y + 0.5) / height);
                for (int x = 0; x < cols; x += 4, ++n) {
                    // A short packet repeats its last pixel.
                    for (int k = 0; k < 4; ++k) {
                        const int c = bx + x + std::min(k, cols - x - 1);
                        a[n][k] = float((c + 0.5) / width);
                        b[n][k] = bv;
                    }
                }
            }
            TraceBlock(s, m, g, n, a, b, r, gr, bl);
            n = 0;
            for (int y = 0; y < rows; ++y) {
                float* row = rgb + 3 * ((by + y - y0) * w + (bx - x0));
                for (int x = 0; x < cols; x += 4, ++n) {
                    for (int k = 0; k < 4 && x + k < cols; ++k) {
                        row[3 * (x + k)] = r[n][k];
                        row[3 * (x + k) + 1] = gr[n][k];
                        row[3 * (x + k) + 2] = bl[n][k];
                    }
                }
            }
        }
    }
}

}  // namespace lumbox::packet
