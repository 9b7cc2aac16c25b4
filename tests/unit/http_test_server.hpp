/*
 * The constructor binds a listener on a port the kernel picks and starts an acceptor thread. Each
 * accepted connection gets its own thread, which reads one request head, records it in requests_
 * under mutex_, asks route_ for a reply and writes it. The destructor sets stopping_, shuts the
 * listener so accept4 wakes, then joins the acceptor and each connection thread. Tests build URLs
 * from base() and read requests() after their calls.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests: a route table of handlers, every request kept
// for the test to read, one thread per connection, stopped when dropped.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace jorv::testing {

// One parsed request head: the target from the request line plus its headers; the body is never
// read.
struct TestRequest {
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  bool has(const std::string& name) const { return headers.count(name) > 0; }
};

// What a route sends: the whole answer is written as given; `close_after` bytes cut it off.
struct TestReply {
  std::string head;  // status line and headers, without the blank line
  std::string body;
  // When set, the output is cut to the head, the blank line and this many body bytes, so a reply
  // can end short of its Content-Length.
  std::optional<std::size_t> cut_after;
};

// Content-Length always matches the body, and the client is told to close. Each line in
// extra_headers must end in "\r\n" itself, because the head is joined to the body with a single
// "\r\n" that forms the blank line.
inline TestReply reply(int status, std::string body = {}, std::string extra_headers = {}) {
  return {"HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra_headers,
          std::move(body), std::nullopt};
}

class TestServer {
 public:
  using Route = std::function<TestReply(const TestRequest&)>;

  explicit TestServer(std::function<TestReply(const TestRequest&)> route)
      : route_(std::move(route)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname then reads back into port_.
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 256);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  // stopping_ is set before the shutdown, so the failing accept4 makes the loop return instead of
  // retrying.
  ~TestServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (auto& thread : connections_) thread.join();
  }

  int port() const { return port_; }
  std::string base(const std::string& host = "127.0.0.1") const {
    return "http://" + host + ":" + std::to_string(port_);
  }
  std::vector<TestRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // A failed accept4 is retried unless stopping_ is set.
  void accept_loop() {
    while (!stopping_) {
      int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      std::lock_guard lock(mutex_);
      // The thread list only grows; its threads are joined in the destructor.
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // Reads only up to the end of the head, then takes the path as the text between the first and
  // last space of the request line: "GET /a?b HTTP/1.1" gives "/a?b".
  void serve(int fd) {
    std::string data;
    char buffer[4096];
    // A peer that closes before sending a full head is dropped without being recorded.
    while (data.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) {
        ::close(fd);
        return;
      }
      data.append(buffer, static_cast<std::size_t>(got));
    }
    TestRequest request;
    std::size_t line_end = data.find("\r\n");
    std::string first = data.substr(0, line_end);
    std::size_t space = first.find(' ');
    request.path = first.substr(space + 1, first.rfind(' ') - space - 1);
    std::size_t at = line_end + 2;
    while (true) {
      std::size_t end = data.find("\r\n", at);
      // An empty line, where end equals at, ends the headers.
      if (end == at || end == std::string::npos) break;
      std::string line = data.substr(at, end - at);
      std::size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Spaces after the colon are skipped, and nothing after them gives an empty value; a
      // repeated header keeps its last value.
      std::size_t value = line.find_first_not_of(' ', colon + 1);
      request.headers[name] = value == std::string::npos ? "" : line.substr(value);
      at = end + 2;
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    // The request is recorded before the route runs, so it is visible even if the reply is cut
    // short or fails to send.
    TestReply answer = route_(request);
    std::string out = answer.head + "\r\n" + answer.body;
    // Example: a 10-byte head with cut_after 3 keeps 10 + 2 + 3 = 15 bytes, namely the head, the
    // blank line and three body bytes.
    if (answer.cut_after) out.resize(answer.head.size() + 2 + *answer.cut_after);
    for (std::size_t sent = 0; sent < out.size();) {
      // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE.
      ssize_t put = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (put <= 0) break;
      sent += static_cast<std::size_t>(put);
    }
    ::shutdown(fd, SHUT_WR);
    // After the half-close, reading until the client closes means the socket is not closed with
    // unread bytes, which could reset the connection before the reply arrives.
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
    ::close(fd);
  }

  Route route_;
  int listener_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it while the acceptor thread reads it.
  std::atomic<bool> stopping_ = false;
  std::thread acceptor_;
  // Guards connections_ and requests_, which connection threads and the test thread use
  // concurrently.
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<TestRequest> requests_;
};

}  // namespace jorv::testing
