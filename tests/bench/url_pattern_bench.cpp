// How fast label globs and URL patterns compile and match, including inputs that make a
// backtracking matcher go exponential.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/glob.hpp"
#include "platform/url_pattern.hpp"

namespace {

void BM_GlobMatchLabel(benchmark::State& state) {
  auto glob = platform::GlobPattern::compile("jorv-*");
  for (auto _ : state) benchmark::DoNotOptimize(glob->matches("jorv-12"));
}
BENCHMARK(BM_GlobMatchLabel);

// Linear in the text: no blow-up however many stars.
void BM_GlobManyStars(benchmark::State& state) {
  auto glob = platform::GlobPattern::compile("a*a*a*a*a*a*a*a*a*a*b");
  const std::string text(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(glob->matches(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GlobManyStars)->Range(64, 64 << 10)->Complexity();

void BM_UrlPatternCompileOrigin(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::UrlPattern::compile("https://app.example.com/*"));
  }
}
BENCHMARK(BM_UrlPatternCompileOrigin);

// The permission check: a page's parsed address against a grant's origin pattern.
void BM_UrlPatternMatchOrigin(benchmark::State& state) {
  auto pattern = platform::UrlPattern::compile("https://app.example.com/*");
  auto url = platform::Url::parse("https://app.example.com/some/page/path?query=1#frag");
  for (auto _ : state) benchmark::DoNotOptimize(pattern->matches(*url));
}
BENCHMARK(BM_UrlPatternMatchOrigin);

void BM_UrlPatternMatchParsedUrl(benchmark::State& state) {
  auto pattern = platform::UrlPattern::compile("https://*.example.com/*");
  auto url = platform::Url::parse("https://app.example.com/some/page/path?query=1#frag");
  for (auto _ : state) benchmark::DoNotOptimize(pattern->matches(*url));
}
BENCHMARK(BM_UrlPatternMatchParsedUrl);

void BM_UrlPatternMatchString(benchmark::State& state) {
  auto pattern = platform::UrlPattern::compile("https://*.example.com/*");
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        pattern->matches("https://app.example.com/some/page/path?query=1#frag"));
  }
}
BENCHMARK(BM_UrlPatternMatchString);

// Nested repeats that backtracking engines take exponential time on; linear here.
void BM_UrlPatternNestedRepeats(benchmark::State& state) {
  auto pattern = platform::UrlPattern::compile("https://example.com/((?:a|aa)+)x");
  const std::string url =
      "https://example.com/" + std::string(static_cast<std::size_t>(state.range(0)), 'a');
  for (auto _ : state) benchmark::DoNotOptimize(pattern->matches(url));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_UrlPatternNestedRepeats)->Range(64, 64 << 10)->Complexity();

}  // namespace

BENCHMARK_MAIN();
