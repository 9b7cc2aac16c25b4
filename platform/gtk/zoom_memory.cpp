/*
 * Keeps one zoom factor per site, keyed by the serialized origin of http and https addresses, in a
 * JSON object file. The file is read lazily on the first recall, remember or forget, and rewritten
 * whole after each change.
 */
#include "zoom_memory.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/url.hpp"

namespace platform::gtk {
namespace {

// Only parsable http and https addresses have a site, so zoom for any other address is never kept.
std::optional<std::string> site_of(const std::string& address) {
  auto url = Url::parse(address);
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
  return url->origin().serialize();
}

// Rejects NaN, infinities, zero and negatives, both from callers and from the file.
bool usable(double factor) { return std::isfinite(factor) && factor > 0; }

}  // namespace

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
  // An unchanged factor skips the write.
  if (found != factors_.end() && found->second == factor) return;
  factors_[*site] = factor;
  store();
}

void ZoomMemory::forget(const std::string& address) {
  auto site = site_of(address);
  if (!site) return;
  load();
  if (factors_.erase(*site) > 0) store();
}

void ZoomMemory::load() {
  // Reads at most once: loaded_ stays true even when the file was missing or unreadable.
  if (std::exchange(loaded_, true)) return;
  auto text = read_regular_utf8_file(file_, 1 << 20);
  if (!text) return;  // none yet, or not ours to read: pages ask for their zoom anyway
  // With exceptions off, malformed text yields a non-object value, so nothing loads.
  auto document = nlohmann::json::parse(*text, nullptr, false);
  if (!document.is_object()) return;
  for (const auto& [site, factor] : document.items()) {
    if (factor.is_number() && usable(factor.get<double>())) factors_[site] = factor.get<double>();
  }
}

void ZoomMemory::store() {
  nlohmann::json document = nlohmann::json::object();
  for (const auto& [site, factor] : factors_) document[site] = factor;
  auto folder = platform::create_directories(file_.parent_path());
  // Writes only when the folder exists or was created; otherwise the folder's error is reported.
  auto written = folder ? write_file(file_, document.dump()) : folder;
  if (!written) write_stderr_line("[Jorv] Could not keep the zoom: " + written.error().message);
}

}  // namespace platform::gtk
