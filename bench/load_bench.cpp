// Loading a scene file of about 50 MB: a displaced grid written as an OBJ
// file the way exporters write one, then read whole, scanned and parsed into
// a Mesh. Wall time, since the goal is for the whole load on all cores.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "scene/load/file_bytes.h"
#include "scene/load/obj_loader.h"
#include "scene/load/obj_scan.h"
#include "scene/load/scene_file.h"

namespace {

using namespace lumbox;

enum Style { kTriangles = 0, kNormals = 1, kQuads = 2 };

// An n x n grid of vertices displaced by a wave, six decimals a coordinate;
// triangles with or without vertex normals, or quads.
std::string GridObj(int n, Style style) {
    std::string text;
    char line[128];
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const double x = double(i) / n, y = double(j) / n;
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x, y, 0.1 * std::sin(x * 40) * std::cos(y * 30));
            text += line;
        }
    if (style == kNormals)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const double x = double(i) / n, y = double(j) / n;
                std::snprintf(line, sizeof line, "vn %.6f %.6f 1.000000\n", -0.4 * std::cos(x * 40), 0.3 * std::sin(y * 30));
                text += line;
            }
    for (int j = 0; j + 1 < n; ++j)
        for (int i = 0; i + 1 < n; ++i) {
            const int a = j * n + i + 1, b = a + 1, c = a + n, d = c + 1;
            if (style == kQuads) {
                std::snprintf(line, sizeof line, "f %d %d %d %d\n", a, b, d, c);
            } else if (style == kNormals) {
                std::snprintf(line, sizeof line, "f %d//%d %d//%d %d//%d\nf %d//%d %d//%d %d//%d\n", a, a, b, b, d, d,
                              a, a, d, d, c, c);
            } else {
                std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, d, a, d, c);
            }
            text += line;
        }
    return text;
}

// The grid size that makes a file of about 50 MB in each style.
int SideFor(Style style) { return style == kNormals ? 600 : style == kQuads ? 930 : 840; }

const char* kStyleNames[] = {"triangles", "normals", "quads"};

std::string WriteGrid(Style style) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("lumbox-load-bench-" + std::string(kStyleNames[style]) + "-" +
                                                   std::to_string(::getpid()) + ".obj"))
            .string();
    const std::string text = GridObj(SideFor(style), style);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() || std::fclose(f) != 0) return {};
    return path;
}

// The whole load: read, scan, parse, triangles and materials; on all cores
// (threads 0) or one, and through tinyobjloader alone (threads -1).
void BM_LoadObj(benchmark::State& state) {
    const auto style = Style(state.range(0));
    LoadOptions options;
    options.threads = state.range(1) > 0 ? unsigned(state.range(1)) : 0;
    options.plainParser = state.range(1) >= 0;
    const std::string path = WriteGrid(style);
    if (path.empty()) {
        state.SkipWithError("could not write the file");
        return;
    }
    std::size_t bytes = 0, faces = 0;
    for (auto _ : state) {
        const LoadResult r = LoadSceneFile(path, options);
        if (!r.Ok()) {
            state.SkipWithError(r.error.message.c_str());
            break;
        }
        faces = r.scene->mesh.faces.size();
        bytes = std::filesystem::file_size(path);
    }
    std::filesystem::remove(path);
    const std::string how = state.range(1) < 0 ? "tinyobjloader" : state.range(1) == 0 ? "all cores" : "one core";
    state.SetLabel(std::string(kStyleNames[style]) + ", " + std::to_string(bytes >> 20) + " MiB, " +
                   std::to_string(faces) + " triangles, " + how);
    state.SetBytesProcessed(std::int64_t(state.iterations() * bytes));
}
BENCHMARK(BM_LoadObj)
    ->ArgsProduct({{kTriangles, kNormals, kQuads}, {0, 1, -1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The parts of it: reading the file, the first pass over the text alone.
void BM_LoadParts(benchmark::State& state) {
    const std::string path = WriteGrid(kNormals);
    const FileBytes file = ReadFileBytes(path, std::size_t(1) << 30);
    for (auto _ : state) {
        if (state.range(0) == 0) {
            benchmark::DoNotOptimize(ReadFileBytes(path, std::size_t(1) << 30).bytes->size());
        } else {
            benchmark::DoNotOptimize(ScanObj(*file.bytes, std::size_t(1) << 16).faceLines.size());
        }
    }
    std::filesystem::remove(path);
    state.SetLabel(state.range(0) == 0 ? "read" : "first pass, one core");
    state.SetBytesProcessed(std::int64_t(state.iterations() * file.bytes->size()));
}
BENCHMARK(BM_LoadParts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
