#pragma once

#include <optional>
#include <string>
#include <vector>

#include "math/vector.h"
#include "scene/load/load_result.h"
#include "scene/scene.h"

namespace lumbox {

// The background of every loaded scene: a neutral dark grey, light enough
// that a black model's outline shows and dark enough not to outshine a model
// lit at full strength.
inline constexpr Vector3 kLoadedBackground(0.1f, 0.1f, 0.1f);

// How a scene file becomes a scene.
struct OpenOptions {
    LoadOptions load;
    int threads = 0;                // for building the hierarchy; 0: one a core
    std::optional<Vector3> light;   // in place of the file's light and the default
};

// A scene, with the loader's warnings, or why there is none.
struct OpenedScene {
    std::optional<Scene> scene;
    std::vector<std::string> warnings;  // one line each, starting with its place as the loader gives it
    LoadError error{LoadErrorKind::kContent, {}};

    bool Ok() const { return scene.has_value(); }
};

// Loads path (LoadSceneFile) and builds its hierarchy on all cores (or
// options.threads). The scene has no lists; its camera is the file's or
// FrameBounds of the mesh's bounds; its light is options.light, else the
// file's first point light, else DefaultLightPosition, a PlainLight whose
// colour is the file light's colour times its intensity (white elsewhere);
// its background kLoadedBackground; its near distance and far limit
// PlanesFor its camera's eye. Never throws: running out of memory while
// building is an I/O error, as it is while loading.
OpenedScene OpenScene(const std::string& path, const OpenOptions& options = {});

// Sets a loaded scene's near distance and far limit for pictures seen from
// eye (PlanesFor), so that an eye moved away from the file's camera still
// sees the whole model. scene must have a mesh.
void FitPlanes(Scene& scene, const Vector3& eye);

}  // namespace lumbox
