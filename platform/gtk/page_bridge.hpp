#pragma once
// The page bridge: the "jorv" script message handler with reply on every web view, and the invoke
// key that tells the top page's bridge script from anything else posting to it.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::gtk {

class GtkWindowBackend;

inline constexpr std::string_view invoke_key_token = "__JORV_INVOKE_KEY__";

// 32 hexadecimal characters from the system's random source, made once per process.
const std::string& invoke_key();

// `script` with every invoke_key_token replaced by the key.
std::string with_invoke_key(std::string_view script);

inline constexpr std::string_view download_frame_token = "__JORV_DOWNLOAD_FRAME__";

// The frame name that the top page's download fallback aims a link at, for the web view to
// download the file; random, made once per process, so no other page or frame can name it.
const std::string& download_frame_name();

// `script` with every download_frame_token replaced by that name; for top-frame scripts only.
std::string with_download_frame(std::string_view script);

// Adds a script that runs at document start, in the top frame only or in every frame.
void add_user_script(WebKitUserContentManager* content, const std::string& text,
                     bool main_frame_only);

// Runs `script` in `view`'s top frame, in the program's script world `world` (none: the page's
// own), and hands `answered` the boolean it gives, or none when it fails or gives no boolean. The
// page is given no user gesture by it.
void ask_page(WebKitWebView* view, std::string_view script, const char* world,
              std::function<void(std::optional<bool>)> answered);

// Runs `then` once the view's page has handled every message sent to it so far (or its process
// has gone). The page handles its messages in order; what is asked here runs no script in it.
void when_page_caught_up(WebKitWebView* view, std::function<void()> then);

// The bridge of `view`, which uses `content`; the view has joined its page group.
void attach_page_bridge(WebKitUserContentManager* content, WebKitWebView* view);

// Lets the pages the program trusts with its commands read the clipboard when WebKit asks.
void attach_clipboard_access(WebKitWebView* view, std::weak_ptr<GtkWindowBackend> window);

// A browser's own keys and mouse buttons that WebKitGTK leaves to its embedder.
void attach_browser_keys(WebKitUserContentManager* content, WebKitWebView* view,
                         std::weak_ptr<GtkWindowBackend> window);

}  // namespace platform::gtk
