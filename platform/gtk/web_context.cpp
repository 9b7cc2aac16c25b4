// Web contexts per data folder, the browser switches, and the network settings of website data.

#include "web_context.hpp"

#include <dlfcn.h>

#include <array>
#include <set>
#include <system_error>

#include "platform/process.hpp"

namespace platform::gtk {
namespace {

// Splits on spaces, tabs and line ends; runs of them yield no empty words: "a  b\n" gives "a" and
// "b".
std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

// Looks for an exact entry of a comma-separated list: "A,SharedArrayBuffer" has
// "SharedArrayBuffer", but "SharedArrayBuffers" does not.
bool list_has(std::string_view list, std::string_view item) {
  while (true) {
    std::size_t comma = list.find(',');
    if (list.substr(0, comma) == item) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

// The proxy as GLib's resolver takes it: scheme://[user[:password]@]host[:port], no path. Only
// the protocols GIO can speak; anything else would make every load fail, so it is refused.
std::optional<std::string> proxy_uri(std::string_view text, std::string& why_not) {
  // A text that does not parse as a URL is refused with the parser's own message as the reason.
  auto url = Url::parse(text);
  if (!url) {
    why_not = url.error().message;
    return std::nullopt;
  }
  static const std::set<std::string_view> spoken = {"http",   "https",   "socks",
                                                    "socks4", "socks4a", "socks5"};
  if (!spoken.contains(url->scheme())) {
    why_not = "the scheme " + std::string(url->scheme()) + " is not a proxy protocol";
    return std::nullopt;
  }
  if (url->hostname().empty()) {
    why_not = "it names no host";
    return std::nullopt;
  }
  // The URI is rebuilt from scheme, credentials and host alone, so a path or query of the text is
  // dropped; a password without a user name is dropped as well.
  std::string uri = std::string(url->scheme()) + "://";
  if (!url->username().empty()) {
    uri += url->username();
    if (!url->password().empty()) uri.append(":").append(url->password());
    uri += "@";
  }
  return uri + url->host();
}

// Only ever turns a feature on; an identifier this WebKit does not know leaves the settings as
// they were, with no error.
void set_feature(WebKitSettings* settings, std::string_view identifier) {
  g_autoptr(WebKitFeatureList) features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    if (identifier == webkit_feature_get_identifier(feature)) {
      webkit_settings_set_feature_enabled(settings, feature, TRUE);
      return;
    }
  }
}

// Points at the assets_ of the WebContexts that registered the scheme, so each served request
// reads that map directly.
struct AssetLink {
  const std::map<std::string, std::string>* assets;
};

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  const auto& assets = *static_cast<AssetLink*>(data)->assets;
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  g_autofree char* path = g_uri_unescape_string(raw_path ? raw_path : "", nullptr);
  // The path is unescaped first, so "/a%20b.js" looks up "/a b.js"; an empty path or "/" serves
  // "/index.html".
  std::string key = path && *path && std::string_view(path) != "/" ? path : "/index.html";
  auto found = assets.find(key);
  if (found == assets.end()) {
    g_autoptr(GError) error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                          "The application has no file %s", key.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  const std::string& content = found->second;
  // g_bytes_new copies the content, so the stream does not depend on the map entry once the
  // request is finished.
  g_autoptr(GBytes) bytes = g_bytes_new(content.data(), content.size());
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  // The MIME type is guessed from the file name alone; a type with no MIME name falls back to
  // application/octet-stream.
  g_autofree char* type = g_content_type_guess(key.c_str(), nullptr, 0, nullptr);
  g_autofree char* mime = g_content_type_get_mime_type(type);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(content.size()),
                                   mime ? mime : "application/octet-stream");
}

// The module's web-process part sits in web-process/ beside the module, built or installed.
std::filesystem::path web_process_folder() {
  Dl_info found{};
  // dladdr on a function of this module names the shared object holding it, so the folder sits
  // beside the module rather than the executable; a failed lookup gives an empty path.
  if (::dladdr(reinterpret_cast<void*>(&web_process_folder), &found) == 0 || !found.dli_fname) {
    return {};
  }
  return std::filesystem::path(found.dli_fname).parent_path() / "web-process";
}

// Without it the program cannot ask its pages anything (no gesture-free way is left), and no
// script of the page's own is known as such: their windows and downloads then need a click.
void load_web_process_part(WebKitWebContext* context) {
  // Both statics live for the process: the folder is found once, and the missing part is reported
  // at most once however many contexts are made.
  static const std::filesystem::path folder = web_process_folder();
  static bool reported = false;
  std::error_code missing;
  if (!std::filesystem::exists(folder / "libjorv-web-process.so", missing) && !reported) {
    reported = true;
    write_stderr_line("[Jorv] The program's web-process part is missing from " + folder.string() +
                      ": pages show no status messages, and their windows and downloads need a "
                      "click");
  }
  // The folder is set even when the part is missing.
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
}

}  // namespace

BrowserSwitches parse_browser_switches(std::string_view command_line) {
  BrowserSwitches switches;
  for (std::string_view word : split_words(command_line)) {
    std::string_view name = word.substr(0, word.find('='));
    std::string_view value = name.size() < word.size() ? word.substr(name.size() + 1) : "";
    if (name == "--proxy-server") {
      // A later --proxy-server replaces an earlier one, while the SharedArrayBuffer flag, once any
      // --enable-features list names it, stays on.
      switches.proxy_server = std::string(value);
    } else if (name == "--ignore-certificate-errors") {
      switches.ignore_certificate_errors = true;
    } else if (name == "--enable-features") {
      switches.shared_array_buffer =
          switches.shared_array_buffer || list_has(value, "SharedArrayBuffer");
    } else if (name == "--enable-unsafe-webgpu") {
      switches.unsafe_webgpu = true;
    }
  }
  return switches;
}

void apply_network_settings(WebKitWebsiteDataManager* data, const BrowserSwitches& switches,
                            const std::optional<Url>& proxy) {
  // A proxy given to the window wins over the --proxy-server switch.
  std::optional<std::string> text =
      proxy ? std::optional<std::string>(proxy->href()) : switches.proxy_server;
  std::optional<std::string> uri;
  if (text) {
    std::string why_not;
    uri = proxy_uri(*text, why_not);
    // Once per text: every window of the program is given the same proxy.
    static std::set<std::string> reported;
    // The set is static, so one bad text is reported once for the whole program, across all data
    // managers.
    if (!uri && reported.insert(*text).second) {
      write_stderr_line("[Jorv] Not using the proxy " + *text + ": " + why_not);
    }
  }
  // Setting them again, even unchanged, restarts the network session and fails the loads in
  // flight; windows after the first usually bring the same ones.
  std::string wanted = (uri ? *uri : "") + (switches.ignore_certificate_errors ? " ignore" : "");
  static const char* const applied_key = "jorv-network-settings";
  auto* applied = static_cast<std::string*>(g_object_get_data(G_OBJECT(data), applied_key));
  if (applied && *applied == wanted) return;
  // On the first call with no proxy and no ignoring, nothing below is called and WebKit's defaults
  // stay untouched.
  bool changing = applied != nullptr;  // else WebKit's defaults are in place
  g_object_set_data_full(G_OBJECT(data), applied_key, new std::string(wanted),
                         [](gpointer held) { delete static_cast<std::string*>(held); });

  if (uri) {
    // Loopback stays direct, as browsers keep it.
    static const char* const direct[] = {"localhost", "127.0.0.0/8", "::1", nullptr};
    WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(uri->c_str(), direct);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           settings);
    webkit_network_proxy_settings_free(settings);
  } else if (changing) {
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_DEFAULT,
                                                           nullptr);
  }
  // When changing, the policy is set to fail so that an earlier ignore does not linger.
  if (switches.ignore_certificate_errors || changing) {
    webkit_website_data_manager_set_tls_errors_policy(data, switches.ignore_certificate_errors
                                                                ? WEBKIT_TLS_ERRORS_POLICY_IGNORE
                                                                : WEBKIT_TLS_ERRORS_POLICY_FAIL);
  }
}

void apply_feature_switches(WebKitSettings* settings, const BrowserSwitches& switches) {
  if (switches.unsafe_webgpu) set_feature(settings, "WebGPU");
  // WebKit has no switch for SharedArrayBuffer itself: pages get it when cross-origin isolated,
  // which these two header features decide. They are on by default; keep them so.
  if (switches.shared_array_buffer) {
    set_feature(settings, "CrossOriginOpenerPolicy");
    set_feature(settings, "CrossOriginEmbedderPolicy");
  }
}

// An external URL wins; else an absolute application path is used as it stands, and a relative one
// is resolved against the asset origin.
Result<std::string> start_address(const Url* external, std::string_view app_path) {
  if (external) return std::string(external->href());
  if (auto absolute = Url::parse(app_path)) return std::string(absolute->href());
  auto inside = Url::parse(app_path, app_asset_origin);
  if (!inside) {
    return fail(ErrorKind::invalid_input, "the application path \"" + std::string(app_path) +
                                              "\" is not usable: " + inside.error().message);
  }
  return std::string(inside->href());
}

WebContexts::WebContexts(const std::map<std::string, std::string>& assets,
                         std::function<void(WebKitWebContext*)> prepare)
    : assets_(assets), prepare_(std::move(prepare)) {}

Result<WebKitWebContext*> WebContexts::for_folder(
    const std::optional<std::filesystem::path>& folder) {
  std::string key = folder ? folder->string() : "";
  // Contexts are kept per folder string, so windows with the same folder share one context and one
  // data manager; no folder uses the key "".
  if (auto found = contexts_.find(key); found != contexts_.end()) return found->second.get();

  Ref<WebKitWebsiteDataManager> data;
  if (folder) {
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) {
      // Only a denied permission is reported as such; every other failure to make the folder is
      // reported as other.
      return fail(
          error == std::errc::permission_denied ? ErrorKind::permission_denied : ErrorKind::other,
          "Can't create dir " + key + ": " + error.message());
    }
    std::string cache = (*folder / "cache").string();
    data = adopt(webkit_website_data_manager_new("base-data-directory", key.c_str(),
                                                 "base-cache-directory", cache.c_str(), nullptr));
    // Cookies live only in memory unless told where to keep them.
    std::string cookies = (*folder / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(data.get()), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  } else {
    data = adopt(webkit_website_data_manager_new(nullptr));
  }
  Ref<WebKitWebContext> context = make(data.get());
  WebKitWebContext* made = context.get();
  // The context is owned by contexts_; the caller gets a borrowed pointer valid while this
  // WebContexts holds it.
  contexts_.emplace(key, std::move(context));
  return made;
}

Ref<WebKitWebContext> WebContexts::make(WebKitWebsiteDataManager* data) {
  auto context = adopt(webkit_web_context_new_with_website_data_manager(data));
  load_web_process_part(context.get());
  // The scheme is the part of app_asset_origin before its first ':'.
  std::string scheme(app_asset_origin.substr(0, app_asset_origin.find(':')));
  webkit_web_context_register_uri_scheme(
      context.get(), scheme.c_str(), serve_asset, new AssetLink{&assets_},
      [](gpointer link) { delete static_cast<AssetLink*>(link); });
  // Pages served from the asset scheme count as a secure origin to WebKit.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context.get()), scheme.c_str());
  // `prepare` runs last, once per context made, after the web-process folder and the asset scheme
  // are in place.
  if (prepare_) prepare_(context.get());
  return context;
}

}  // namespace platform::gtk
