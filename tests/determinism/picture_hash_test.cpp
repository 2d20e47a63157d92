#include <gtest/gtest.h>

#include <QByteArrayView>
#include <QCryptographicHash>

#include <string>
#include <utility>
#include <vector>

#include "../support/room_scene.h"
#include "../support/whole_picture.h"
#include "render/frame_buffer.h"
#include "render/picture_job.h"
#include "scene/builtin_scene.h"

namespace {

std::string Sha256(const QByteArrayView bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

std::string RenderAndHash() {
    testing_picture::RenderWholePicture();
    return Sha256(QByteArrayView(lumbox::GetFrameBuffer(), sizeof(lumbox::FrameBuffer::bytes)));
}

// Any change to the arithmetic of the core, however small, moves pixels of
// this badly conditioned camera and so changes the hash. Rendering again, and
// after the scene has been torn down and rebuilt, must not depend on anything
// left over from the previous picture.
TEST(PictureHash, FinishedPictureHasTheFrozenSha256EveryTime) {
    lumbox::BuildScene();
    EXPECT_EQ(RenderAndHash(), LUMBOX_PICTURE_SHA256);
    EXPECT_EQ(RenderAndHash(), LUMBOX_PICTURE_SHA256);
    lumbox::DestroyScene();

    lumbox::BuildScene();
    EXPECT_EQ(RenderAndHash(), LUMBOX_PICTURE_SHA256);
    lumbox::DestroyScene();
}

// The multi-sample pictures' R, G, B bytes as lumbox-render writes them (each
// sample clamped, the mean in double rounded once, then the 255.9 rule): any
// drift of the sample pattern, of the order of the sums or of the rounding
// changes these. Both tile paths and any thread count give the same bytes,
// from the room as a scene of its own and from the room over the dialog's
// global lists.
TEST(PictureHash, MultiSamplePicturesHaveTheirFrozenSha256) {
    using lumbox::PictureJob;
    struct Case {
        int samples;
        const char* sha256;
    };
    lumbox::BuildScene();
    const std::pair<const char*, const lumbox::Scene*> scenes[] = {{"own lists", &testing_scene::Room()},
                                                                   {"global lists", &lumbox::GlobalScene()}};
    for (const auto& [name, scene] : scenes) {
        for (const Case c : {Case{4, LUMBOX_PICTURE_4_SAMPLES_SHA256}, Case{16, LUMBOX_PICTURE_16_SAMPLES_SHA256}}) {
            for (const PictureJob::Path path : {PictureJob::Path::kPackets, PictureJob::Path::kSamples}) {
                const PictureJob job(*scene, 256, 256, c.samples, true, path);
                ASSERT_EQ(job.TilePath(), path);
                for (int threads : {1, 3}) {
                    const std::vector<std::uint8_t> bytes =
                        testing_picture::ToBytes(testing_picture::RenderJob(job, threads));
                    EXPECT_EQ(Sha256(QByteArrayView(bytes.data(), qsizetype(bytes.size()))), c.sha256)
                        << name << ", " << c.samples << " samples, "
                        << (path == PictureJob::Path::kPackets ? "packets" : "samples") << ", " << threads
                        << " threads";
                }
            }
        }
    }
    lumbox::DestroyScene();
}

}  // namespace
