// The process entry: process_main → main → start_app → run.

#include "lib/run.hpp"

namespace jorv {

[[noreturn]] void start_app() { run(); }

[[noreturn]] void main() { start_app(); }

int process_main(int /*argc*/, char** /*argv*/) { main(); }

}  // namespace jorv

int main(int argc, char** argv) { return jorv::process_main(argc, argv); }
