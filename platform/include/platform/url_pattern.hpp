#pragma once
// URL patterns as the URL Pattern Standard defines them: "https://*.example.com/*",
// "/books/:id(\\d+)", or one pattern per URL component. Each component's pattern text is
// canonicalised through the URL parser and compiled to a regular expression; a URL matches
// when every component does. Matching takes time linear in the URL (no backtracking), and a
// compiled pattern is immutable, so one may be shared between threads.
//
// Regexp groups "(...)" take the ECMAScript syntax with the "v" flag, except lookaround
// assertions, backreferences, \p{...}, \q{...} and "(?i:...)" modifiers: those are compile
// errors, never different matches. Two departures that cannot change whether a URL matches:
// case folding under `ignore_case` covers ASCII (and the two code points that fold into it),
// which is all that canonical components hold; and a named group inside a regexp group,
// "(a(?<x>b))", does not capture, so it cannot shift the numbering of the pattern's groups.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.hpp"
#include "platform/url.hpp"

namespace platform {

// A pattern, or a URL to match, given by components (the standard's URLPatternInit). For a
// pattern, an absent component is "*" unless it comes from `base_url`.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash;
  std::optional<std::string> base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;  // for pathname, search and hash
};

struct UrlPatternComponentResult {
  std::string input;  // the canonical component that was matched
  // Group name (numbered groups are "0", "1", ...) and what it matched; nullopt for a group
  // that took no part, such as an absent optional one.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
 public:
  // A constructor string such as "https://*.example.com/*", resolved against `base` when it
  // is relative. Errors describe the malformed part.
  static Result<UrlPattern> compile(std::string_view pattern,
                                    std::optional<std::string_view> base = {},
                                    UrlPatternOptions options = {});
  static Result<UrlPattern> compile(const UrlPatternInit& init, UrlPatternOptions options = {});

  // Whether the URL matches. Input that is no URL matches nothing.
  bool matches(std::string_view url, std::optional<std::string_view> base = {}) const;
  bool matches(const Url& url) const;
  bool matches(const UrlPatternInit& input) const;

  // The match with each component's groups; nullopt when there is none.
  std::optional<UrlPatternResult> exec(std::string_view url,
                                       std::optional<std::string_view> base = {}) const;
  std::optional<UrlPatternResult> exec(const Url& url) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

  // The normalised pattern text of each component.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;

  // True when some component has a regexp group "(...)".
  bool has_regexp_groups() const;

  struct Compiled;  // the compiled components

 private:
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  std::shared_ptr<const Compiled> compiled_;
};

// The pattern "scheme://host[:port]/*" that matches every URL of the origin of `url`: the host
// escaped for the pattern syntax (an IPv6 literal becomes "[\:\:1]"), the port only when it is
// not the scheme's default. Fails for a URL that is not http or https.
Result<std::string> origin_pattern_for(const Url& url);

}  // namespace platform
