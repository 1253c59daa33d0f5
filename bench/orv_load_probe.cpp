// Times the stages of loading one scene file, each on its own: reading the file into memory,
// reading its text into value trees, the whole load (values and directives, the scene's objects
// included), and the scene's preparation. Each takes as many threads as orv gives it (every core
// unless ORV_THREADS chooses another number); the directives themselves are handled on one.
//
// Usage: orv_load_probe scene.ray [repeats]
// Prints key-value lines; every time is the best of the repeats (default 3), and the peak
// resident set after the load and after the preparation.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "engine/parallel_render.h"
#include "parser/char_input.h"
#include "parser/scene_loader.h"
#include "parser/source_text.h"
#include "parser/value_reader.h"
#include "probe_common.h"
#include "scene/accel/build_hit_search.h"
#include "scene/scene.h"
#include "util/large_blocks.h"
#include "util/worker_threads.h"

namespace {

template <class Stage>
double best(int repeats, Stage stage) {
    double fastest = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto start = probe::Clock::now();
        stage();
        fastest = std::min(fastest, probe::secondsSince(start));
    }
    return fastest;
}

// The peak resident set of the process so far, in MiB (VmHWM of /proc/self/status).
double peakMiB() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) {
        return 0;
    }
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmHWM: %lf kB", &kib) == 1) {
            break;
        }
    }
    std::fclose(f);
    return kib / 1024;
}

// Reads every value after the first line (the header) and drops it; returns the count.
size_t readValues(std::string_view text) {
    MemoryInput in(text.data(), text.data() + text.size());
    in.moveTo(text.data() + std::min(text.size(), text.find('\n') + 1));
    ValueReader<MemoryInput> reader(in);
    size_t count = 0;
    while (std::unique_ptr<Obj> value = reader.value()) {
        ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    // As orv does, so that the peaks and times are the program's.
    returnLargeBlocksToSystem();
    growHeapsInLargeSteps();
    setWorkerThreadCount(static_cast<size_t>(std::max(1, renderThreadCount())));
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s scene.ray [repeats]\n", argv[0]);
        return 2;
    }
    const int repeats = argc == 3 ? std::max(1, std::atoi(argv[2])) : 3;

    std::unique_ptr<SourceText> source;
    const double readSeconds = best(repeats, [&] {
        source = std::make_unique<SourceText>();
        if (source->open(argv[1])) {
            source->readAll();
        }
    });
    const std::string_view text = source->text();
    if (text.empty()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }

    size_t values = 0;
    const double valueSeconds = best(repeats, [&] { values = readValues(text); });

    std::unique_ptr<Scene> scene;
    const double loadSeconds = best(repeats, [&] {
        scene.reset();
        scene = parseSceneText(text);
    });
    const double loadPeak = peakMiB();
    const double prepareSeconds = best(1, [&] { scene->prepareScene(accel::buildHitSearch); });
    const double preparePeak = peakMiB();

    const double megabytes = static_cast<double>(text.size()) / 1e6;
    std::printf("bytes %zu\n", text.size());
    std::printf("top_level_values %zu\n", values);
    std::printf("objects %zu\n", scene->objects.size());
    std::printf("read_file_s %.4f\n", readSeconds);
    std::printf("read_values_s %.4f\n", valueSeconds);
    std::printf("read_values_MBps %.1f\n", megabytes / valueSeconds);
    std::printf("load_s %.4f\n", loadSeconds);
    std::printf("load_MBps %.1f\n", megabytes / loadSeconds);
    std::printf("prepare_s %.4f\n", prepareSeconds);
    // Peaks with the file's text still held, so they include it.
    std::printf("peak_after_load_MiB %.0f\n", loadPeak);
    std::printf("peak_after_prepare_MiB %.0f\n", preparePeak);
    return 0;
}
