#include "render/trace_sample.h"

namespace lumbox {

LUMBOX_HOT_CLONES Vector3 TraceSampleCloned(const View& view, const Scene& scene, float a, float b) {
    return TraceSample(view, scene, a, b);
}

}  // namespace lumbox
