// The download benchmark's two halves (run by scripts/bench-download.sh):
//   download-bench serve <port>              a loopback server: GET /bytes/<n> answers n bytes
//   download-bench fetch <url> <folder> <n>  n downloads of <url> at once through download_file
// `fetch` runs the program's download path on the GTK runtime's async runtime and prints the
// seconds it took and the process's peak resident memory in KiB.

#include "app/invoke/download.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "app/window/multi_window_state.hpp"
#include "async_runtime.hpp"
#include "platform/mock.hpp"

namespace {

// Ends by itself, whatever the script does.
constexpr int kServeSeconds = 900;

void serve_connection(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return (void)::close(fd);
    request.append(buffer, static_cast<std::size_t>(got));
  }
  std::size_t start = request.find("/bytes/");
  unsigned long long size = start == std::string::npos ? 0 : std::stoull(request.substr(start + 7));
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                     "\r\nConnection: close\r\n\r\n";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  static const std::string block(1 << 20, 'x');
  while (size > 0) {
    std::size_t piece = static_cast<std::size_t>(std::min<unsigned long long>(size, block.size()));
    ssize_t put = ::send(fd, block.data(), piece, MSG_NOSIGNAL);
    if (put <= 0) break;
    size -= static_cast<unsigned long long>(put);
  }
  ::close(fd);
}

int serve(int port) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 512) != 0) {
    std::perror("download-bench serve");
    return 1;
  }
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(kServeSeconds));
    std::_Exit(0);
  }).detach();
  while (true) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) std::thread(serve_connection, fd).detach();
  }
}

// The mock runtime's windows and state, with the GTK runtime's async runtime under the tasks.
class BenchApp : public platform::mock::MockApp {
 public:
  BenchApp() : MockApp({}, {}), runtime_(std::max(8u, std::thread::hardware_concurrency()), 16) {}
  void spawn(std::function<void()> task) override { runtime_.spawn(std::move(task)); }
  void spawn_blocking(std::function<void()> work) override {
    runtime_.spawn_blocking(std::move(work));
  }

 private:
  platform::gtk::AsyncRuntime runtime_;
};

int fetch(const std::string& url, const std::string& folder, int count) {
  auto backend = std::make_shared<BenchApp>();
  platform::AppHandle app(backend);
  jorv::JorvConfig config;
  config.download_dir = folder;
  app.manage(jorv::MultiWindowState{{}, config});
  platform::WindowSettings settings;
  settings.label = "jorv";
  auto window = app.build_window(std::move(settings));

  std::mutex mutex;
  std::condition_variable finished;
  int left = count;
  int failed = 0;
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    jorv::download_file(*window, app, {url, "f.bin", "en", std::nullopt, std::nullopt},
                        [&](jorv::DownloadAnswer answer) {
                          std::lock_guard lock(mutex);
                          if (!answer) {
                            ++failed;
                            std::fprintf(stderr, "%s\n", answer.error().c_str());
                          }
                          if (--left == 0) finished.notify_all();
                        });
  }
  std::unique_lock lock(mutex);
  finished.wait(lock, [&] { return left == 0; });
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.3f %ld\n", seconds, usage.ru_maxrss);
  std::fflush(stdout);
  std::_Exit(failed == 0 ? 0 : 1);  // the runtime's threads are not worth a clean end here
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "serve") == 0) return serve(std::stoi(argv[2]));
  if (argc == 5 && std::strcmp(argv[1], "fetch") == 0) {
    return fetch(argv[2], argv[3], std::stoi(argv[4]));
  }
  std::fprintf(stderr, "usage: download-bench serve <port> | fetch <url> <folder> <count>\n");
  return 2;
}
