#include "page_requests.hpp"

#include <algorithm>
#include <tuple>

#include "gobject.hpp"
#include "platform/url.hpp"
#include "web_process/messages.hpp"

namespace platform::gtk {
namespace {

// A request WebKit asks about comes just before the window or the download it leads to; a vouched
// address left unused is soon of no meaning.
constexpr std::chrono::seconds vouch_lasts{30};
constexpr std::size_t vouched_kept = 64;

struct RequestsLink {
  std::weak_ptr<PageRequests> requests;
};

gboolean message_received(WebKitWebView*, WebKitUserMessage* message, RequestsLink* link) {
  if (g_strcmp0(webkit_user_message_get_name(message), top_call_message) != 0) return FALSE;
  GVariant* begins = webkit_user_message_get_parameters(message);
  if (!begins || !g_variant_is_of_type(begins, G_VARIANT_TYPE_BOOLEAN)) return TRUE;
  if (auto requests = link->requests.lock()) requests->on_top_call(g_variant_get_boolean(begins));
  return TRUE;
}

// Scheme, host and port of an address, a blob's those of the page that made it; none without a
// host. Not the standard's origin: the program's own jorv:// pages have a host but an opaque one.
using Site = std::tuple<std::string, std::string, std::optional<std::uint16_t>>;

std::optional<Site> site_of(const std::string& address) {
  auto url = Url::parse(address);
  if (!url) return std::nullopt;
  if (url->scheme() == "blob") url = Url::parse(url->pathname());
  if (!url || url->hostname().empty()) return std::nullopt;
  return Site{std::string(url->scheme()), std::string(url->hostname()), url->port_number()};
}

}  // namespace

std::shared_ptr<PageRequests> PageRequests::attach(WebKitWebView* view) {
  auto requests = std::make_shared<PageRequests>();
  connect(view, "user-message-received", message_received, RequestsLink{requests});
  return requests;
}

const char* requested_address(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  return request ? webkit_uri_request_get_uri(request) : nullptr;
}

void PageRequests::on_navigation(WebKitNavigationAction* action) {
  if (!webkit_navigation_action_is_user_gesture(action) && top_calls_ == 0) return;
  if (const char* uri = requested_address(action)) vouch(uri);
}

void PageRequests::vouch(std::string address) {
  if (vouched_.size() == vouched_kept) vouched_.pop_front();
  vouched_.push_back({std::move(address), std::chrono::steady_clock::now()});
}

void PageRequests::on_top_call(bool begins) {
  top_calls_ = std::max(0, top_calls_ + (begins ? 1 : -1));
}

void PageRequests::on_new_document() { top_calls_ = 0; }

bool PageRequests::take(const std::string& address) {
  auto now = std::chrono::steady_clock::now();
  std::erase_if(vouched_, [&](const Vouched& entry) { return now - entry.at > vouch_lasts; });
  auto found = std::find_if(vouched_.begin(), vouched_.end(),
                            [&](const Vouched& entry) { return entry.address == address; });
  if (found == vouched_.end()) return false;
  vouched_.erase(found);
  return true;
}

std::optional<std::string> PageRequests::refuse_window(WebKitNavigationAction* action,
                                                       const std::string& address) {
  // A link with a target was asked about as a navigation first, while the call that clicked it ran.
  if (webkit_navigation_action_is_user_gesture(action) || top_calls_ > 0 || take(address)) {
    return std::nullopt;
  }
  return "asked for without the user's click, and not by the page's own site";
}

std::optional<std::string> PageRequests::refuse_download(const std::string& address,
                                                         const std::string& top_address) {
  if (take(address)) return std::nullopt;
  auto site = site_of(address);
  if (site && site == site_of(top_address)) return std::nullopt;
  return "started without the user's click, and not by the page's own site";
}

std::string shown_address(std::string_view address) {
  constexpr std::size_t shown = 200;
  if (address.size() <= shown) return std::string(address);
  return std::string(address.substr(0, shown)) + "...";
}

}  // namespace platform::gtk
