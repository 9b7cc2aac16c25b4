// Pattern text, a line feed, then text to match: globs, the pattern regex engine and URL patterns
// must compile or refuse, and match or not, without crashing, leaking or running away.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../../platform/data/url_pattern_regex.hpp"
#include "platform/glob.hpp"
#include "platform/url_pattern.hpp"
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto nl = in.find('\n');
  std::string_view pattern = in.substr(0, nl);
  std::string_view text = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  if (auto g = platform::GlobPattern::compile(pattern)) (void)g->matches(text);
  if (auto r = platform::url_pattern_detail::Regex::compile(pattern, size % 2)) (void)r->exec(text);
  if (auto p =
          platform::UrlPattern::compile(pattern, std::string_view("https://example.com/base/"))) {
    (void)p->exec(text, std::string_view("https://example.com/"));
    (void)p->matches(std::string("https://example.com/") + std::string(text));
    platform::UrlPatternInit init;
    init.pathname = std::string(text);
    init.hostname = std::string(text);
    (void)p->exec(init);
  }
  platform::UrlPatternInit pi;
  pi.pathname = std::string(pattern);
  pi.hostname = std::string(text);
  pi.protocol = "http";
  (void)platform::UrlPattern::compile(pi);
  return 0;
}
