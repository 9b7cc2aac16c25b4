// The failed-load page. WebKit's own is a line of small text on white with nothing to do about
// it; this one says what happened and offers to try again. It is loaded as the failed address's
// alternate content, so reloading it loads that address again.

#include "error_page.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace platform::gtk {
namespace {

// Replaces the five characters HTML treats specially with entities, so text from outside can
// neither open a tag nor end a quoted attribute; every other byte, UTF-8 included, passes through
// unchanged. The reserve is only a lower bound: "a<b" (3 characters) becomes "a&lt;b" (6).
std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Matches on the domain first and, for I/O and WebKit network errors, on the code; anything
// unmatched falls through to the general sentence. For example, an I/O error whose code has no
// case breaks out of the switch, fails the WebKit domain test and returns the last line. `error`
// must not be null, since it is dereferenced at once.
std::string plain_reason(const GError* error) {
  if (error->domain == G_RESOLVER_ERROR) {
    return "The server's name could not be found. Check the address and the network connection.";
  }
  if (error->domain == G_TLS_ERROR) {
    return "A secure connection to the server could not be made.";
  }
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return "The server refused the connection: nothing answers at this address right now.";
      case G_IO_ERROR_TIMED_OUT:
        return "The server took too long to answer.";
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE:
        return "The server cannot be reached. Check the network connection.";
      case G_IO_ERROR_CONNECTION_CLOSED:
        return "The server closed the connection before the page arrived.";
      default:
        break;
    }
  }
  if (error->domain == WEBKIT_NETWORK_ERROR) {
    if (error->code == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) {
      return "Addresses of this kind cannot be opened here.";
    }
    if (error->code == WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST) return "The page does not exist.";
  }
  return "The page could not be loaded.";
}

// Everything up to the heading; error_page_html appends the paragraphs after it, then kTail closes
// main, body and html. The colours are custom properties that the dark-scheme media query swaps.
constexpr std::string_view kHead = R"(<!doctype html>
<html><head><meta charset="utf-8"><meta name="color-scheme" content="light dark">
<title>Page not loaded</title>
<style>
  :root { --bg: #f6f7f9; --fg: #1f2328; --muted: #5f6b7a; --accent: #2563eb; --accent-fg: #fff; }
  @media (prefers-color-scheme: dark) {
    :root { --bg: #1b1e23; --fg: #f0f3f6; --muted: #a8b2bf; --accent: #3b82f6; --accent-fg: #fff; }
  }
  html, body { margin: 0; min-height: 100%; background: var(--bg); color: var(--fg); }
  body { display: flex; align-items: center; justify-content: center; min-height: 100vh;
         font: 15px/1.5 system-ui, -apple-system, "Segoe UI", sans-serif; }
  main { box-sizing: border-box; max-width: 600px; width: 100%; padding: 32px; }
  h1 { margin: 0 0 12px; font-size: 22px; font-weight: 600; }
  p { margin: 0 0 12px; }
  .address { color: var(--muted); font-family: ui-monospace, monospace; font-size: 13px;
             overflow-wrap: anywhere; max-height: 6em; overflow: hidden; }
  .details { color: var(--muted); font-size: 13px; overflow-wrap: anywhere; }
  button { margin-top: 12px; padding: 8px 18px; border: 0; border-radius: 6px; cursor: pointer;
           background: var(--accent); color: var(--accent-fg); font: inherit; font-weight: 600; }
  button:focus-visible { outline: 2px solid var(--accent); outline-offset: 2px; }
</style></head>
<body><main>
<h1>This page could not be loaded</h1>
)";

// The key listener leaves keys alone when an earlier listener already called preventDefault. It
// lowercases the key so Ctrl+Shift+R also counts, and excludes Alt and Meta combinations.
constexpr std::string_view kTail = R"(<button id="try-again" type="button" autofocus>Try again</button>
</main>
<script>
  document.getElementById("try-again").addEventListener("click", () => location.reload());
  // Ctrl+R and F5 reload here too, unless the program's own shortcut took the key already.
  addEventListener("keydown", (event) => {
    const ctrlR = event.ctrlKey && !event.altKey && !event.metaKey && event.key.toLowerCase() === "r";
    if (event.defaultPrevented || !(ctrlR || event.key === "F5")) return;
    event.preventDefault();
    location.reload();
  });
</script>
</body></html>
)";

}  // namespace

// A null error gives false. Cancelled network loads and every policy or plugin error keep the
// engine's handling; any other domain, resolver, TLS and I/O included, gets this page.
bool shows_error_page_for(const GError* error) {
  if (!error) return false;
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_CANCELLED) {
    return false;
  }
  return error->domain != WEBKIT_POLICY_ERROR && error->domain != WEBKIT_PLUGIN_ERROR;
}

// `error` must not be null, because plain_reason and the message check both read it. The page
// holds the reason first, then the address, then the engine's own message, each escaped before it
// is inserted.
std::string error_page_html(std::string_view address, const GError* error) {
  std::string page(kHead);
  page += "<p class=\"reason\">" + escape_html(plain_reason(error)) + "</p>\n";
  page += "<p class=\"address\">" + escape_html(address) + "</p>\n";
  // A null or empty message leaves out the details paragraph rather than showing an empty grey
  // line.
  if (error->message && *error->message) {
    page += "<p class=\"details\">" + escape_html(error->message) + "</p>\n";
  }
  page += kTail;
  return page;
}

}  // namespace platform::gtk
