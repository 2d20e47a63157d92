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
// colour is the file light's colour times its intensity (white elsewhere).
// The default light is placed once, from that camera: a camera given on the
// command line or moved in the viewer leaves it where it is, so a picture
// from a moved eye is lit as the file's view is and both programs agree;
// its background kLoadedBackground; its near distance and far limit
// PlanesFor its camera's eye. Never throws: running out of memory while
// building is an I/O error, as it is while loading.
OpenedScene OpenScene(const std::string& path, const OpenOptions& options = {});

// Sets a loaded scene's near distance and far limit for pictures seen from
// eye (PlanesFor), so that an eye moved away from the file's camera still
// sees the whole model. scene must have a mesh.
void FitPlanes(Scene& scene, const Vector3& eye);

// A loaded scene's settings, sharing its mesh: a copy whose planes may be
// fitted to another eye while the original is rendered. scene must have a
// mesh and no lists, as OpenScene's scenes do.
Scene LoadedSceneCopy(const Scene& scene);

// A loader's warning as one line: the loader starts it with its place
// ("FILE:LINE: " or "FILE: ", the file a scene file or one it names), which
// goes before "warning: ". The scene file's own name is matched whole, so
// that a name with ": " in it is not cut; a warning without a place is put
// after the scene's name. Inline, so that lumbox-render has it without its
// scene module.
inline std::string WarningLine(const std::string& scene, const std::string& warning) {
    std::size_t end = warning.compare(0, scene.size(), scene) == 0 ? scene.size() : 0;
    end = warning.find(": ", end);
    if (end == std::string::npos) return scene + ": warning: " + warning;
    return warning.substr(0, end) + ": warning: " + warning.substr(end + 2);
}

// The exit status of a program that could not open a scene file: 1 for
// failed input, 2 for bad content.
inline int ExitStatusOf(const LoadError& error) { return error.kind == LoadErrorKind::kIo ? 1 : 2; }

}  // namespace lumbox
