// The packet path on the built-in lists: its queries and its whole shading,
// four rays at a time. Input: up to four RayInputs, one per lane; missing
// lanes repeat the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_checks.h"
#include "render/packet_trace.h"
#include "render/trace_sample.h"
#include "scene/builtin_scene.h"
#include "scene/camera.h"

using namespace lumbox;
using namespace lumbox::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    BuildScene();
    std::atexit(DestroyScene);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RayInput in[4];
    Ray rays[4];
    for (int k = 0; k < 4; ++k) {
        const std::size_t at = k * sizeof(RayInput);
        in[k] = k > 0 && at >= size ? in[0] : ReadRayInput(data + at, size - at);
        rays[k] = MakeRay(in[k]);
    }
    const Scene& scene = GlobalScene();
    CheckPacketQueries(scene, rays);

    // The whole sample: the picture points are the lanes' first two direction floats.
    static packet::PacketScene packets;
    const packet::Lighting lighting = packet::LightingOf(scene, g_camera.GetEye());
    Require(packets.Build(scene), "the built-in scene fits no packet");
    Floats4 a, b, red, green, blue;
    for (int k = 0; k < 4; ++k) a[k] = in[k].direction[0], b[k] = in[k].direction[1];
    const View view = ViewOf(g_camera);
    packet::TraceBlock(packets, view.invViewProj, lighting, 1, &a, &b, &red, &green, &blue);
    for (int k = 0; k < 4; ++k) {
        const Vector3 c = TraceSample(view, scene, a[k], b[k]);
        const float lane[3] = {red[k], green[k], blue[k]};
        Require(std::memcmp(&c, lane, sizeof lane) == 0, "the packets' colour is not TraceSample's");
    }
    return 0;
}
