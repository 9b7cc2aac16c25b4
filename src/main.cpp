// The process entry: process_main → main → start_app → run.

#include "app/embedded.hpp"
#include "lib/run.hpp"
#include "platform/process.hpp"

namespace jorv {

void run() {
  platform::exit_process(run_app(embedded::jorv_config_text(), embedded::identity_text()));
}

[[noreturn]] void start_app() { run(); }

[[noreturn]] void main() { start_app(); }

int process_main(int /*argc*/, char** /*argv*/) { main(); }

}  // namespace jorv

int main(int argc, char** argv) { return jorv::process_main(argc, argv); }
