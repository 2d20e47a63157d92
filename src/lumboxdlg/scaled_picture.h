#pragma once

#include <QImage>
#include <QPoint>

#include <cstdint>
#include <vector>

#include "picture_geometry.h"

namespace lumbox {

// The frame buffer scaled into the picture square with the integer mapping
// (i * 256) / S, kept between paints. Update rescales only the rows of the
// frame buffer that changed since the previous update, so a paint during a
// render costs a few rows of the picture, not the whole square.
//
// The image is built in the window's device pixels: logical pixel i covers the
// device pixels from DeviceEdge(i) to DeviceEdge(i + 1), counted from the
// window's corner, so at any ratio it is drawn without scaling and every device
// row belongs to exactly one logical row.
class ScaledPicture {
public:
    struct RowSpan {
        int first;
        int last;  // first > last when the span is empty
    };

    // Brings the image up to date with the 256 x 256 frame buffer fb, looking
    // for changes only in source rows firstSource to lastSource (another
    // square, ratio or format rescales everything). Returns the logical rows
    // of the square it rewrote. square.side must be at least 1.
    RowSpan Update(const std::uint8_t* fb, const PictureSquare& square, qreal devicePixelRatio,
                   QImage::Format format = QImage::Format_RGB32, int firstSource = 0, int lastSource = 255);

    // Device pixels, with a device pixel ratio of 1.
    const QImage& Image() const { return m_image; }
    // Where the image's upper-left pixel lies among the window's device pixels.
    QPoint DeviceOrigin() const { return m_origin; }

    // How many logical rows the last Update rewrote.
    int LastRowsScaled() const { return m_lastRowsScaled; }

private:
    void Rebuild(const PictureSquare& square, qreal devicePixelRatio, QImage::Format format);
    void ScaleRow(const std::uint8_t* fb, int i);

    PictureSquare m_square{0, 0, 0};
    qreal m_dpr = 0;
    QImage m_image;
    QPoint m_origin;
    std::vector<std::uint8_t> m_source;  // the frame buffer as of the last update
    std::vector<int> m_rowEdge;          // first image row of logical row i, i = 0..S
    std::vector<int> m_columnEdge;       // first image column of source column c, c = 0..256
    int m_lastRowsScaled = 0;
};

}  // namespace lumbox
