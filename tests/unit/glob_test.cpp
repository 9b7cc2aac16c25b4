/*
 * Table-driven tests of GlobPattern. Each table case compiles a pattern and checks that text()
 * returns it unchanged, then checks which whole strings it accepts and rejects. Separate tests
 * cover the patterns that must be rejected, literal detection, and a many-star pattern run against
 * long input.
 */
#include "platform/glob.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::GlobPattern;

// One pattern with texts it must match in full and texts it must not; an empty not_matching list
// means every text tried is expected to match.
struct MatchCase {
  const char* pattern;
  std::vector<const char*> matching;
  std::vector<const char*> not_matching;
};

// Matching covers the whole string and is case-sensitive, so "jorv" rejects "jorv-1" and "Jorv".
// "?" takes one UTF-8 character: the two-byte "\xc3\xa9" counts as one, while "ab" fails. In
// brackets a leading "]" and a "-" at either end are literal, and a leading "!" or "^" negates the
// set.
const MatchCase kMatchCases[] = {
    // The labels grants name.
    {"jorv", {"jorv"}, {"", "jorv-1", "jor", "Jorv", "xjorv"}},
    {"jorv-*", {"jorv-", "jorv-1", "jorv-2", "jorv-12", "jorv-a-b"}, {"jorv", "jorv1", "xjorv-1"}},
    {"*", {"", "a", "jorv-1"}, {}},
    {"**", {"", "abc"}, {}},
    {"a*b*c", {"abc", "aXbYc", "abbc", "acbc", "abcbc"}, {"ab", "acb", "abcx"}},
    {"*-*", {"-", "a-b", "jorv-1-2"}, {"ab"}},
    {"?", {"a", "\xc3\xa9"}, {"", "ab"}},
    {"jorv-?", {"jorv-1"}, {"jorv-", "jorv-12"}},
    {"[abc]x", {"ax", "cx"}, {"dx", "x", "abx"}},
    {"jorv-[0-9]", {"jorv-0", "jorv-9"}, {"jorv-a", "jorv-10"}},
    {"[!0-9]", {"a", "-"}, {"5", ""}},
    {"[^a-cx]", {"d", "y"}, {"a", "b", "x"}},
    {"[]]", {"]"}, {"a"}},
    {"[!]]", {"a"}, {"]"}},
    {"[a-]", {"a", "-"}, {"b"}},
    {"[-a]", {"a", "-"}, {"b"}},
    {"[\\]\\-]", {"]", "-"}, {"\\"}},
    {"[\xc3\xa0-\xc3\xbf]", {"\xc3\xa9"}, {"e", "\xc3\x80"}},
    // Escapes make metacharacters literal.
    {"\\*", {"*"}, {"a", ""}},
    {"a\\?", {"a?"}, {"ab"}},
    {"\\[x]", {"[x]"}, {"x"}},
    {"\\\\", {"\\"}, {"\\\\"}},
    {"\\a", {"a"}, {"\\a"}},
    // A trailing star must be reached even after the text runs out.
    {"abc*", {"abc", "abcdef"}, {"ab"}},
    // Text that is not UTF-8 matches wildcards but no literal.
    {"a?c",
     {"a\xff"
      "c"},
     {"a\xff\xff"
      "c"}},
};

TEST(GlobPattern, MatchesWholeStrings) {
  for (const MatchCase& c : kMatchCases) {
    auto glob = GlobPattern::compile(c.pattern);
    // ASSERT stops at the first pattern that fails to compile, since the loop below would
    // otherwise dereference an empty result.
    ASSERT_TRUE(glob.has_value()) << c.pattern << ": " << glob.error().message;
    EXPECT_EQ(glob->text(), c.pattern);
    for (const char* text : c.matching) {
      EXPECT_TRUE(glob->matches(text)) << c.pattern << " should match \"" << text << '"';
    }
    for (const char* text : c.not_matching) {
      EXPECT_FALSE(glob->matches(text)) << c.pattern << " should not match \"" << text << '"';
    }
  }
}

// Each pattern must fail with invalid_input, and its message must quote the pattern: unclosed or
// empty brackets, a trailing backslash, the reversed range "[z-a]", and bytes that are not UTF-8.
TEST(GlobPattern, RejectsMalformedPatterns) {
  for (const char* pattern :
       {"jorv-[", "[abc", "[!", "[]", "[a-", "x\\", "[\\", "[z-a]", "bad\xff"}) {
    auto glob = GlobPattern::compile(pattern);
    ASSERT_FALSE(glob.has_value()) << pattern;
    EXPECT_EQ(glob.error().kind, platform::ErrorKind::invalid_input);
    EXPECT_NE(glob.error().message.find(pattern), std::string::npos) << glob.error().message;
  }
}

// A pattern is literal when it has no unescaped wildcard or bracket, so the escaped star in
// "jorv\\*" still counts as literal.
TEST(GlobPattern, TellsLiteralPatterns) {
  EXPECT_TRUE(GlobPattern::compile("jorv")->is_literal());
  EXPECT_TRUE(GlobPattern::compile("jorv\\*")->is_literal());
  EXPECT_FALSE(GlobPattern::compile("jorv-*")->is_literal());
  EXPECT_FALSE(GlobPattern::compile("jorv-[12]")->is_literal());
}

// A backtracking matcher takes exponential time here; a test that ends at all shows there is
// none (the speed itself is the benchmark's business).
TEST(GlobPattern, ManyStarsDoNotBacktrackExponentially) {
  // Twelve stars before a final "b": with 5000 'a's and no 'b', a backtracker would try the star
  // splits combinatorially before failing.
  auto glob = GlobPattern::compile("a*a*a*a*a*a*a*a*a*a*a*a*b");
  ASSERT_TRUE(glob.has_value());
  EXPECT_FALSE(glob->matches(std::string(5000, 'a')));
  EXPECT_TRUE(glob->matches(std::string(5000, 'a') + "b"));
}

}  // namespace
