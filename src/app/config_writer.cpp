// The window record as the page reads it: window.jorvConfig.

#include "app/config.hpp"
#include "platform/json.hpp"

namespace jorv {
namespace {

class ObjectWriter {
 public:
  // Writes `{` when constructed and `}` when destroyed, so the object closes as soon as the writer
  // leaves scope. Copying is deleted because a copy would add a second closing brace to the same
  // string.
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectWriter() { out_ += '}'; }
  ObjectWriter(const ObjectWriter&) = delete;
  ObjectWriter& operator=(const ObjectWriter&) = delete;

  void add(std::string_view key, const std::string& value) {
    key_(key);
    platform::json::write_string(out_, value);
  }
  void add(std::string_view key, const std::optional<std::string>& value) {
    // An engaged value is written as a JSON string. An empty one still writes its key, with the
    // value null, so the page sees the field either way.
    if (value) return add(key, *value);
    key_(key);
    out_ += "null";
  }
  void add(std::string_view key, bool value) {
    key_(key);
    out_ += value ? "true" : "false";
  }
  void add(std::string_view key, double value) {
    key_(key);
    platform::json::write_f64(out_, value);
  }
  // Writes the value as plain decimal digits with no quotes.
  void add(std::string_view key, std::uint32_t value) {
    key_(key);
    out_ += std::to_string(value);
  }

 private:
  // Puts a comma before every key but the first. Two adds therefore give {"a":1,"b":2} with no
  // comma at either end.
  void key_(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    platform::json::write_string(out_, key);
    out_ += ':';
  }

  std::string& out_;
  // Stays true until the first key is written.
  bool first_ = true;
};

}  // namespace

// Starts from an empty string. The other overload appends to whatever `out` already holds.
std::string write_window_config(const WindowConfig& config) {
  std::string out;
  write_window_config(config, out);
  return out;
}

void write_window_config(const WindowConfig& config, std::string& out) {
  // The closing brace is added when `object` is destroyed at the end of this function, after the
  // last field. Fields appear in the order of these calls. Which `add` overload runs depends on
  // each field's declared type in WindowConfig.
  ObjectWriter object(out);
  object.add("url", config.url);
  object.add("hide_title_bar", config.hide_title_bar);
  object.add("hide_window_decorations", config.hide_window_decorations);
  object.add("fullscreen", config.fullscreen);
  object.add("maximize", config.maximize);
  object.add("width", config.width);
  object.add("height", config.height);
  object.add("resizable", config.resizable);
  object.add("url_type", config.url_type);
  object.add("always_on_top", config.always_on_top);
  object.add("dark_mode", config.dark_mode);
  object.add("disabled_web_shortcuts", config.disabled_web_shortcuts);
  object.add("activation_shortcut", config.activation_shortcut);
  object.add("hide_on_close", config.hide_on_close);
  object.add("incognito", config.incognito);
  object.add("password_autosave", config.password_autosave);
  object.add("title", config.title);
  object.add("enable_wasm", config.enable_wasm);
  object.add("enable_drag_drop", config.enable_drag_drop);
  object.add("new_window", config.new_window);
  object.add("start_to_tray", config.start_to_tray);
  object.add("force_internal_navigation", config.force_internal_navigation);
  object.add("internal_url_regex", config.internal_url_regex);
  object.add("enable_find", config.enable_find);
  object.add("zoom", config.zoom);
  object.add("min_width", config.min_width);
  object.add("min_height", config.min_height);
  object.add("ignore_certificate_errors", config.ignore_certificate_errors);
}

}  // namespace jorv
