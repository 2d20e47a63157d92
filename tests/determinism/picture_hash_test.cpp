#include <gtest/gtest.h>

#include <QByteArrayView>
#include <QCryptographicHash>

#include <string>

#include "../support/whole_picture.h"
#include "render/frame_buffer.h"
#include "scene/builtin_scene.h"

namespace {

std::string RenderAndHash() {
    testing_picture::RenderWholePicture();
    const QByteArrayView bytes(lumbox::GetFrameBuffer(), sizeof(lumbox::FrameBuffer::bytes));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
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

}  // namespace
