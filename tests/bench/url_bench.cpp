// Parses every input of the WPT urltestdata.json (against its base, when it has one) and
// reports the time per address; scripts/bench-url.sh sets it beside Node's URL.

#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/url.hpp"

namespace {

struct Case {
  std::string input;
  std::string base;
  bool has_base = false;
};

std::vector<Case> load_cases() {
  std::ifstream in(std::string(JORV_TEST_DATA) + "/wpt/urltestdata.json");
  std::vector<Case> cases;
  if (!in) return cases;
  for (const auto& entry : nlohmann::json::parse(in)) {
    if (!entry.is_object()) continue;
    Case c;
    c.input = entry["input"];
    if (entry.contains("base") && entry["base"].is_string()) {
      c.base = entry["base"];
      c.has_base = true;
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

// Both the base and the input are parsed each time, as `new URL(input, base)` does.
void BM_ParseWptInputs(benchmark::State& state) {
  const std::vector<Case> cases = load_cases();
  if (cases.empty()) {
    state.SkipWithError("tests/data/wpt/urltestdata.json not found");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const Case& c : cases) {
      auto url = c.has_base ? platform::Url::parse(c.input, std::string_view(c.base))
                            : platform::Url::parse(c.input);
      if (url) bytes += url->href().size();
      benchmark::DoNotOptimize(url);
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cases.size()));
  state.counters["addresses"] = static_cast<double>(cases.size());
}
BENCHMARK(BM_ParseWptInputs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
