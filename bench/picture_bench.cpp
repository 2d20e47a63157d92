// lumbox-render's render path (tiles on threads, converted into the picture's
// bytes) at 2048 x 2048 with 4 samples, on 1, 2, 4 and 8 threads (those below
// the CPU count) and on every CPU, in primary rays a second, ending with the
// speed-up over one thread. Run unpinned.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/picture_render.h"
#include "scene/builtin_scene.h"

namespace {

using namespace lumbox;
using namespace lumbox::cli;

constexpr int kSide = 2048;
constexpr int kSamples = 4;

void BM_Picture(benchmark::State& state) {
    const PictureSettings settings{kSide, kSide, kSamples, int(state.range(0)), 1};
    OutputImage image;
    if (!image.Allocate(Format::kPng, kSide, kSide)) {
        state.SkipWithError("no memory for the picture");
        return;
    }
    const Scene room = BuiltinScene();
    const std::atomic<bool> never{false};
    ProgressBar quiet(-1, false, {});
    for (auto _ : state) {
        if (!RenderPicture(room, settings, image, never, quiet)) state.SkipWithError("render stopped");
        benchmark::DoNotOptimize(image.bytes.data()[0]);
    }
    const double rays = double(kSide) * kSide * kSamples;
    state.counters["rays/s"] = benchmark::Counter(rays * double(state.iterations()), benchmark::Counter::kIsRate);
}

// Prints as usual and keeps each thread count's time for the speed-up.
class SpeedUpReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string& arg = run.run_name.args;  // "threads:N"
            const int threads = std::stoi(arg.substr(arg.find(':') + 1));
            m_seconds[threads] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Summary() const {
        if (m_seconds.count(1) == 0) return;
        std::printf("\nspeed-up over one thread (goal: at least 0.7 x threads, up to 8):\n");
        for (const auto& [threads, time] : m_seconds) {
            std::printf("  %3d threads  %5.2f x\n", threads, m_seconds.at(1) / time);
        }
    }

private:
    std::map<int, double> m_seconds;
};

}  // namespace

int main(int argc, char** argv) {
    const int cpus = AvailableCpus();
    auto* b = benchmark::RegisterBenchmark("Picture2048x4", BM_Picture);
    for (const int n : {1, 2, 4, 8}) {
        if (n < cpus) b->Arg(n);
    }
    b->Arg(cpus);
    b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

    benchmark::Initialize(&argc, argv);
    std::printf("%d CPUs available to this process\n", cpus);
    // A reporter of our own does not follow --benchmark_color: colour only on a terminal.
    SpeedUpReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                   : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Summary();
    benchmark::Shutdown();
    return 0;
}
