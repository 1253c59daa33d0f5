// Micro-benchmarks of reading a mesh scene held in memory, on one thread: the text into value
// trees (tokenizer and parser), and the whole load (values, directives and the mesh's objects).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bench/bench_scenes.h"
#include "parser/char_input.h"
#include "parser/scene_loader.h"
#include "parser/value_reader.h"

namespace {

const std::string& meshText(int faces) {
    static std::map<int, std::string> cache;
    auto found = cache.find(faces);
    if (found == cache.end()) {
        found = cache.emplace(faces, bench::blobMeshText(faces)).first;
    }
    return found->second;
}

/// Argument: face count. Reads every value after the header line and drops it; counts bytes
/// of scene text per second.
void readValues(benchmark::State& state) {
    const std::string& text = meshText(static_cast<int>(state.range(0)));
    const std::size_t body = text.find('\n') + 1;
    for (auto _ : state) {
        MemoryInput in(text.data(), text.data() + text.size());
        in.moveTo(text.data() + body);
        ValueReader<MemoryInput> reader(in);
        while (std::unique_ptr<Obj> value = reader.value()) {
            benchmark::DoNotOptimize(value.get());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

/// Argument: face count. The whole load; counts bytes and faces per second.
void parseMesh(benchmark::State& state) {
    const int faces = static_cast<int>(state.range(0));
    const std::string& text = meshText(faces);
    for (auto _ : state) {
        std::unique_ptr<Scene> scene = parseSceneText(text);
        benchmark::DoNotOptimize(scene.get());
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * faces));
}

}  // namespace

BENCHMARK(readValues)
    ->ArgName("faces")
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(parseMesh)->ArgName("faces")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
