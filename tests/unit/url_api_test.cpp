// platform::Url beyond the WPT data: setters with their state overrides, origins, the referrer
// helpers, default ports, IPv4 number forms, percent-encoding per component, error texts and
// long inputs.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/url.hpp"

namespace {

using platform::Url;

// A parse failure is recorded without stopping the test. about:blank is returned in its place, so
// the later checks on the result fail visibly.
Url must_parse(std::string_view input) {
  auto url = Url::parse(input);
  EXPECT_TRUE(url) << input << ": " << (url ? "" : url.error().message);
  return url ? *url : *Url::parse("about:blank");
}

// accepted is the setter's return value. A refused setter can still change the URL, as the
// a.b:99999 host case shows.
struct SetterCase {
  const char* href;
  const char* setter;
  const char* value;
  const char* expected;  // href afterwards
  bool accepted;
};

// The setter name is mapped to the Url member of the same name. An unknown name fails the test and
// returns false.
bool apply(Url& url, std::string_view setter, std::string_view value) {
  if (setter == "protocol") return url.set_protocol(value);
  if (setter == "username") return url.set_username(value);
  if (setter == "password") return url.set_password(value);
  if (setter == "host") return url.set_host(value);
  if (setter == "hostname") return url.set_hostname(value);
  if (setter == "port") return url.set_port(value);
  if (setter == "pathname") return url.set_pathname(value);
  if (setter == "search") return url.set_search(value);
  if (setter == "hash") return url.set_hash(value);
  if (setter == "href") return url.set_href(value);
  ADD_FAILURE() << "no setter " << setter;
  return false;
}

TEST(UrlSetters, FollowTheStateOverrides) {
  // The cases cover refused scheme changes: special to non-special and back, into file with
  // credentials, and a leading digit. They also cover which characters each credential field
  // encodes, host and port parsing that stops at the first invalid character, and the encoding of
  // path, search and hash.
  const SetterCase cases[] = {
      {"http://h/", "protocol", "https", "https://h/", true},
      {"http://h:443/", "protocol", "https", "https://h/", true},
      {"http://h/", "protocol", "wss:ignored", "wss://h/", true},
      {"http://h/", "protocol", "foo", "http://h/", false},
      {"foo://h/", "protocol", "http", "foo://h/", false},
      {"http://u@h/", "protocol", "file", "http://u@h/", false},
      {"file:///x", "protocol", "http", "file:///x", false},
      {"http://h/", "protocol", "1x", "http://h/", false},
      {"http://h/", "username", "a b@:", "http://a%20b%40%3A@h/", true},
      {"http://u:p@h/", "username", "", "http://:p@h/", true},
      {"file:///x", "username", "u", "file:///x", false},
      {"foo:opaque", "username", "u", "foo:opaque", false},
      {"http://u@h/", "password", "p:w", "http://u:p%3Aw@h/", true},
      {"http://u:p@h/", "password", "", "http://u@h/", true},
      {"http://h/p", "host", "example.com:8080", "http://example.com:8080/p", true},
      {"http://h/p", "host", "EXAMPLE.com\t", "http://example.com/p", true},
      {"http://h/p", "host", "", "http://h/p", false},
      {"http://h/p", "host", "a.b:99999", "http://a.b/p", false},  // the host part sticks
      {"foo://h/p", "host", "", "foo:///p", true},
      {"foo://u@h/p", "host", "", "foo://u@h/p", false},
      {"file://h/p", "host", "localhost", "file:///p", true},
      {"foo:opaque", "host", "h", "foo:opaque", false},
      {"http://h:81/p", "hostname", "x:99", "http://h:81/p", false},
      {"http://h:81/p", "hostname", "x", "http://x:81/p", true},
      {"http://h/", "hostname", "[::1]", "http://[::1]/", true},
      {"http://h/", "port", "8080abc", "http://h:8080/", true},
      {"http://h:81/", "port", "80", "http://h/", true},
      {"http://h:81/", "port", "", "http://h/", true},
      {"http://h:81/", "port", "65536", "http://h:81/", false},
      {"http://h:81/", "port", "x", "http://h:81/", false},
      {"file:///p", "port", "81", "file:///p", false},
      {"http://h/a?q", "pathname", "/x/../y z", "http://h/y%20z?q", true},
      {"http://h/a", "pathname", "x?y#z", "http://h/x%3Fy%23z", true},
      {"foo://h", "pathname", "a", "foo://h/a", true},
      {"foo:/", "pathname", "//a", "foo:/.//a", true},
      {"foo:opaque", "pathname", "/x", "foo:opaque", false},
      {"file:///C:/a", "pathname", "/../../x", "file:///x", true},
      {"file:///a", "pathname", "/C|/../../x", "file:///C:/x", true},
      {"http://h/p#f", "search", "?a b'#", "http://h/p?a%20b%27%23#f", true},
      {"foo://h/p", "search", "'", "foo://h/p?'", true},
      {"http://h/p?q#f", "search", "", "http://h/p#f", true},
      {"http://h/p", "hash", "#x y#", "http://h/p#x%20y#", true},
      {"http://h/p#f", "hash", "", "http://h/p", true},
      {"foo:opaque", "hash", "x", "foo:opaque#x", true},
      {"http://h/", "href", "https://other/", "https://other/", true},
      {"http://h/", "href", "relative", "http://h/", false},
  };
  for (const auto& c : cases) {
    Url url = must_parse(c.href);
    const bool accepted = apply(url, c.setter, c.value);
    EXPECT_EQ(url.href(), c.expected) << c.href << " ." << c.setter << " = \"" << c.value << "\"";
    EXPECT_EQ(accepted, c.accepted) << c.href << " ." << c.setter << " = \"" << c.value << "\"";
    // Whatever a setter did, the result must read back as itself.
    const auto again = Url::parse(url.href());
    ASSERT_TRUE(again) << url.href();
    EXPECT_EQ(again->href(), url.href());
  }
}

// Only the listed network schemes give a tuple origin, which drops the default port and any
// credentials. blob takes its inner URL's origin only when that URL is http or https.
TEST(UrlOrigin, IsATupleForNetworkSchemesAndOpaqueOtherwise) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://h:8080/p", "http://h:8080"},
      {"https://h:443/p", "https://h"},
      {"ws://h/", "ws://h"},
      {"ftp://u:p@h:21/", "ftp://h"},
      {"http://[::1]:81/", "http://[::1]:81"},
      {"file:///etc/passwd", "null"},
      {"data:text/plain,x", "null"},
      {"foo://h/", "null"},
      {"blob:https://a.example:444/uuid", "https://a.example:444"},
      {"blob:http://a.example/uuid", "http://a.example"},
      {"blob:ftp://a.example/uuid", "null"},
      {"blob:blob:https://a.example/", "null"},
      {"blob:/relative", "null"},
  };
  for (const auto& [href, origin] : cases) {
    EXPECT_EQ(must_parse(href).origin().serialize(), origin) << href;
  }
  const auto origin = must_parse("https://h:8443/").origin();
  EXPECT_FALSE(origin.opaque);
  EXPECT_EQ(origin.scheme, "https");
  EXPECT_EQ(origin.host, "h");
  EXPECT_EQ(origin.port, 8443);
  // Origins compare by scheme, host and port, so path and query make no difference.
  EXPECT_EQ(origin, must_parse("https://h:8443/other?q").origin());
  EXPECT_TRUE(must_parse("foo:x").origin().opaque);
}

// clear_credentials drops both the username and the password. clear_fragment removes the # itself,
// even when the fragment is empty.
TEST(UrlReferrer, ClearsCredentialsAndFragment) {
  Url url = must_parse("https://user:pw@h:81/p?q#frag");
  url.clear_credentials();
  EXPECT_EQ(url.href(), "https://h:81/p?q#frag");
  EXPECT_EQ(url.username(), "");
  EXPECT_EQ(url.password(), "");
  url.clear_fragment();
  EXPECT_EQ(url.href(), "https://h:81/p?q");
  EXPECT_EQ(url.fragment(), std::nullopt);
  EXPECT_EQ(url.query(), "q");

  Url only_password = must_parse("http://:pw@h/#");
  only_password.clear_credentials();
  only_password.clear_fragment();
  EXPECT_EQ(only_password.href(), "http://h/");
  EXPECT_EQ(only_password.hostname(), "h");
}

// port_number is empty when the port is absent or equals the scheme's default. Leading zeros are
// read as decimal, so 0080 is the default and 065535 is 65535.
TEST(UrlPort, DefaultsAreDroppedPerScheme) {
  const std::tuple<const char*, const char*, std::optional<std::uint16_t>> cases[] = {
      {"http://h:80/", "http://h/", std::nullopt},
      {"http://h:443/", "http://h:443/", 443},
      {"https://h:443/", "https://h/", std::nullopt},
      {"ws://h:80/", "ws://h/", std::nullopt},
      {"wss://h:443/", "wss://h/", std::nullopt},
      {"ftp://h:21/", "ftp://h/", std::nullopt},
      {"foo://h:80/", "foo://h:80/", 80},
      {"http://h:0080/", "http://h/", std::nullopt},
      {"http://h:065535/", "http://h:65535/", 65535},
      {"http://h:/", "http://h/", std::nullopt},
  };
  for (const auto& [input, href, port] : cases) {
    const Url url = must_parse(input);
    EXPECT_EQ(url.href(), href) << input;
    EXPECT_EQ(url.port_number(), port) << input;
  }
}

// Special-scheme hosts made of numbers are read as IPv4: decimal, octal with a leading 0, or hex
// with 0x, with the last part filling the missing bytes. A bad number is an error, but a
// non-numeric last part keeps the host a domain. For 1:0:0:2::3:0, the groups expand to
// 1,0,0,2,0,0,3,0. The first of the two equal zero runs is compressed, which gives 1::2:0:0:3:0.
TEST(UrlHost, Ipv4NumberForms) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://2130706433/", "127.0.0.1"},
      {"http://0x7f.1/", "127.0.0.1"},
      {"http://0177.0.0.1/", "127.0.0.1"},
      {"http://127.1/", "127.0.0.1"},
      {"http://127.0.1/", "127.0.0.1"},
      {"http://0x/", "0.0.0.0"},
      {"http://1.2.3.4./", "1.2.3.4"},
      {"http://0XFFFFFFFF/", "255.255.255.255"},
      {"http://1.2.3.09/", ""},
      {"http://4294967296/", ""},
      {"http://1.2.3.4.5/", ""},
      {"http://256.1.1.1/", ""},
      {"http://1.2.3.08/", ""},
      {"foo://1.2.3.4.5/", "1.2.3.4.5"},
      {"http://1.2.3.x/", "1.2.3.x"},
      {"http://[::ffff:1.2.3.4]/", "[::ffff:102:304]"},
      {"http://[1:0:0:2::3:0]/", "[1::2:0:0:3:0]"},
  };
  for (const auto& [input, hostname] : cases) {
    const auto url = Url::parse(input);
    // An empty expected hostname marks an input that must fail to parse.
    if (*hostname == '\0') {
      EXPECT_FALSE(url) << input << " gave " << url->href();
    } else {
      ASSERT_TRUE(url) << input;
      EXPECT_EQ(url->hostname(), hostname) << input;
    }
  }
}

// Userinfo, path, query and fragment each encode a different set of characters. The ' is encoded
// in the query only for special schemes, an opaque path keeps its spaces, %41 in a host is decoded
// and lowercased, and an encoded dot segment is still removed.
TEST(UrlPercentEncoding, EachComponentUsesItsSet) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://u s:p\"@h/p a?q a'#f `", "http://u%20s:p%22@h/p%20a?q%20a%27#f%20%60"},
      {"foo://h/p{}^?q'\"<>#f<>", "foo://h/p%7B%7D%5E?q'%22%3C%3E#f%3C%3E"},
      {"foo:op aque\x7F\xC3\xA9", "foo:op aque%7F%C3%A9"},
      {"foo://a%zz b!/", ""},  // forbidden host code point (space) in an opaque host
      {"foo://\xC3\xA9/", "foo://%C3%A9/"},
      {"http://h/\xE2\x82\xAC?\xE2\x82\xAC#\xE2\x82\xAC", "http://h/%E2%82%AC?%E2%82%AC#%E2%82%AC"},
      {"http://%41.com/%41", "http://a.com/%41"},
      {"http://h/a%2e/%2E%2e/b", "http://h/b"},
      {"http://u:p@h/;=@[]|", "http://u:p@h/;=@[]|"},
  };
  for (const auto& [input, href] : cases) {
    const auto url = Url::parse(input);
    // An empty expected href marks an input that must fail to parse.
    if (*href == '\0') {
      EXPECT_FALSE(url) << input;
    } else {
      ASSERT_TRUE(url) << input;
      EXPECT_EQ(url->href(), href) << input;
    }
  }
}

// Every failure has kind invalid_input and a message holding the reason. The message also holds
// the input, a check skipped only for the empty input.
TEST(UrlErrors, NameTheProblemAndTheInput) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "relative URL without a base"},
      {"//h/p", "relative URL without a base"},
      {"http://h:99999/", "invalid port number"},
      {"http://h:8o/", "invalid port number"},
      {"http://", "empty host"},
      {"http://u@/", "missing host"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"foo://a<b/", "forbidden host code point"},
      {"http://a<b/", "invalid domain"},
      {"http://\xE2\x80\x8D.example/", "invalid domain"},
  };
  for (const auto& [input, text] : cases) {
    const auto url = Url::parse(input);
    ASSERT_FALSE(url) << input;
    EXPECT_EQ(url.error().kind, platform::ErrorKind::invalid_input);
    EXPECT_NE(url.error().message.find(text), std::string::npos) << url.error().message;
    if (*input) {
      EXPECT_NE(url.error().message.find(input), std::string::npos) << url.error().message;
    }
  }
  // A base given as text is parsed first, and its failure is reported as an invalid base URL.
  const auto relative = Url::parse("x", std::string_view("not a base"));
  ASSERT_FALSE(relative);
  EXPECT_NE(relative.error().message.find("invalid base URL"), std::string::npos);
}

// Each input is resolved against both the parsed base and the same base as text, and the two
// results must agree. A //-prefixed input drops the credentials and the port, a backslash acts as
// a slash for http, and another scheme makes the input absolute.
TEST(UrlBase, JoinsAgainstParsedAndTextBases) {
  const Url base = must_parse("http://u:p@h:81/a/b/c?q#f");
  const std::pair<const char*, const char*> cases[] = {
      {"d", "http://u:p@h:81/a/b/d"},    {"../d", "http://u:p@h:81/a/d"},
      {"?x", "http://u:p@h:81/a/b/c?x"}, {"#x", "http://u:p@h:81/a/b/c?q#x"},
      {"", "http://u:p@h:81/a/b/c?q"},   {"//o/p", "http://o/p"},
      {"\\d", "http://u:p@h:81/d"},      {"https:x", "https://x/"},
  };
  for (const auto& [input, href] : cases) {
    const auto url = Url::parse(input, &base);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->href(), href) << input;
    EXPECT_EQ(Url::parse(input, std::string_view("http://u:p@h:81/a/b/c?q#f"))->href(), href);
  }
}

TEST(UrlPath, LongDotDotRunsStayLinearAndClampAtTheRoot) {
  // The inputs are hundreds of thousands of segments long. Going above the root is clamped, a file
  // drive letter is never popped, and a non-special path that normalizes to start with // gets a
  // /. prefix so it cannot read as a host.
  std::string up = "http://h/";
  std::string down_up = "http://h/";
  for (int i = 0; i < 200000; ++i) up += "../";
  for (int i = 0; i < 100000; ++i) down_up += "a/";
  for (int i = 0; i < 100000; ++i) down_up += "%2e%2E/";
  up += "x";
  down_up += "y";
  EXPECT_EQ(must_parse(up).href(), "http://h/x");
  EXPECT_EQ(must_parse(down_up).href(), "http://h/y");
  EXPECT_EQ(must_parse("file:///C:/../../x").href(), "file:///C:/x");
  EXPECT_EQ(must_parse("foo:/..//x").href(), "foo:/.//x");
  // pathname leaves out the /. prefix that href adds.
  EXPECT_EQ(must_parse("foo:/..//x").pathname(), "//x");
}

// Without the strict flag an underscore passes and the text is lowercased. Strict mode refuses the
// underscore, converts non-ASCII labels to their xn-- form, and refuses a 64-character label that
// the non-strict call accepts.
TEST(DomainToAscii, StrictModeAppliesStd3RulesAndDnsLengths) {
  EXPECT_EQ(platform::domain_to_ascii("A_B.com").value_or("failed"), "a_b.com");
  EXPECT_FALSE(platform::domain_to_ascii("a_b.com", true));
  EXPECT_EQ(platform::domain_to_ascii("B\xC3\xBC"
                                      "cher.de",
                                      true)
                .value_or("failed"),
            "xn--bcher-kva.de");
  EXPECT_FALSE(platform::domain_to_ascii(std::string(64, 'a') + ".com", true));
  EXPECT_TRUE(platform::domain_to_ascii(std::string(64, 'a') + ".com"));
  EXPECT_FALSE(platform::domain_to_ascii(""));
  EXPECT_FALSE(platform::domain_to_ascii("a\xFF.com"));  // not UTF-8
  // The explicit length keeps the NUL byte and the x inside the view, so the embedded NUL must
  // make the call fail.
  EXPECT_FALSE(platform::domain_to_ascii(std::string_view("\xC3\xA9\0x", 4)));
  // 14 is the whole literal, so the host includes an encoded %00, which must make the parse fail.
  EXPECT_FALSE(Url::parse(std::string_view("http://\xC3\xA9%00x/", 14)));
}

}  // namespace
