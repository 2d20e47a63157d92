#pragma once

#include <gtest/gtest.h>

#include "scene/builtin_scene.h"

namespace testing_scene {

// A fixture for tests that need the built-in scene: built before each test,
// destroyed after it.
class BuiltScene : public testing::Test {
protected:
    void SetUp() override { lumbox::BuildScene(); }
    void TearDown() override { lumbox::DestroyScene(); }
};

}  // namespace testing_scene
