#include "open/open_scene.h"

#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "render/scene_mesh.h"
#include "scene/framing.h"
#include "scene/light.h"
#include "scene/load/scene_file.h"

namespace lumbox {
namespace {

int ThreadsOf(int asked) {
    if (asked > 0) return asked;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? int(cores) : 1;
}

Light LightOf(const LoadedScene& loaded, const Bounds& bounds, const CameraSettings& camera,
              const std::optional<Vector3>& override) {
    if (override) return PlainLight(*override);
    if (loaded.lights.empty()) return PlainLight(DefaultLightPosition(bounds, camera));
    const PointLight& first = loaded.lights.front();
    Light light = PlainLight(first.position);
    light.colour = first.colour * first.intensity;
    return light;
}

}  // namespace

OpenedScene OpenScene(const std::string& path, const OpenOptions& options) {
    OpenedScene opened;
    LoadResult loaded = LoadSceneFile(path, options.load);
    if (!loaded.Ok()) {
        opened.error = std::move(loaded.error);
        return opened;
    }
    LoadedScene& file = *loaded.scene;
    opened.warnings = std::move(file.warnings);
    try {
        auto mesh = std::make_shared<const SceneMesh>(std::move(file.mesh), ThreadsOf(options.threads));
        const CameraSettings camera = file.camera ? *file.camera : FrameBounds(mesh->bounds);
        Scene scene{SceneLists(), LightOf(file, mesh->bounds, camera, options.light), kLoadedBackground, 1.0f,
                    1.0f, camera, mesh};
        FitPlanes(scene, camera.eye);
        opened.scene.emplace(std::move(scene));
    } catch (const std::bad_alloc&) {
        opened.error = {LoadErrorKind::kIo, path + ": out of memory"};
    } catch (const std::exception& e) {
        opened.error = {LoadErrorKind::kContent, path + ": " + e.what()};
    }
    return opened;
}

void FitPlanes(Scene& scene, const Vector3& eye) {
    const ClipPlanes planes = PlanesFor(scene.mesh->bounds, eye);
    scene.nearDistance = planes.zNear;
    scene.farLimit = planes.farLimit;
}

Scene LoadedSceneCopy(const Scene& scene) {
    return Scene{SceneLists(),       scene.light,  scene.background, scene.nearDistance,
                 scene.farLimit,     scene.camera, scene.mesh};
}

}  // namespace lumbox
