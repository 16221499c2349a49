// Lookup + decode of every embedded UI asset, as the private scheme serves them.
#include "config/asset_server.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace vanoku::assets {
// The embedded asset table the benchmarks read, declared extern so the same table the host serves
// is measured.
extern const Table ui_assets;
}

namespace {
using namespace vanoku;

// Rebuilds one request path per named entry: a '/' prefixed to the name_size bytes at names +
// name_offset. Entries with a zero name_size are skipped, so only named slots become paths.
std::vector<std::string> asset_paths() {
  std::vector<std::string> paths;
  const auto& t = assets::ui_assets;
  for (std::uint32_t i = 0; i < t.entry_count; ++i)
    if (t.entries[i].name_size) paths.push_back("/" + std::string(t.names + t.entries[i].name_offset, t.entries[i].name_size));
  return paths;
}

void BM_ServeEveryAsset(benchmark::State& state) {
  const auto paths = asset_paths();
  size_t bytes = 0;
  for (auto _ : state)
    for (const auto& p : paths) {
      // The null log makes serve_asset skip its fallback messages, so the timing covers the
      // lookup, decompression and content typing.
      auto a = config::serve_asset(assets::ui_assets, p, nullptr);
      // bytes accumulates over every iteration, so SetBytesProcessed reports decoded bytes per
      // second across the whole run.
      bytes += a->bytes.size();
      benchmark::DoNotOptimize(a);
    }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["assets"] = static_cast<double>(paths.size());
}
BENCHMARK(BM_ServeEveryAsset)->Unit(benchmark::kMillisecond);

void BM_ServeIndexHtmlForARoute(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(config::serve_asset(assets::ui_assets, "/settings/account/profile", nullptr));
}
BENCHMARK(BM_ServeIndexHtmlForARoute)->Unit(benchmark::kMicrosecond);

// The slowest single asset (best of five tries each), against the 2 ms budget per request.
void report_slowest() {
  double worst = 0;
  std::string worst_path;
  size_t worst_size = 0;
  for (const auto& p : asset_paths()) {
    // Best of five, so one slow run does not decide which asset is the worst.
    double best = 1e9;
    size_t size = 0;
    for (int i = 0; i < 5; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      auto a = config::serve_asset(assets::ui_assets, p, nullptr);
      auto dt = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      size = a->bytes.size();
      best = std::min(best, dt);
    }
    // worst starts at 0, so the first measured path always replaces it; strict > keeps the earlier
    // path on ties.
    if (best > worst) worst = best, worst_path = p, worst_size = size;
  }
  // A ratio above 1 means over budget, e.g. 3 ms gives 1.50.
  std::printf("slowest asset: %s (%zu bytes) %.3f ms; budget 2 ms; ratio %.2f\n", worst_path.c_str(), worst_size, worst,
              worst / 2.0);
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before Initialize, so the report prints once, ahead of the benchmark output, whatever
  // benchmark filter is passed.
  report_slowest();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
