#pragma once
// The HTTP client role: GET requests with the caller's own headers, answered once the head has
// arrived, with the body read one chunk at a time. Every callback runs on the client's own
// thread and must hand real work elsewhere (it holds up every transfer of the client).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/url.hpp"

namespace platform::http {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
// In the order the headers were inserted (requests) or received (responses).
using HeaderMap = std::vector<Header>;

// The first value of a header, by name in any letter case.
std::optional<std::string_view> find_header(const HeaderMap& headers, std::string_view name);

// A header value may hold anything but control characters; a tab is allowed.
bool is_valid_header_value(std::string_view value);

// The standard reason phrase of a status code ("Not Found"), or none.
std::optional<std::string_view> reason_phrase(int status);

class Body {
 public:
  virtual ~Body() = default;
  // Calls `done` once with the next chunk, none at the end of the body, or an error. The client
  // gathers at most one chunk ahead of the reader, so one call at a time keeps memory flat.
  virtual void next_chunk(std::function<void(Result<std::optional<std::string>>)> done) = 0;
};

struct Response {
  int status = 0;
  HeaderMap headers;
  std::unique_ptr<Body> body;  // dropping it ends the transfer
};

struct ClientOptions {
  bool follow_redirects = true;
  bool automatic_referer = true;  // the Referer a client adds itself when it follows a redirect
};

class Client {
 public:
  virtual ~Client() = default;
  // Sends a GET with exactly these headers (besides what HTTP itself needs, such as Host) and
  // calls `on_head` once: with the response once its head has arrived, or with the failure.
  virtual void get(const Url& url, HeaderMap headers,
                   std::function<void(Result<Response>)> on_head) = 0;
};

// A client with its own connection pool, shared by all its requests; no proxy, no time-out, no
// cookie store.
Result<std::shared_ptr<Client>> build_client(const ClientOptions& options);

}  // namespace platform::http
