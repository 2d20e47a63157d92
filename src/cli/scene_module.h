#pragma once

#include <string>

#include "open/open_scene.h"

// The entries of lumbox-render's scene module: OpenScene and FitPlanes under
// names that dlsym finds. Both sides are built from the same sources by the
// same build, so the types they pass are the same.
extern "C" {
using LumboxOpenSceneFn = void (*)(const std::string* path, const lumbox::OpenOptions* options,
                                   lumbox::OpenedScene* opened);
using LumboxFitPlanesFn = void (*)(lumbox::Scene* scene, const lumbox::Vector3* eye);
inline constexpr const char kLumboxOpenSceneName[] = "lumbox_open_scene";
inline constexpr const char kLumboxFitPlanesName[] = "lumbox_fit_planes";
}
