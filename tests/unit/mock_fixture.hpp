/*
 * Gives each unit test a mock application with the shipped configuration and its own folder tree.
 * Helpers read and write whole files as raw bytes, load the Jorv and framework configuration from
 * the source tree, and turn a JorvConfig back into a full JSON document. MockAppTest clears the
 * mock runtime's shared control state, builds an app from the identity configuration with a tray
 * icon and a one-pixel default window icon, and then points the mock's root at a per-test scratch
 * folder. Tests reach the mock through mock() and the runtime through app(), and add plain windows
 * with add_window.
 */
#pragma once
// A mock application with the shipped configuration and a private folder tree per test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/config.hpp"
#include "platform/json.hpp"
#include "platform/mock.hpp"
#include "scratch_folder.hpp"

namespace jorv::testing {

// Binary mode keeps the bytes exactly as stored, with no newline translation, so a test can
// compare them.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates any missing parent folders first, so a test can write deep inside the scratch tree in
// one call.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Parses the configuration file from the source tree, so tests see the same values the program
// starts with.
inline JorvConfig shipped_config() {
  auto config = read_jorv_config(read_text(JORV_SOURCE_DIR "/config/jorv.json"));
  EXPECT_TRUE(config.has_value());
  return *config;
}

// The whole document, for start-up tests (the program itself never writes one).
inline std::string write_jorv_config(const JorvConfig& config) {
  // Keys come out in a fixed order. Each window is written by write_window_config, and the entries
  // are separated by commas only from the second one on.
  std::string out = "{\"windows\": [";
  for (std::size_t i = 0; i < config.windows.size(); ++i) {
    if (i) out += ",";
    write_window_config(config.windows[i], out);
  }
  auto text = [&](std::string_view value) { platform::json::write_string(out, value); };
  auto flag = [&](bool value) { out += value ? "true" : "false"; };
  // Wraps a per-platform value as an object with macos, linux and windows keys. The write argument
  // decides how each value is written: text for strings, flag for booleans.
  auto each_system = [&](const auto& value, auto write) {
    out += "{\"macos\": ";
    write(value.macos);
    out += ", \"linux\": ";
    write(value.linux);
    out += ", \"windows\": ";
    write(value.windows);
    out += "}";
  };
  out += "], \"user_agent\": ";
  each_system(config.user_agent, text);
  out += ", \"system_tray\": ";
  each_system(config.system_tray, flag);
  out += ", \"system_tray_path\": ";
  text(config.system_tray_path);
  out += ", \"proxy_url\": ";
  text(config.proxy_url);
  out += ", \"download_dir\": ";
  text(config.download_dir);
  out += ", \"basic_auth\": ";
  flag(config.basic_auth);
  out += ", \"multi_instance\": ";
  flag(config.multi_instance);
  out += ", \"multi_window\": ";
  flag(config.multi_window);
  out += "}";
  return out;
}

// Reads the framework identity file, which supplies the identifier used to build app_config_dir.
inline platform::FrameworkConfig identity() {
  auto config =
      platform::read_framework_config(read_text(JORV_SOURCE_DIR "/config/identity.json"));
  EXPECT_TRUE(config.has_value()) << config.error().message;
  return *config;
}

class MockAppTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order before this body runs, so framework already holds
  // the identity configuration here. Clearing control() before the build keeps one test's mock
  // settings out of the next.
  MockAppTest() {
    platform::AppContext context;
    context.config = framework;
    context.config.tray_icon = platform::TrayIconConfig{"jorv-tray", "png/quelby_512.png"};
    context.default_window_icon = platform::Image{1, 1, icon_pixels};
    platform::mock::control() = {};
    auto built = platform::build_app({}, std::move(context));
    EXPECT_TRUE(built.has_value());
    handle = std::make_unique<platform::AppHandle>(built->handle());
    // Aims the mock's folders at this test's scratch tree, which is the tree app_config_dir points
    // into.
    mock().root = root;
  }

  platform::mock::MockApp& mock() { return platform::mock::of(*handle); }
  // The handle is set in the constructor, so this must not be called before the fixture is
  // constructed.
  const platform::AppHandle& app() { return *handle; }
  // Per-app configuration folder, at root/config/<identifier>.
  std::filesystem::path app_config_dir() { return root / "config" / framework.identifier; }

  // Builds a plain window straight through the runtime.
  platform::Window add_window(const std::string& label, bool visible = true) {
    platform::WindowSettings settings;
    settings.label = label;
    settings.visible = visible;
    auto window = app().build_window(std::move(settings));
    EXPECT_TRUE(window.has_value());
    return *window;
  }

  // Declared before root because root binds to this folder's path, and members are initialised in
  // declaration order.
  ScratchFolder scratch{"jorv-test"};
  const std::filesystem::path& root = scratch.path();
  JorvConfig config = shipped_config();
  platform::FrameworkConfig framework = identity();

 private:
  // Bytes behind the 1x1 default window icon given to the app context.
  static constexpr std::uint8_t icon_pixels[4] = {1, 2, 3, 4};
  std::unique_ptr<platform::AppHandle> handle;
};

}  // namespace jorv::testing
