#pragma once
// WHATWG URL: parse (optionally against a base), serialize, origin, and the standard's setters.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace platform {

class Url;

// The origin of a URL: a tuple (scheme, host, port) or an opaque origin.
struct Origin {
  bool opaque = true;
  std::string scheme;
  std::string host;  // serialized host
  std::optional<std::uint16_t> port;

  // "scheme://host[:port]", or "null" for an opaque origin.
  std::string serialize() const;
  bool operator==(const Origin&) const = default;
};

class Url {
 public:
  // The basic URL parser. Failures carry the standard's validation-error wording
  // ("relative URL without a base", "invalid port number", ...).
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);
  static Result<Url> parse(std::string_view input, std::string_view base);

  // Components as the URL Standard's API exposes them.
  std::string_view href() const;  // the whole serialization
  std::string protocol() const;   // scheme followed by ":"
  std::string_view scheme() const;
  std::string_view username() const;
  std::string_view password() const;
  std::string host() const;                          // hostname, ":" and the port when there is one
  std::string_view hostname() const;                 // serialized host, "" when the host is null
  bool has_host() const;                             // false when the host is null
  std::optional<std::uint16_t> port_number() const;  // none when absent or the scheme's default
  std::string port() const;                          // "" or the decimal port
  std::string_view pathname() const;
  bool has_opaque_path() const;
  std::string search() const;  // "" or "?" followed by the query
  std::optional<std::string_view> query() const;
  std::string hash() const;  // "" or "#" followed by the fragment
  std::optional<std::string_view> fragment() const;
  bool is_special() const;

  Origin origin() const;

  // Setters with the URL Standard's semantics (state override); invalid values are ignored
  // where the standard ignores them, and false is returned.
  bool set_href(std::string_view value);
  bool set_protocol(std::string_view value);
  bool set_username(std::string_view value);
  bool set_password(std::string_view value);
  bool set_host(std::string_view value);
  bool set_hostname(std::string_view value);
  bool set_port(std::string_view value);
  bool set_pathname(std::string_view value);
  bool set_search(std::string_view value);
  bool set_hash(std::string_view value);

  // For the referrer of a request: no credentials, no fragment.
  void clear_credentials();
  void clear_fragment();

  bool operator==(const Url& other) const { return href() == other.href(); }

 private:
  friend struct UrlAccess;  // the parser and serializer, in url.cpp
  Url() = default;

  // The serialization and the offsets of its components.
  std::string href_;
  std::uint32_t scheme_end_ = 0, username_end_ = 0, host_start_ = 0, host_end_ = 0,
                pathname_start_ = 0, search_start_ = 0, hash_start_ = 0;
  std::optional<std::uint16_t> port_;
  bool has_opaque_path_ = false;
  bool has_host_ = false;
};

// Domain to ASCII as the URL Standard asks (UTS #46, non-transitional, with the standard's
// forbidden-code-point checks). `be_strict` is false for URL parsing.
Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict = false);

}  // namespace platform
