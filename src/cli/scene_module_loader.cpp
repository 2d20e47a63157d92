// lumbox-render's OpenScene and FitPlanes: the scene loaders from their
// module, so that their libraries are loaded only for --scene.

#include <string>

#include "cli/module_loader.h"
#include "cli/scene_module.h"

namespace lumbox {

OpenedScene OpenScene(const std::string& path, const OpenOptions& options) {
    std::string why;
    const auto open = reinterpret_cast<LumboxOpenSceneFn>(cli::ModuleEntry("lumbox-render-scene.so", kLumboxOpenSceneName, &why));
    OpenedScene opened;
    if (!open) {
        opened.error = {LoadErrorKind::kIo, path + ": cannot load the scene loaders' module: " + why};
        return opened;
    }
    open(&path, &options, &opened);
    return opened;
}

void FitPlanes(Scene& scene, const Vector3& eye) {
    // OpenScene has loaded the module: only an opened scene is fitted.
    std::string why;
    const auto fit = reinterpret_cast<LumboxFitPlanesFn>(cli::ModuleEntry("lumbox-render-scene.so", kLumboxFitPlanesName, &why));
    if (fit) fit(&scene, &eye);
}

}  // namespace lumbox
