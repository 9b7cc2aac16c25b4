#pragma once
// The zoom each site's pages last asked for, kept across runs, so that a page opens at it from
// its first layout: the page itself can ask only once WebKit has parsed it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace platform {

class ZoomMemory {
 public:
  // The file is read when first needed. A missing one counts as empty; one that is there but
  // cannot be read counts as empty too, says so once on standard error, and is replaced whole by
  // the next zoom kept.
  explicit ZoomMemory(std::filesystem::path file) : file_(std::move(file)) {}

  // The site a zoom is kept for: the origin of an http or https address; none for others.
  static std::optional<std::string> site_of(const std::string& address);

  // The factor for the site of `address`.
  std::optional<double> recall(const std::string& address);
  void remember(const std::string& address, double factor);
  void forget(const std::string& address);

 private:
  void load();
  void store();

  std::filesystem::path file_;
  bool loaded_ = false;
  std::map<std::string, double> factors_;  // by serialized origin
};

}  // namespace platform
