// The per-site zoom store: one JSON object of origins and zoom factors, replaced whole on each
// change.

#include "platform/zoom_memory.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/process.hpp"
#include "platform/url.hpp"

namespace platform {
namespace {

// Rejects NaN, infinities, zero and negative factors, both when a zoom is remembered and when the
// file is loaded.
bool usable(double factor) { return std::isfinite(factor) && factor > 0; }

}  // namespace

// Only http and https addresses have a site. Any other scheme, or an address that does not parse,
// gives nullopt, so nothing is recalled or stored for it.
std::optional<std::string> ZoomMemory::site_of(const std::string& address) {
  auto url = Url::parse(address);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
  return url->origin().serialize();
}

std::optional<double> ZoomMemory::recall(const std::string& address) {
  auto site = site_of(address);
  if (!site) return std::nullopt;
  load();
  auto found = factors_.find(*site);
  if (found == factors_.end()) return std::nullopt;
  return found->second;
}

void ZoomMemory::remember(const std::string& address, double factor) {
  auto site = site_of(address);
  if (!site || !usable(factor)) return;
  load();
  auto found = factors_.find(*site);
  // An unchanged factor returns early so the file is not rewritten.
  if (found != factors_.end() && found->second == factor) return;
  factors_[*site] = factor;
  store();
}

void ZoomMemory::forget(const std::string& address) {
  auto site = site_of(address);
  if (!site) return;
  load();
  // The file is rewritten only when an entry was actually removed.
  if (factors_.erase(*site) > 0) store();
}

void ZoomMemory::load() {
  // Loading happens at most once, because the flag is set before reading. A missing or unreadable
  // file is therefore not retried, and later stores write only what is in memory.
  if (std::exchange(loaded_, true)) return;
  // The read is given a limit of 1 << 20, which is 1 MiB.
  auto text = read_regular_utf8_file(file_, 1 << 20);
  if (!text && text.error().kind == ErrorKind::not_found) return;  // nothing zoomed yet
  // Pages still ask for their own zoom as they load; only the head start from the file is lost.
  auto unreadable = [&](const std::string& why) {
    write_stderr_line("[Jorv] The stored zoom levels could not be read; starting afresh: " + why);
  };
  if (!text) return unreadable(text.error().message);
  auto document = nlohmann::json::parse(*text, nullptr, false);
  if (document.is_discarded()) {
    // The text is run through the event reader again only to get a message that describes the
    // syntax error.
    auto syntax = json::read_events(*text).syntax_error;
    return unreadable((syntax ? syntax->message : "not JSON") + " (" + file_.string() + ")");
  }
  if (!document.is_object()) {
    return unreadable("not an object of sites and zoom factors (" + file_.string() + ")");
  }
  std::string left_out;
  // Valid entries are kept, and the rejected ones are named together in one message instead of
  // failing the whole file.
  for (const auto& [site, factor] : document.items()) {
    if (factor.is_number() && usable(factor.get<double>())) {
      factors_[site] = factor.get<double>();
    } else {
      left_out += (left_out.empty() ? "" : ", ") + site;
    }
  }
  if (!left_out.empty()) {
    write_stderr_line("[Jorv] Left out stored zoom levels that are no zoom factor: " + left_out +
                      " (" + file_.string() + ")");
  }
}

void ZoomMemory::store() {
  nlohmann::json document = nlohmann::json::object();
  for (const auto& [site, factor] : factors_) document[site] = factor;
  auto folder = platform::create_directories(file_.parent_path());
  // A failed folder creation becomes the result itself, so its error is the one reported.
  auto written = folder ? replace_file(file_, document.dump()) : folder;
  if (!written) write_stderr_line("[Jorv] Could not keep the zoom: " + written.error().message);
}

}  // namespace platform
