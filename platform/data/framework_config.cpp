// The identity document's reader and the semantic-version parser of the package information.

#include <nlohmann/json.hpp>

#include <charconv>

#include "platform/context.hpp"

namespace platform {
namespace {

using nlohmann::json;

// A reader that walks the known keys and refuses anything else, naming the path.
class Reader {
 public:
  // Only the first refusal is kept, so this reports the earliest bad key in document order.
  Result<void> error() const { return error_ ? Result<void>(std::unexpected(*error_)) : Result<void>(); }

  // Each key is looked up in fields, and its handler is given the value and a dotted path such as
  // "bundle.windows.wix.language". An unknown key or the first error stops the walk. Keys that
  // never appear leave their config fields unchanged.
  void object(const json& value, const std::string& path,
              const std::map<std::string, std::function<void(const json&, const std::string&)>>&
                  fields) {
    if (!value.is_object()) return refuse(path, "expected an object");
    for (const auto& [key, item] : value.items()) {
      // The root path is empty, so top-level keys appear as "app" and not ".app".
      std::string item_path = path.empty() ? key : path + "." + key;
      auto field = fields.find(key);
      if (field == fields.end()) return refuse(item_path, "unknown key");
      field->second(item, item_path);
      if (error_) return;
    }
  }

  void text(const json& value, const std::string& path, std::string& out) {
    if (!value.is_string()) return refuse(path, "expected a string");
    out = value.get<std::string>();
  }
  void optional_text(const json& value, const std::string& path,
                     std::optional<std::string>& out) {
    // Null clears the field. Otherwise the optional is engaged before the type check, so a
    // non-string leaves it holding an empty string, but the recorded error means the config is
    // never returned.
    if (value.is_null()) return out.reset();
    out.emplace();
    text(value, path, *out);
  }
  void flag(const json& value, const std::string& path, bool& out) {
    if (!value.is_boolean()) return refuse(path, "expected true or false");
    out = value.get<bool>();
  }
  void texts(const json& value, const std::string& path, std::vector<std::string>& out) {
    if (!value.is_array()) return refuse(path, "expected a list of strings");
    // A list replaces the field's earlier contents instead of adding to them.
    out.clear();
    for (const auto& item : value) {
      if (!item.is_string()) return refuse(path, "expected a list of strings");
      out.push_back(item.get<std::string>());
    }
  }

  void refuse(const std::string& path, const std::string& what) {
    if (!error_) error_ = Error{ErrorKind::invalid_data, path + ": " + what};
  }

 private:
  std::optional<Error> error_;
};

}  // namespace

Result<FrameworkConfig> read_framework_config(std::string_view text) {
  json document;
  try {
    // This parse throws on bad text; the message from parse_error becomes the error text.
    document = json::parse(text);
  } catch (const json::parse_error& error) {
    return fail(ErrorKind::invalid_data, error.what());
  }
  FrameworkConfig config;
  Reader reader;
  // Each handler writes straight into config or into a nested entry, while every refusal lands in
  // the one reader.
  reader.object(
      document, "",
      {{"productName", [&](auto& v, auto& p) { reader.optional_text(v, p, config.product_name); }},
       {"identifier", [&](auto& v, auto& p) { reader.text(v, p, config.identifier); }},
       {"version", [&](auto& v, auto& p) { reader.optional_text(v, p, config.version); }},
       {"mainBinaryName",
        [&](auto& v, auto& p) { reader.optional_text(v, p, config.main_binary_name); }},
       {"app",
        [&](auto& app, auto& app_path) {
          reader.object(
              app, app_path,
              {{"globalPageApi", [&](auto& v, auto& p) { reader.flag(v, p, config.global_page_api); }},
               {"security",
                [&](auto& security, auto& security_path) {
                  reader.object(security, security_path,
                                {{"headers",
                                  [&](auto& v, auto& p) {
                                    // An empty field table refuses every key, so the only accepted
                                    // value is {}, and any header is reported as
                                    // "app.security.headers.<name>: unknown key".
                                    reader.object(v, p, {});
                                    // Extra headers are not part of this program; an empty
                                    // object is all the identity document may hold.
                                  }},
                                 {"csp", [&](auto& v, auto& p) { reader.optional_text(v, p, config.csp); }}});
                }},
               {"trayIcon", [&](auto& tray, auto& tray_path) {
                  // The entry is assigned even when one of its keys was refused; the reader's
                  // error then discards the whole config.
                  TrayIconConfig entry;
                  reader.object(tray, tray_path,
                                {{"id", [&](auto& v, auto& p) { reader.text(v, p, entry.id); }},
                                 {"iconPath",
                                  [&](auto& v, auto& p) { reader.text(v, p, entry.icon_path); }}});
                  config.tray_icon = entry;
                }}});
        }},
       {"build",
        [&](auto& build, auto& build_path) {
          reader.object(build, build_path,
                        {{"frontendDist",
                          [&](auto& v, auto& p) { reader.optional_text(v, p, config.frontend_dist); }}});
        }},
       {"bundle", [&](auto& bundle, auto& bundle_path) {
          // Writes from the nested lambdas go directly into config.bundle.
          BundleConfig& out = config.bundle;
          reader.object(
              bundle, bundle_path,
              {{"active", [&](auto& v, auto& p) { reader.flag(v, p, out.active); }},
               {"icon", [&](auto& v, auto& p) { reader.texts(v, p, out.icon); }},
               {"resources", [&](auto& v, auto& p) { reader.texts(v, p, out.resources); }},
               {"targets", [&](auto& v, auto& p) { reader.texts(v, p, out.targets); }},
               {"windows", [&](auto& windows, auto& windows_path) {
                  reader.object(
                      windows, windows_path,
                      {{"digestAlgorithm",
                        [&](auto& v, auto& p) { reader.optional_text(v, p, out.digest_algorithm); }},
                       {"wix", [&](auto& wix, auto& wix_path) {
                          reader.object(
                              wix, wix_path,
                              {{"language",
                                [&](auto& v, auto& p) { reader.texts(v, p, out.wix_language); }},
                               {"template", [&](auto& v, auto& p) {
                                  reader.optional_text(v, p, out.wix_template);
                                }}});
                        }}});
                }}});
        }}});
  // Errors from reading are checked first, so a bad key is reported before a missing identifier.
  if (auto ok = reader.error(); !ok) return std::unexpected(ok.error());
  // An explicit empty string fails here just as a missing key does.
  if (config.identifier.empty()) return fail(ErrorKind::invalid_data, "identifier: missing");
  return config;
}

// Accepts exactly "major.minor.patch" with an optional "-pre" and then an optional "+build". For
// example, "1.2.3-alpha.1+exp.5" gives pre "alpha.1" and build "exp.5".
Result<SemVer> parse_semver(std::string_view text) {
  auto refuse = [&] {
    return fail(ErrorKind::invalid_data, "not a semantic version: '" + std::string(text) + "'");
  };
  SemVer version;
  std::string_view rest = text;
  auto number = [&](std::uint64_t& out) {
    if (rest.empty() || rest[0] < '0' || rest[0] > '9') return false;
    // Leading zeros are rejected: "0" passes, "01" does not.
    if (rest[0] == '0' && rest.size() > 1 && rest[1] >= '0' && rest[1] <= '9') return false;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
    // A number too large for 64 bits makes from_chars fail, and the version is refused.
    if (error != std::errc{}) return false;
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    return true;
  };
  auto dot = [&] {
    if (rest.empty() || rest[0] != '.') return false;
    rest.remove_prefix(1);
    return true;
  };
  if (!number(version.major) || !dot() || !number(version.minor) || !dot() ||
      !number(version.patch)) {
    return refuse();
  }
  // Dot-separated identifiers of [0-9A-Za-z-]; pre-release numbers without leading zeros.
  auto identifiers = [&](bool numeric_rule, std::string& out) {
    // A pre-release part ends at '+'. The build part searches for a NUL byte, so it normally takes
    // the rest, and any NUL left over is refused at the end.
    std::size_t end = rest.find(numeric_rule ? '+' : '\0');
    if (end == std::string_view::npos) end = rest.size();
    std::string_view part = rest.substr(0, end);
    std::size_t start = 0;
    while (true) {
      std::size_t stop = part.find('.', start);
      std::string_view id = part.substr(start, stop == std::string_view::npos ? part.npos : stop - start);
      // An empty part is refused, so "1.0.0-a..b" and "1.0.0+a." fail.
      if (id.empty()) return false;
      bool digits = true;
      for (char c : id) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && c != '-') return false;
        digits = digits && c >= '0' && c <= '9';
      }
      // Only all-digit pre-release parts may not start with zero: "1.0.0-01" fails, while
      // "1.0.0-0a" and "1.0.0+01" pass.
      if (numeric_rule && digits && id.size() > 1 && id[0] == '0') return false;
      if (stop == std::string_view::npos) break;
      start = stop + 1;
    }
    // The stored text drops the leading '-' or '+'.
    out = std::string(part);
    rest.remove_prefix(end);
    return true;
  };
  if (!rest.empty() && rest[0] == '-') {
    rest.remove_prefix(1);
    if (!identifiers(true, version.pre)) return refuse();
  }
  if (!rest.empty() && rest[0] == '+') {
    rest.remove_prefix(1);
    if (!identifiers(false, version.build)) return refuse();
  }
  if (!rest.empty()) return refuse();
  return version;
}

}  // namespace platform
