#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace lumbox {

// The frame buffer scaled into an S x S square with the integer mapping
// (i * 256) / S, kept between paints. Update rescales only the rows of the
// frame buffer that changed since the previous update, so a paint during a
// render costs a few rows of the picture, not the whole square.
//
// At a device pixel ratio above 1 the image is built in device pixels, each
// logical pixel one solid block, so Qt draws it without scaling.
class ScaledPicture {
public:
    struct RowSpan {
        int first;
        int last;  // first > last when the span is empty
    };

    // Brings the image up to date with the 256 x 256 frame buffer fb, looking
    // for changes only in source rows firstSource to lastSource (a new side or
    // ratio rescales everything). Returns the logical rows it rewrote.
    // side must be at least 1.
    RowSpan Update(const std::uint8_t* fb, int side, qreal devicePixelRatio, int firstSource = 0,
                   int lastSource = 255);

    const QImage& Image() const { return m_image; }

    // How many logical rows the last Update rewrote.
    int LastRowsScaled() const { return m_lastRowsScaled; }

private:
    void Rebuild(int side, qreal devicePixelRatio);
    void ScaleRow(const std::uint8_t* fb, int i);

    int m_side = 0;
    qreal m_dpr = 0;
    QImage m_image;
    std::vector<std::uint8_t> m_source;  // the frame buffer as of the last update
    std::vector<int> m_deviceEdge;       // device offset of logical pixel i, i = 0..S
    std::vector<int> m_columnSource;     // source column of each device column
    int m_lastRowsScaled = 0;
};

}  // namespace lumbox
