/*
 * Tests UrlPattern in three groups: the program's own uses, the internal regexp engine that runs
 * component regexps, and the Web Platform Tests URLPattern data. The first group builds origin
 * patterns from configured addresses with origin_pattern_for and checks which pages they allow and
 * refuse. It also covers wildcard subdomains, malformed pattern text, very long inputs and named
 * groups. For the data file, load_wpt reads the JSON after rewriting lone surrogate escapes, and
 * skip_reason drops argument lists that only JavaScript can express. compile_entry and exec_entry
 * turn the JSON arguments into the C++ overloads, and each entry's component texts and match
 * results are compared against the expected object, with missing values filled in by
 * default_expected_component.
 */
#include "platform/url_pattern.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// The engine that runs component regexps is internal to the platform library.
#include "../../platform/data/url_pattern_regex.hpp"

namespace {

using nlohmann::json;
using platform::UrlPattern;
using platform::UrlPatternInit;
using platform::UrlPatternOptions;

// --- the program's own uses ----------------------------------------------------------------

struct OriginCase {
  // Parsed with Url::parse and handed to origin_pattern_for; its query and fragment do not appear
  // in the expected pattern.
  const char* address;   // a configured web address
  // Colons inside an IPv6 host appear escaped, as in [\:\:1], because an unescaped colon would
  // begin a named group in pattern syntax.
  const char* expected;  // its origin pattern
  // Each page must match both as a string and after Url::parse, so userinfo, an uppercase host and
  // the default port 443 must all still match.
  std::vector<const char*> allowed;
  // Checked only as strings; they differ in scheme, port or host, including a host with the origin
  // as a prefix or suffix.
  std::vector<const char*> refused;
};

const OriginCase kOriginCases[] = {
    {"https://app.example.com/start?x=1#top",
     "https://app.example.com/*",
     {"https://app.example.com/", "https://app.example.com/a/b?c#d",
      "https://user:pw@app.example.com/x", "https://APP.example.com:443/"},
     {"http://app.example.com/", "https://app.example.com:8443/", "https://example.com/",
      "https://evil.app.example.com/", "https://app.example.com.evil.test/",
      "wss://app.example.com/"}},
    {"http://localhost:8080/",
     "http://localhost:8080/*",
     {"http://localhost:8080/index.html"},
     {"http://localhost/", "http://localhost:80/", "http://localhost:8081/",
      "https://localhost:8080/"}},
    {"https://example.com:443/", "https://example.com/*", {"https://example.com/a"}, {}},
    {"http://127.0.0.1:3000/app",
     "http://127.0.0.1:3000/*",
     {"http://127.0.0.1:3000/", "http://0x7f.0.0.1:3000/x"},
     {"http://127.0.0.2:3000/"}},
    {"http://[::1]:8080/",
     "http://[\\:\\:1]:8080/*",
     {"http://[::1]:8080/x", "http://[0:0::1]:8080/"},
     {"http://[::2]:8080/", "http://[::1]/", "http://localhost:8080/"}},
    {"https://[2001:DB8::A]/",
     "https://[2001\\:db8\\:\\:a]/*",
     {"https://[2001:db8:0::a]/p"},
     {"https://[2001:db8::b]/"}},
    {"https://b\xc3\xbc\x63her.example/",
     "https://xn--bcher-kva.example/*",
     {"https://b\xc3\xbc\x63her.example/x", "https://xn--bcher-kva.example/"},
     {"https://bucher.example/"}},
};

TEST(UrlPatternOrigin, BuildsAndMatchesOriginPatterns) {
  for (const OriginCase& c : kOriginCases) {
    // Every address must parse, because origin_pattern_for takes a parsed Url rather than text.
    auto url = platform::Url::parse(c.address);
    ASSERT_TRUE(url.has_value()) << c.address;
    auto text = platform::origin_pattern_for(*url);
    ASSERT_TRUE(text.has_value()) << c.address << ": " << text.error().message;
    EXPECT_EQ(*text, c.expected);
    auto pattern = UrlPattern::compile(*text);
    ASSERT_TRUE(pattern.has_value()) << *text << ": " << pattern.error().message;
    // A pattern that refused the very address it was built from would make the configuration
    // useless.
    EXPECT_TRUE(pattern->matches(*url)) << *text << " against its own address";
    for (const char* page : c.allowed) {
      // matches is called with raw text here and with a parsed Url below, so both overloads must
      // agree.
      EXPECT_TRUE(pattern->matches(page)) << *text << " should allow " << page;
      auto parsed = platform::Url::parse(page);
      ASSERT_TRUE(parsed.has_value()) << page;
      EXPECT_TRUE(pattern->matches(*parsed)) << *text << " should allow parsed " << page;
    }
    for (const char* page : c.refused) {
      EXPECT_FALSE(pattern->matches(page)) << *text << " should refuse " << page;
    }
  }
}

TEST(UrlPatternOrigin, RefusesOtherSchemes) {
  // Only http and https addresses yield an origin pattern, so wss is refused here even though it
  // parses.
  for (const char* address : {"file:///etc/passwd", "data:text/plain,x", "wss://example.com/"}) {
    auto url = platform::Url::parse(address);
    ASSERT_TRUE(url.has_value()) << address;
    auto text = platform::origin_pattern_for(*url);
    ASSERT_FALSE(text.has_value()) << address;
    EXPECT_EQ(text.error().kind, platform::ErrorKind::invalid_input);
  }
}

TEST(UrlPatternOrigin, WildcardSubdomains) {
  // The leading * in the hostname must stand for at least one label, because bare example.com is
  // refused while a.b.example.com is allowed.
  auto pattern = UrlPattern::compile("https://*.example.com/*");
  ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
  for (const char* page : {"https://a.example.com/", "https://a.b.example.com/x?y"}) {
    EXPECT_TRUE(pattern->matches(page)) << page;
  }
  // An unparsable string or an empty string simply fails to match rather than raising an error.
  for (const char* page :
       {"https://example.com/", "https://a.example.org/", "http://a.example.com/",
        "https://a.example.com.evil.test/", "https://a.example.com:8443/", "not a url", ""}) {
    EXPECT_FALSE(pattern->matches(page)) << page;
  }
}

TEST(UrlPatternOrigin, MalformedPatternsAreReadableErrors) {
  const char* const kMalformed[] = {
      "https://example.com/(",           // unclosed regexp group
      "https://example.com/:",           // a group without a name
      "https://example.com/(a(b))",      // capturing group inside a regexp group
      "https://example.com/:a/:a",       // duplicate group name
      "https://example.com/{abc",        // unclosed group
      "https://exa mple.com/*",          // not a hostname
      "https://example.com:99999/*",     // port out of range
      "https://example.com/((?=a).)",    // lookahead: not supported
      "https://example.com/(\\1)",       // backreference: not supported
      "https://example.com/(\\p{L})",    // property escape: not supported
      "https://example.com/([a&&b&&])",  // broken class set expression
      "/relative/*",                     // no base URL
      "https://example.com/\\",          // trailing backslash
  };
  for (const char* text : kMalformed) {
    auto pattern = UrlPattern::compile(text);
    ASSERT_FALSE(pattern.has_value()) << text << " should not compile";
    EXPECT_EQ(pattern.error().kind, platform::ErrorKind::invalid_input);
    // The error message must quote the offending pattern text so that a bad configuration entry
    // can be found.
    EXPECT_NE(pattern.error().message.find(text), std::string::npos) << pattern.error().message;
  }
}

TEST(UrlPatternMatch, LongInputsNeitherOverflowNorBlowUp) {
  // A backtracking engine recurses per character, or goes exponential on nested repeats.
  auto pattern = UrlPattern::compile("https://example.com/:a+/((?:a|aa)+)x");
  ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
  const std::string long_path = "https://example.com/" + std::string(200000, 'a');
  // There is no trailing x, so every split must be ruled out without recursion depth growing per
  // character.
  EXPECT_FALSE(pattern->matches(long_path));
  // Here :a+ takes s/t and the regexp group takes the 50000 a's before the final x.
  EXPECT_TRUE(pattern->matches("https://example.com/s/t/" + std::string(50000, 'a') + "x"));
}

TEST(UrlPatternMatch, GroupsComeOutByName) {
  // :sub captures a hostname label, :id takes its own regexp \d+, and {/:rest}* repeats a
  // slash-prefixed segment zero or more times.
  auto pattern = UrlPattern::compile("https://:sub.example.com/books/:id(\\d+){/:rest}*");
  ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
  auto result = pattern->exec("https://shop.example.com/books/42/a/b");
  ASSERT_TRUE(result.has_value());
  using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;
  EXPECT_EQ(result->hostname.groups, (Groups{{"sub", "shop"}}));
  // The repeated rest group comes out as one string, a/b, with the separating slash kept.
  EXPECT_EQ(result->pathname.groups, (Groups{{"id", "42"}, {"rest", "a/b"}}));
  // x fails the \d+ rule for id, so the whole match fails.
  EXPECT_FALSE(pattern->matches("https://shop.example.com/books/x"));
}

// --- the regexp engine ----------------------------------------------------------------------
// Expected captures as an ECMAScript engine gives them with the "u" or "v" flag.

struct RegexCase {
  // Regexp source in ECMAScript syntax, passed to Regex::compile.
  const char* regex;
  bool ignore_case;
  const char* input;
  // std::nullopt means no match at all; otherwise index 0 is the whole match and each inner
  // std::nullopt is a group left unset.
  std::optional<std::vector<std::optional<std::string>>> captures;
};

// Each case pins a rule that a naive engine gets wrong, such as lazy quantifiers, alternation
// order, resetting groups per iteration, Unicode code points, case folding and v-flag class set
// operations.
const RegexCase kRegexCases[] = {
    {"^(?:\\/(.*))$", false, "/a/b", {{"/a/b", "a/b"}}},
    // An optional iteration that matches empty is no iteration.
    {"^(.*)(.*)?$", false, "foobar", {{"foobar", "foobar", std::nullopt}}},
    {"^(?:-*?)+$", false, "---", {{"---"}}},
    // Each iteration starts with the groups inside unset.
    {"^(?:(a)|b)+$", false, "ab", {{"ab", std::nullopt}}},
    {"^(a+?)(a*)$", false, "aaa", {{"aaa", "a", "aa"}}},
    {"^((?:a|ab)(?:c|bcd))(d*)$", false, "abcd", {{"abcd", "abcd", ""}}},
    {"^(x{2,3}?)(x*)$", false, "xxxxx", {{"xxxxx", "xx", "xxx"}}},
    {"^([^\\/]+?)(?:\\/([^\\/]+?))?$", false, "a/b", {{"a/b", "a", "b"}}},
    {"^(\\d+)-(\\w+)$", false, "42-a_b", {{"42-a_b", "42", "a_b"}}},
    {"^\\bfoo\\B", false, "foox", {{"foo"}}},
    {"foo", false, "xxfoo", {{"foo"}}},
    {"^(\\u{1F600}|\\uD83D\\uDE01)$",
     false,
     "\xF0\x9F\x98\x81",
     {{"\xF0\x9F\x98\x81", "\xF0\x9F\x98\x81"}}},
    {"^(.)$", false, "\xC3\xA9", {{"\xC3\xA9", "\xC3\xA9"}}},
    {"^([a-z]+)$", true, "AbC", {{"AbC", "AbC"}}},
    {"^([^a])$", true, "A", std::nullopt},
    {"^(\\x41\\u0042\\cC)$", false, "AB\x03", {{"AB\x03", "AB\x03"}}},
    {"^(?:ab|a)(?:bc|c)?$", false, "abc", {{"abc"}}},
    {"^([[a-z]--[aeiou]]+)", false, "xyzab", {{"xyz", "xyz"}}},
    {"^([\\w&&\\d]+)", false, "12a", {{"12", "12"}}},
    {"^([^[a-c][x-z]]+)", false, "dex", {{"de", "de"}}},
    {"^(?:a(?<name>b))$", false, "ab", {{"ab"}}},  // named groups do not capture here
};

TEST(UrlPatternRegex, CapturesAsEcmaScript) {
  for (const RegexCase& c : kRegexCases) {
    // The second argument turns on case-insensitive matching.
    auto regex = platform::url_pattern_detail::Regex::compile(c.regex, c.ignore_case);
    ASSERT_TRUE(regex.has_value()) << c.regex << ": " << regex.error().message;
    auto got = regex->exec(c.input);
    ASSERT_EQ(got.has_value(), c.captures.has_value()) << c.regex << " on " << c.input;
    // A case with no match has nothing further to compare.
    if (!got) continue;
    std::vector<std::optional<std::string>> strings;
    for (const auto& capture : *got) {
      // Each capture is turned into a std::string, and an unset capture is kept as std::nullopt so
      // it stays distinct from an empty string.
      strings.push_back(capture ? std::optional<std::string>(*capture) : std::nullopt);
    }
    EXPECT_EQ(strings, *c.captures) << c.regex << " on " << c.input;
  }
}

TEST(UrlPatternRegex, RejectsWhatItCannotRunExactly) {
  // Each source must fail to compile, whether it is unsupported, invalid under the v flag or too
  // large.
  const char* const kRejected[] = {
      // lookaround and backreferences
      "(?=a)",
      "(?!a)",
      "(?<=a)",
      "(?<!a)",
      "(a)\\1",
      "(?<x>a)\\k<x>",
      // property escapes, string literals, modifiers
      "\\p{L}",
      "[\\q{abc}]",
      "(?i:a)",
      // syntax errors under the "v" flag
      "a{",
      "}",
      "]",
      "*a",
      "a**",
      "^*",
      "a{2,1}",
      "(a",
      "a)",
      "\\m",
      "[a-]",
      "[(]",
      "[a&&]",
      "[a--b&&c]",
      "[z-a]",
      // too large to compile
      "(?:a{1000}){1000}",
  };
  for (const char* regex : kRejected) {
    auto compiled = platform::url_pattern_detail::Regex::compile(regex, false);
    // Only the failure itself is checked here, not the error kind or message.
    EXPECT_FALSE(compiled.has_value()) << regex;
  }
}

// --- the Web Platform Tests' data ----------------------------------------------------------
//
// Every entry runs, except those that only the JavaScript binding can express:
//  - "inputs" giving a dictionary and then a base URL string, and "pattern" giving a
//    dictionary and then a base URL string, or options before the base URL: the JavaScript
//    constructor and exec() throw a TypeError for these argument lists; the C++ overloads have
//    no such signature, so there is nothing to call.
// They are reported as skipped, with that reason.

const char* const kComponents[] = {"protocol", "username", "password", "hostname",
                                   "port",     "pathname", "search",   "hash"};

// index is the entry's position in the JSON array and gives each test its name.
struct WptEntry {
  std::size_t index;
  json data;
};

// JavaScript strings may hold lone surrogates, which the binding's USVString conversion turns
// into U+FFFD before URLPattern sees them; do the same to the JSON escapes.
std::string replace_lone_surrogates(const std::string& text) {
  auto surrogate_at = [&](std::size_t i) -> int {  // 1 high, 2 low, 0 neither
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return 0;
    const auto value = std::stoul(text.substr(i + 2, 4), nullptr, 16);
    return value >= 0xD800 && value <= 0xDBFF ? 1 : value >= 0xDC00 && value <= 0xDFFF ? 2 : 0;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    const int kind = surrogate_at(i);
    // A high surrogate followed directly by a low one is a valid pair, so all twelve characters
    // are copied as they are.
    if (kind == 1 && surrogate_at(i + 6) == 2) {
      out += text.substr(i, 12);
      i += 12;
    } else if (kind != 0) {
      out += "\\uFFFD";
      i += 6;
    } else {
      // Any other escape, including \\, is copied as two characters.
      out += text.substr(i, 2);
      i += 2;
    }
  }
  return out;
}

std::vector<WptEntry> load_wpt() {
  // JORV_TEST_DATA names the test data directory at build time.
  std::ifstream in(JORV_TEST_DATA "/wpt/urlpatterntestdata.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With exceptions off, a parse failure yields a non-array value, so the list comes back empty
  // and WptUrlPatternData.IsThere fails instead of the whole binary aborting.
  json all = json::parse(replace_lone_surrogates(text), nullptr, /*allow_exceptions=*/false);
  std::vector<WptEntry> out;
  if (!all.is_array()) return out;
  for (std::size_t i = 0; i < all.size(); ++i) out.push_back({i, all[i]});
  return out;
}

// Only string-valued keys are copied. baseURL goes to base_url, and any component left out stays
// std::nullopt.
UrlPatternInit init_from(const json& object) {
  UrlPatternInit init;
  auto take = [&](const char* key, std::optional<std::string>& out) {
    if (object.contains(key) && object[key].is_string()) out = object[key].get<std::string>();
  };
  take("protocol", init.protocol);
  take("username", init.username);
  take("password", init.password);
  take("hostname", init.hostname);
  take("port", init.port);
  take("pathname", init.pathname);
  take("search", init.search);
  take("hash", init.hash);
  take("baseURL", init.base_url);
  return init;
}

// The reason an entry is out of scope, or "" to run it.
std::string skip_reason(const json& entry) {
  // The pattern array's forms are a string or a dictionary, optionally followed by a base URL
  // string and then an options object.
  const json& pattern = entry["pattern"];
  if (pattern.size() >= 2 && pattern[0].is_object() && pattern[1].is_string()) {
    return "pattern: dictionary with a base URL string (JavaScript-only argument list)";
  }
  // An object in second place of a three-or-more list puts options before the base URL.
  if (pattern.size() >= 3 && pattern[1].is_object()) {
    return "pattern: options before the base URL (JavaScript-only argument list)";
  }
  if (entry.contains("inputs") && entry["inputs"].size() >= 2 && entry["inputs"][0].is_object()) {
    return "inputs: dictionary with a base URL string (JavaScript-only argument list)";
  }
  return "";
}

// Arguments after the first are scanned by type. A string becomes the base URL (the last one wins)
// and an object supplies ignoreCase.
platform::Result<UrlPattern> compile_entry(const json& pattern) {
  UrlPatternOptions options;
  std::optional<std::string> base;
  for (std::size_t i = 1; i < pattern.size(); ++i) {
    if (pattern[i].is_string()) base = pattern[i].get<std::string>();
    if (pattern[i].is_object()) options.ignore_case = pattern[i].value("ignoreCase", false);
  }
  // An empty argument list compiles the same as an empty dictionary.
  if (pattern.empty()) return UrlPattern::compile(UrlPatternInit{}, options);
  if (pattern[0].is_object()) return UrlPattern::compile(init_from(pattern[0]), options);
  const std::string text = pattern[0].get<std::string>();
  if (base) return UrlPattern::compile(text, std::string_view(*base), options);
  return UrlPattern::compile(text, std::nullopt, options);
}

// Any name other than the first seven falls through to hash; kComponents only ever passes the
// eight component names.
const std::string& component_of(const UrlPattern& p, std::string_view name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

const platform::UrlPatternComponentResult& component_of(const platform::UrlPatternResult& r,
                                                        std::string_view name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

// Reports whether entry[key] is an array containing the component name.
bool listed(const json& entry, std::string_view key, std::string_view component) {
  if (!entry.contains(key)) return false;
  for (const json& c : entry[key]) {
    if (c == component) return true;
  }
  return false;
}

// The pattern text a component is expected to have when the entry does not say: as written
// (when not empty), "*" when an earlier component is given, else inherited from the base URL,
// else "*".
std::string default_expected_component(const json& entry, std::string_view component) {
  // exactly_empty_components overrides every other rule.
  const json& pattern = entry["pattern"];
  if (listed(entry, "exactly_empty_components", component)) return "";
  const std::string key(component);
  // A given but empty value does not count as written and falls through to the rules below.
  if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains(key) &&
      !pattern[0][key].get<std::string>().empty()) {
    return pattern[0][key].get<std::string>();
  }
  // Components in URL order, each with the components before it. username and password have none,
  // so giving another component never makes them "*".
  static const std::vector<std::pair<std::string_view, std::vector<std::string>>> kEarlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (!pattern.empty() && pattern[0].is_object()) {
    // Example: pattern [{"pathname":"/foo"}] gives "*" for search and hash because pathname
    // precedes them. Protocol has nothing earlier and no base URL, so it also ends as "*".
    for (const auto& [name, earlier] : kEarlier) {
      if (name != component) continue;
      for (const std::string& e : earlier) {
        if (pattern[0].contains(e)) return "*";
      }
    }
  }
  std::optional<std::string> base;
  if (!pattern.empty() && pattern[0].is_object() && pattern[0].contains("baseURL")) {
    base = pattern[0]["baseURL"].get<std::string>();
  } else if (pattern.size() > 1 && pattern[1].is_string()) {
    base = pattern[1].get<std::string>();
  }
  // username and password are never inherited from the base URL.
  if (base && component != "username" && component != "password") {
    auto url = platform::Url::parse(*base);
    if (url) {
      if (component == "protocol") return std::string(url->scheme());
      if (component == "hostname") return std::string(url->hostname());
      if (component == "port") return url->port();
      if (component == "pathname") return std::string(url->pathname());
      // A base URL without a query or fragment leaves search or hash as "".
      if (component == "search") return std::string(url->query().value_or(""));
      if (component == "hash") return std::string(url->fragment().value_or(""));
    }
  }
  return "*";
}

// Mirrors compile_entry: an empty list, a dictionary, or a URL string with an optional base
// string.
std::optional<platform::UrlPatternResult> exec_entry(const UrlPattern& p, const json& inputs) {
  if (inputs.empty()) return p.exec(UrlPatternInit{});
  if (inputs[0].is_object()) return p.exec(init_from(inputs[0]));
  const std::string url = inputs[0].get<std::string>();
  if (inputs.size() > 1) return p.exec(url, std::string_view(inputs[1].get<std::string>()));
  return p.exec(url, std::nullopt);
}

// ctest lists the parameter; show the entry rather than its bytes.
void PrintTo(const WptEntry& entry, std::ostream* os) {
  *os << entry.data["pattern"].dump() << ' ' << entry.data.value("inputs", json()).dump();
}

class WptUrlPattern : public testing::TestWithParam<WptEntry> {};

TEST_P(WptUrlPattern, Entry) {
  const json& entry = GetParam().data;
  SCOPED_TRACE(entry.dump());
  // Skipped entries are reported with their reason instead of passing silently.
  if (std::string reason = skip_reason(entry); !reason.empty()) GTEST_SKIP() << reason;

  auto pattern = compile_entry(entry["pattern"]);
  // An entry expected to fail compiling checks nothing else.
  if (entry.value("expected_obj", json()) == "error") {
    EXPECT_FALSE(pattern.has_value()) << "compiled, but should not";
    return;
  }
  ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
  // With no expected_obj, every component is checked against its default.
  const json expected_obj = entry.value("expected_obj", json::object());
  for (const char* component : kComponents) {
    const std::string expected = expected_obj.contains(component)
                                     ? expected_obj[component].get<std::string>()
                                     : default_expected_component(entry, component);
    EXPECT_EQ(component_of(*pattern, component), expected) << "component " << component;
  }

  // Entries without inputs test only the compiled component texts.
  if (!entry.contains("inputs")) return;
  auto result = exec_entry(*pattern, entry["inputs"]);
  const json& expected_match = entry["expected_match"];
  // A null expected_match means the inputs must not match.
  if (expected_match.is_null()) {
    EXPECT_FALSE(result.has_value()) << "matched, but should not";
    return;
  }
  ASSERT_TRUE(result.has_value()) << "no match";
  for (const char* component : kComponents) {
    json expected;
    if (expected_match.contains(component)) {
      expected = expected_match[component];
    } else {
      // A component the entry leaves out expects empty input and a single "0" group holding "",
      // unless it is listed as exactly empty, in which case it expects no groups.
      expected = {{"input", ""}, {"groups", json::object()}};
      if (!listed(entry, "exactly_empty_components", component)) expected["groups"]["0"] = "";
    }
    const auto& got = component_of(*result, component);
    json groups = json::object();
    // Unset groups become JSON null so they compare against the data's null values.
    for (const auto& [name, value] : got.groups) {
      groups[name] = value ? json(*value) : json(nullptr);
    }
    EXPECT_EQ(got.input, expected["input"].get<std::string>()) << "component " << component;
    EXPECT_EQ(groups, expected["groups"]) << "component " << component;
  }
}

std::string entry_name(const testing::TestParamInfo<WptEntry>& param) {
  return "entry" + std::to_string(param.param.index);
}

// load_wpt runs when tests are registered, so a missing file yields no instances rather than
// failures.
INSTANTIATE_TEST_SUITE_P(Data, WptUrlPattern, testing::ValuesIn(load_wpt()), entry_name);

// This catches a missing or unreadable data file, which would otherwise leave the suite empty and
// passing.
TEST(WptUrlPatternData, IsThere) { EXPECT_GT(load_wpt().size(), 300u); }

}  // namespace
