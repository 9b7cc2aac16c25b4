// Fuzzes platform::Url: parsing must not crash, and any URL it accepts must serialize to an
// href that parses back to the same href, also after each setter. Input after the first
// newline is used as a base for the part before it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/url.hpp"

namespace {

using platform::Url;

void expect_stable(const Url& url) {
  const auto again = Url::parse(url.href());
  if (!again || again->href() != url.href()) __builtin_trap();
}

void exercise(std::string_view input, const Url* base) {
  const auto url = Url::parse(input, base);
  if (!url) return;
  expect_stable(*url);
  // Every accessor reads within the serialization.
  (void)url->protocol(), (void)url->username(), (void)url->password(), (void)url->host();
  (void)url->port(), (void)url->pathname(), (void)url->search(), (void)url->hash();
  (void)url->origin().serialize();

  // The input doubles as the value for each setter.
  bool (Url::*setters[])(std::string_view) = {
      &Url::set_protocol, &Url::set_username, &Url::set_password,
      &Url::set_host,     &Url::set_hostname, &Url::set_port,
      &Url::set_pathname, &Url::set_search,   &Url::set_hash,
  };
  for (auto setter : setters) {
    Url copy = *url;
    (copy.*setter)(input);
    expect_stable(copy);
  }
  Url copy = *url;
  copy.clear_credentials();
  copy.clear_fragment();
  expect_stable(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  exercise(input, nullptr);
  (void)platform::domain_to_ascii(input);
  const std::size_t newline = input.find('\n');
  if (newline != std::string_view::npos) {
    const auto base = Url::parse(input.substr(newline + 1));
    if (base) exercise(input.substr(0, newline), &*base);
  }
  return 0;
}
