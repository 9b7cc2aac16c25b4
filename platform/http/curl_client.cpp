// The HTTP client on libcurl: one multi handle driven by one thread per client, connections kept
// in a share handle so every request of the client reuses them.
//
// A body is read only as fast as its reader asks: a transfer gathers at most one chunk ahead of
// its reader and is then paused, so curl stops taking data from the socket and the memory a
// download holds stays at about one chunk whatever the size of the file.

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/http.hpp"

namespace platform::http {
namespace {

// What one poll of the socket may hand out at once; a chunk grows from curl's 16 KiB pieces up
// to this before it goes to the reader.
constexpr long kReceiveBuffer = 512 * 1024;
constexpr std::size_t kChunkLimit = 1024 * 1024;

std::string describe(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  if (detail && *detail) text += std::string(": ") + detail;
  return text;
}

class Engine;

struct Transfer {
  Engine* engine = nullptr;
  std::weak_ptr<Transfer> self;
  CURL* easy = nullptr;
  curl_slist* request_headers = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};

  std::function<void(Result<Response>)> on_head;
  bool head_sent = false;
  int status = 0;
  HeaderMap headers;

  std::function<void(Result<std::optional<std::string>>)> reader;
  std::string pending;
  bool paused = false;
  bool active = false;  // in the multi handle
  bool done = false;
  std::optional<Error> failure;

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(request_headers);
  }
};

class CurlBody : public Body {
 public:
  CurlBody(Engine* engine, std::shared_ptr<Transfer> transfer)
      : engine_(engine), transfer_(std::move(transfer)) {}
  ~CurlBody() override;
  void next_chunk(std::function<void(Result<std::optional<std::string>>)> done) override;

 private:
  Engine* engine_;
  std::shared_ptr<Transfer> transfer_;
};

class Engine {
 public:
  static Result<std::unique_ptr<Engine>> make() {
    auto engine = std::unique_ptr<Engine>(new Engine());
    engine->multi_ = curl_multi_init();
    engine->share_ = curl_share_init();
    if (!engine->multi_ || !engine->share_) {
      return fail(ErrorKind::other, "curl could not make its multi or share handle");
    }
    for (curl_lock_data data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
      if (CURLSHcode code = curl_share_setopt(engine->share_, CURLSHOPT_SHARE, data);
          code != CURLSHE_OK) {
        return fail(ErrorKind::other, curl_share_strerror(code));
      }
    }
    engine->thread_ = std::thread([raw = engine.get()] { raw->run(); });
    return engine;
  }

  ~Engine() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
    for (auto& [easy, transfer] : transfers_) {
      if (transfer->active) curl_multi_remove_handle(multi_, easy);
    }
    transfers_.clear();
    commands_.clear();
    if (multi_) curl_multi_cleanup(multi_);
    if (share_) curl_share_cleanup(share_);
  }

  CURLSH* share() const { return share_; }

  // Work for the client's thread, the only one that touches curl handles.
  void post(std::function<void()> command) {
    {
      std::lock_guard lock(mutex_);
      commands_.push_back(std::move(command));
    }
    curl_multi_wakeup(multi_);
  }

  void start(std::shared_ptr<Transfer> transfer) {
    if (CURLMcode code = curl_multi_add_handle(multi_, transfer->easy); code != CURLM_OK) {
      auto on_head = std::move(transfer->on_head);
      on_head(fail(ErrorKind::other, curl_multi_strerror(code)));
      return;
    }
    transfer->active = true;
    transfers_[transfer->easy] = std::move(transfer);
  }

  void forget(const std::shared_ptr<Transfer>& transfer) {
    if (transfer->active) {
      curl_multi_remove_handle(multi_, transfer->easy);
      transfer->active = false;
    }
    transfers_.erase(transfer->easy);
  }

  void deliver_pending(Transfer& transfer) {
    if (!transfer.reader) return;
    if (!transfer.pending.empty()) {
      auto reader = std::move(transfer.reader);
      transfer.reader = nullptr;
      std::string chunk;
      chunk.swap(transfer.pending);
      reader(std::optional<std::string>(std::move(chunk)));
    } else if (transfer.done) {
      auto reader = std::move(transfer.reader);
      transfer.reader = nullptr;
      if (transfer.failure) {
        reader(std::unexpected(*transfer.failure));
      } else {
        reader(std::optional<std::string>());
      }
    }
  }

  void resume(Transfer& transfer) {
    if (transfer.paused && !transfer.done) {
      transfer.paused = false;
      // May hand over what curl held back at once, through the write callback.
      curl_easy_pause(transfer.easy, CURLPAUSE_CONT);
    }
  }

 private:
  Engine() = default;

  void run() {
    while (true) {
      std::deque<std::function<void()>> commands;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        commands.swap(commands_);
      }
      for (auto& command : commands) command();
      commands.clear();

      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
      }
      for (auto& [easy, transfer] : transfers_) deliver_pending(*transfer);
      curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  void finish(CURL* easy, CURLcode code) {
    auto found = transfers_.find(easy);
    if (found == transfers_.end()) return;
    std::shared_ptr<Transfer> transfer = found->second;
    curl_multi_remove_handle(multi_, easy);  // frees the connection for the next request
    transfer->active = false;
    transfer->done = true;
    if (code != CURLE_OK) {
      transfer->failure = Error{ErrorKind::other, describe(code, transfer->error_text)};
    }
    if (!transfer->head_sent) {
      transfer->head_sent = true;
      auto on_head = std::move(transfer->on_head);
      if (transfer->failure) {
        transfers_.erase(found);  // nobody will read a body
        on_head(std::unexpected(*transfer->failure));
        return;
      }
      // A response that ended without the blank line closing its head (HTTP/0.9 and the like).
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      Response response{static_cast<int>(status), std::move(transfer->headers), nullptr};
      response.body = std::make_unique<CurlBody>(this, transfer);
      on_head(std::move(response));
    }
  }

  CURLM* multi_ = nullptr;
  CURLSH* share_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> commands_;
  bool stopping_ = false;
  std::map<CURL*, std::shared_ptr<Transfer>> transfers_;
};

CurlBody::~CurlBody() {
  // The last reference goes on the client's thread, where the easy handle may be cleaned up.
  engine_->post([engine = engine_, transfer = std::move(transfer_)] { engine->forget(transfer); });
}

void CurlBody::next_chunk(std::function<void(Result<std::optional<std::string>>)> done) {
  engine_->post([engine = engine_, transfer = transfer_, done = std::move(done)]() mutable {
    transfer->reader = std::move(done);
    engine->deliver_pending(*transfer);
    engine->resume(*transfer);
  });
}

std::string trim(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (transfer.head_sent) return line.size();  // trailers
  if (line.starts_with("HTTP/")) {
    // A new head: an interim answer (100, 103) is followed by the real one.
    transfer.headers.clear();
    std::size_t space = line.find(' ');
    int status = 0;
    if (space != std::string_view::npos) {
      std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
    }
    transfer.status = status;
    return line.size();
  }
  std::string text = trim(line);
  if (text.empty()) {
    if (transfer.status >= 200) {
      transfer.head_sent = true;
      Response response{transfer.status, std::move(transfer.headers), nullptr};
      response.body = std::make_unique<CurlBody>(transfer.engine, transfer.self.lock());
      auto on_head = std::move(transfer.on_head);
      transfer.on_head = nullptr;
      on_head(std::move(response));
    }
    return line.size();
  }
  std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    transfer.headers.push_back(
        {text.substr(0, colon), trim(std::string_view(text).substr(colon + 1))});
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  // One chunk is gathered while the reader handles the last one; past that curl holds back and
  // nothing more is read from the socket until the reader asks again.
  if (transfer.pending.size() >= kChunkLimit) {
    transfer.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer.pending.append(data, length);
  return length;
}

class CurlClient : public Client {
 public:
  CurlClient(std::unique_ptr<Engine> engine, ClientOptions options)
      : engine_(std::move(engine)), options_(options) {}

  void get(const Url& url, HeaderMap headers,
           std::function<void(Result<Response>)> on_head) override {
    auto transfer = std::make_shared<Transfer>();
    transfer->engine = engine_.get();
    transfer->self = transfer;
    transfer->on_head = std::move(on_head);
    transfer->easy = curl_easy_init();
    if (!transfer->easy) {
      auto callback = std::move(transfer->on_head);
      callback(fail(ErrorKind::other, "curl could not make a request handle"));
      return;
    }
    for (const Header& header : headers) {
      // "Name;" is curl's way of sending a header with an empty value.
      std::string line =
          header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
      curl_slist* grown = curl_slist_append(transfer->request_headers, line.c_str());
      if (grown) transfer->request_headers = grown;
    }
    CURL* easy = transfer->easy;
    std::string address(url.href());
    curl_easy_setopt(easy, CURLOPT_URL, address.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, options_.follow_redirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_AUTOREFERER, options_.automatic_referer ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // neither a configured nor an environment proxy
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->request_headers);
    curl_easy_setopt(easy, CURLOPT_SHARE, engine_->share());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_text);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
    engine_->post([engine = engine_.get(), transfer = std::move(transfer)]() mutable {
      engine->start(std::move(transfer));
    });
  }

 private:
  std::unique_ptr<Engine> engine_;
  ClientOptions options_;
};

}  // namespace

std::optional<std::string_view> find_header(const HeaderMap& headers, std::string_view name) {
  for (const Header& header : headers) {
    if (std::ranges::equal(header.name, name, [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return header.value;
    }
  }
  return std::nullopt;
}

bool is_valid_header_value(std::string_view value) {
  return std::ranges::none_of(value, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && byte != '\t') || byte == 0x7f;
  });
}

Result<std::shared_ptr<Client>> build_client(const ClientOptions& options) {
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return fail(ErrorKind::other, curl_easy_strerror(global));
  auto engine = Engine::make();
  if (!engine) return std::unexpected(engine.error());
  return std::make_shared<CurlClient>(std::move(*engine), options);
}

}  // namespace platform::http
