// Conformance of platform::Url and platform::domain_to_ascii with the Web Platform Tests data
// (tests/data/wpt): one test per entry, named after its index in the file.

#include "platform/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using platform::Url;

// index counts every array element, including comment strings, so a test name matches the entry's
// position in the file.
struct Entry {
  std::size_t index;
  json data;
};

void PrintTo(const Entry& entry, std::ostream* out) {
  *out << "entry " << entry.index << " " << entry.data.dump();
}

// A missing file gives an empty list, which UrlTestDataFiles.AreThere reports. Malformed JSON
// throws from json::parse.
std::vector<Entry> load(const char* name) {
  std::ifstream in(std::string(JORV_TEST_DATA) + "/wpt/" + name);
  if (!in) return {};
  const json document = json::parse(in);
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < document.size(); ++i) {
    // Strings between the entries are comments.
    if (document[i].is_object()) entries.push_back({i, document[i]});
  }
  return entries;
}

std::string entry_name(const testing::TestParamInfo<Entry>& info) {
  return "entry_" + std::to_string(info.param.index);
}

// Entries known to fail, with the reason. They are reported as skipped with that reason, and
// an entry that starts passing fails so that the list stays true.
const std::map<std::size_t, const char*> kUrlExceptions = {};
// Both maps are empty, so every entry must pass.
const std::map<std::size_t, const char*> kToAsciiExceptions = {};

// Unlisted entries must have no problems. A listed entry is skipped while it still fails, and it
// fails once it passes.
void judge(const std::map<std::size_t, const char*>& exceptions, const Entry& entry,
           const std::string& problems) {
  const std::string input = entry.data["input"].get<std::string>();
  const auto known = exceptions.find(entry.index);
  if (known == exceptions.end()) {
    EXPECT_TRUE(problems.empty()) << "entry " << entry.index << " input \"" << input << "\":\n"
                                  << problems;
  } else if (problems.empty()) {
    ADD_FAILURE() << "entry " << entry.index << " is listed as a known exception but passes";
  } else {
    GTEST_SKIP() << "known exception: " << known->second << "\n" << problems;
  }
}

// Each mismatch appends one line, so a single test reports every differing field at once.
void compare(std::string& problems, const char* what, std::string_view got,
             const std::string& expected) {
  if (got != expected) {
    problems +=
        std::string(what) + ": got \"" + std::string(got) + "\", expected \"" + expected + "\"\n";
  }
}

class UrlTestData : public testing::TestWithParam<Entry> {};

TEST_P(UrlTestData, Parses) {
  const json& e = GetParam().data;
  const std::string input = e["input"];
  const bool has_base = e.contains("base") && e["base"].is_string();
  // A base that is absent or not a string parses the input alone.
  const auto url = has_base ? Url::parse(input, e["base"].get<std::string>()) : Url::parse(input);
  std::string problems;
  // Entries marked failure must not parse, and their other fields are ignored.
  if (e.value("failure", false)) {
    if (url) problems = "parsed as \"" + std::string(url->href()) + "\", expected a failure\n";
  } else if (!url) {
    problems = "failed: " + url.error().message + "\n";
  } else {
    compare(problems, "href", url->href(), e["href"]);
    compare(problems, "protocol", url->protocol(), e["protocol"]);
    compare(problems, "username", url->username(), e["username"]);
    compare(problems, "password", url->password(), e["password"]);
    compare(problems, "host", url->host(), e["host"]);
    compare(problems, "hostname", url->hostname(), e["hostname"]);
    compare(problems, "port", url->port(), e["port"]);
    compare(problems, "pathname", url->pathname(), e["pathname"]);
    compare(problems, "search", url->search(), e["search"]);
    compare(problems, "hash", url->hash(), e["hash"]);
    // origin is compared only for entries that list it.
    if (e.contains("origin")) compare(problems, "origin", url->origin().serialize(), e["origin"]);
    // The serialization must parse back to itself.
    const auto again = Url::parse(url->href());
    if (!again) {
      problems += "href does not parse again: " + again.error().message + "\n";
    } else {
      compare(problems, "href parsed again", again->href(), std::string(url->href()));
    }
  }
  judge(kUrlExceptions, GetParam(), problems);
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData, testing::ValuesIn(load("urltestdata.json")), entry_name);

class ToAsciiData : public testing::TestWithParam<Entry> {};

// Each entry goes through domain_to_ascii and through the host of an https: URL.
TEST_P(ToAsciiData, Converts) {
  const json& e = GetParam().data;
  const std::string input = e["input"];
  // A null output means the conversion must fail, both in domain_to_ascii and as a URL host.
  const bool fails = e["output"].is_null();
  const std::string output = fails ? "" : e["output"].get<std::string>();
  std::string problems;

  const auto ascii = platform::domain_to_ascii(input);
  if (fails && ascii) problems += "domain_to_ascii gave \"" + *ascii + "\", expected a failure\n";
  if (!fails) {
    if (!ascii) {
      problems += "domain_to_ascii failed: " + ascii.error().message + "\n";
    } else {
      compare(problems, "domain_to_ascii", *ascii, output);
    }
  }

  // The input becomes the host of an https URL with path /x. A pathname other than /x would mean
  // some of the input was not read as host.
  const auto url = Url::parse("https://" + input + "/x");
  if (fails && url) problems += "URL parsed as \"" + std::string(url->href()) + "\"\n";
  if (!fails) {
    if (!url) {
      problems += "URL failed: " + url.error().message + "\n";
    } else {
      compare(problems, "hostname", url->hostname(), output);
      compare(problems, "pathname", url->pathname(), "/x");
    }
  }
  judge(kToAsciiExceptions, GetParam(), problems);
}

INSTANTIATE_TEST_SUITE_P(Wpt, ToAsciiData, testing::ValuesIn(load("toascii.json")), entry_name);

// These minimum counts catch data files that are missing or truncated, which would otherwise leave
// the parameterized suites empty.
TEST(UrlTestDataFiles, AreThere) {
  EXPECT_GT(load("urltestdata.json").size(), 800u);
  EXPECT_GT(load("toascii.json").size(), 80u);
}

}  // namespace
