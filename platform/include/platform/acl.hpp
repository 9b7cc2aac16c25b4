#pragma once
// Command permissions: manifests of permissions, capabilities that grant them to web views and
// page origins, and the authority that checks every page command before it runs.
//
// Command keys: a program command is keyed by its name ("set_zoom"); a platform command by
// "plugin:", its part's short name, "|" and the command ("plugin:window|close").

#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/glob.hpp"
#include "platform/url_pattern.hpp"

namespace platform::acl {

// The manifest key of the program's own commands.
inline constexpr std::string_view app_manifest_key = "__app-acl__";

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;  // command names of the manifest's part
  std::vector<std::string> deny;
};

struct Manifest {
  std::map<std::string, Permission> permissions;  // by identifier
  // The permission identifiers of the set named "default", when the manifest has one.
  std::optional<std::vector<std::string>> default_set;
};

using Manifests = std::map<std::string, Manifest>;

// A manifest with an allow and a deny permission for each command: "allow-set-zoom" allows
// exactly `set_zoom`, "deny-set-zoom" denies exactly it. No default set.
Manifest allow_and_deny_manifest(std::span<const std::string_view> commands);

// The platform's own manifests: its core parts and plugins.
Manifests platform_manifests();

// A capability as a document states it.
struct Capability {
  std::string identifier;
  std::string description;
  bool local = true;                     // applies to the program's own content
  std::vector<std::string> remote_urls;  // URL patterns of remote pages it applies to
  std::vector<std::string> webviews;     // label globs
  std::vector<std::string> windows;      // label globs
  std::vector<std::string> permissions;  // "id", "manifest:id" or "manifest:default"
};

// Reads a capability document. Keys: $schema, identifier (required), description, local,
// remote {urls}, webviews, windows, permissions (required), platforms. Others are refused.
Result<Capability> read_capability(std::string_view text);

// One command granted (or denied) to a set of web views and page origins.
struct Grant {
  bool local = true;
  std::vector<UrlPattern> remote_urls;
  std::vector<GlobPattern> webviews;
  std::vector<GlobPattern> windows;
};

using Grants = std::map<std::string, std::vector<Grant>, std::less<>>;

struct ResolvedCapability {
  Grants allowed;
  Grants denied;
};

// Resolves a capability's permissions against the manifests and compiles its patterns. An
// unknown manifest or permission, a bad glob or a bad URL pattern is an error.
Result<ResolvedCapability> resolve_capability(const Manifests& manifests,
                                              const Capability& capability);

// Where the calling page comes from: the program's own content, or a remote address.
struct PageOrigin {
  bool local = false;
  std::string url;  // remote only
};

// The calling page's origin from its address: the program's own content is served under
// `local_origin` (scheme and host).
PageOrigin page_origin(std::string_view url, std::string_view local_origin);

class Authority {
 public:
  Authority() = default;
  Authority(Manifests manifests, Grants allowed);

  // Adds a capability to the running application.
  Result<void> add_capability(const Capability& capability);

  // Lets a call through when an allowing grant matches and no denying one does; otherwise the
  // error "Command {key} not allowed by ACL".
  Result<void> check(std::string_view command, std::string_view webview_label,
                     std::string_view window_label, const PageOrigin& origin) const;

  // Whether the page holds any grant at all: a page the program trusts with its commands.
  bool trusts(std::string_view webview_label, std::string_view window_label,
              const PageOrigin& origin) const;

 private:
  mutable std::shared_mutex mutex_;
  Manifests manifests_;
  ResolvedCapability grants_;
};

}  // namespace platform::acl
