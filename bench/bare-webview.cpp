// The yardstick of the start-up benchmark: the least a WebKitGTK window program can be. One
// window, one web view, the address given on the command line; the program ends with the window.
#include "bare_window.hpp"

int main(int argc, char** argv) {
  const char* address = bare_address(argc, argv, "bare-webview");
  if (!address) return 2;
  return run_bare_window("bare-webview", webkit_web_view_new(), address);
}
