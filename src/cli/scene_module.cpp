#include "cli/scene_module.h"

extern "C" __attribute__((visibility("default"))) void lumbox_open_scene(const std::string* path,
                                                                        const lumbox::OpenOptions* options,
                                                                        lumbox::OpenedScene* opened) {
    *opened = lumbox::OpenScene(*path, *options);
}

extern "C" __attribute__((visibility("default"))) void lumbox_fit_planes(lumbox::Scene* scene,
                                                                        const lumbox::Vector3* eye) {
    lumbox::FitPlanes(*scene, *eye);
}
