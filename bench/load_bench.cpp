// Micro-benchmarks of reading a mesh scene: tokenizer, parser and loader on a text in memory.
#include <benchmark/benchmark.h>

#include <map>
#include <sstream>
#include <string>

#include "bench/bench_scenes.h"
#include "parser/scene_loader.h"

namespace {

const std::string& meshText(int faces) {
    static std::map<int, std::string> cache;
    auto found = cache.find(faces);
    if (found == cache.end()) {
        found = cache.emplace(faces, bench::blobMeshText(faces)).first;
    }
    return found->second;
}

/// Argument: face count. Counts bytes and faces read per second.
void parseMesh(benchmark::State& state) {
    const int faces = static_cast<int>(state.range(0));
    const std::string& text = meshText(faces);
    for (auto _ : state) {
        std::istringstream in(text);
        std::unique_ptr<Scene> scene = parseScene(in);
        benchmark::DoNotOptimize(scene.get());
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * faces));
}

}  // namespace

BENCHMARK(parseMesh)->ArgName("faces")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
