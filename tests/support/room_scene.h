#pragma once

#include "scene/builtin_scene.h"
#include "scene/scene.h"

namespace testing_scene {

// The room as a scene of its own (BuiltinScene), built once per test program
// as the programs build it once per process.
inline const lumbox::Scene& Room() {
    static const lumbox::Scene room = lumbox::BuiltinScene();
    return room;
}

}  // namespace testing_scene
