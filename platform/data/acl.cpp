// Command permissions: the platform's manifests, capability documents, their resolution into
// grants, and the check every page command passes.

#include "platform/acl.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <mutex>

namespace platform::acl {
namespace {

using nlohmann::json;

// One part of the platform: its command names, and which of them its "default" set allows.
struct PartTable {
  // Manifest key of the part, such as "core:app"; platform_manifests stores each manifest under
  // this key, and add_permission later takes the key back from the text before a permission's last
  // colon.
  std::string_view key;
  // Every name here gets both an "allow-" and a "deny-" permission from allow_and_deny_manifest,
  // whether or not it is in the default set.
  std::vector<std::string_view> commands;
  // Empty optional means the manifest has no default set at all, so a reference to "<key>:default"
  // fails with not_found; an engaged list names the commands that set allows.
  std::optional<std::vector<std::string_view>> defaults;
};

// Permission identifiers use dashes where command names use underscores, so "set_app_theme"
// becomes "set-app-theme". The command name itself keeps its underscores when it is granted.
std::string dashed(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

// Default set members are stored as bare identifiers such as "allow-name", with no manifest key;
// add_permission qualifies them with the owning manifest's key when it expands the set.
Manifest manifest_of(const PartTable& part) {
  Manifest manifest = allow_and_deny_manifest(part.commands);
  if (part.defaults) {
    manifest.default_set.emplace();
    for (std::string_view command : *part.defaults) {
      manifest.default_set->push_back("allow-" + dashed(command));
    }
  }
  return manifest;
}

// "core:window" and "window" both answer to "plugin:window|"; the program's own commands have no
// prefix.
std::string command_prefix(std::string_view manifest_key) {
  // The program's own manifest maps permissions to command names unchanged, so "allow-x" there
  // grants plain "x".
  if (manifest_key == app_manifest_key) return "";
  // Removing the five-character "core:" means manifest "core:window" and command "close" give the
  // granted name "plugin:window|close".
  if (manifest_key.starts_with("core:")) manifest_key.remove_prefix(5);
  return "plugin:" + std::string(manifest_key) + "|";
}

// Every refusal from Authority::check uses this kind and text, so callers cannot tell a denied
// command from one that no grant allows.
Error refused(std::string_view command) {
  return Error{ErrorKind::permission_denied,
               "Command " + std::string(command) + " not allowed by ACL"};
}

// Adds the commands one permission identifier stands for, following default sets (which may
// name other manifests' sets) to a bounded depth.
Result<void> add_permission(const Manifests& manifests, std::string_view reference,
                            const Grant& grant, ResolvedCapability& out, int depth = 0) {
  // Each default set adds one level. "core:default" is depth 0, "core:app:default" is 1, and
  // "core:app:allow-name" is 2. A set that names itself, directly or through others, stops here
  // instead of recursing forever.
  if (depth > 8) {
    return fail(ErrorKind::invalid_data, "permission sets nest too deep at " + std::string(reference));
  }
  // A reference without a colon belongs to the program's own manifest.
  std::string_view manifest_key = app_manifest_key;
  std::string_view identifier = reference;
  // Splitting at the last colon keeps colons inside the manifest key: "core:window:allow-close"
  // gives manifest "core:window" and identifier "allow-close", and "core:default" gives manifest
  // "core" and identifier "default".
  if (std::size_t colon = reference.rfind(':'); colon != std::string_view::npos) {
    manifest_key = reference.substr(0, colon);
    identifier = reference.substr(colon + 1);
  }
  auto manifest = manifests.find(std::string(manifest_key));
  if (manifest == manifests.end()) {
    return fail(ErrorKind::not_found,
                "unknown permission " + std::string(reference) + ": no manifest " +
                    std::string(manifest_key));
  }
  const std::string prefix = command_prefix(manifest_key);
  // "default" is reserved here, so a manifest permission literally named "default" can never be
  // reached through this function.
  if (identifier == "default") {
    if (!manifest->second.default_set) {
      return fail(ErrorKind::not_found, "manifest " + std::string(manifest_key) +
                                            " has no default permission set");
    }
    for (const std::string& member : *manifest->second.default_set) {
      // Members that already contain a colon, such as "core:app:default" in the core set, are used
      // as written. Bare members of another manifest get its key, so "allow-name" in "core:app"
      // becomes "core:app:allow-name". In the program's own manifest they stay bare, which the
      // colon split maps back to that manifest.
      std::string full = member.find(':') == std::string::npos
                             ? (manifest_key == app_manifest_key
                                    ? member
                                    : std::string(manifest_key) + ":" + member)
                             : member;
      // The first failing member stops the expansion. Entries already added to out stay there, but
      // resolve_capability then returns the error and discards out.
      if (auto added = add_permission(manifests, full, grant, out, depth + 1); !added) {
        return added;
      }
    }
    return {};
  }
  auto permission = manifest->second.permissions.find(std::string(identifier));
  if (permission == manifest->second.permissions.end()) {
    return fail(ErrorKind::not_found, "unknown permission " + std::string(reference));
  }
  // The same grant is appended once for each permission that names the command, so the lists can
  // hold duplicates; matching only asks whether any entry fits.
  for (const std::string& command : permission->second.allow) {
    out.allowed[prefix + command].push_back(grant);
  }
  for (const std::string& command : permission->second.deny) {
    out.denied[prefix + command].push_back(grant);
  }
  return {};
}

// A grant fits only a page of the same kind (local or remote). A remote page must also match one
// of the grant's URL patterns. Finally, the webview label or the window label must match one of
// the grant's globs, so a grant with neither list matches nothing.
bool grant_matches(const Grant& grant, std::string_view webview_label,
                   std::string_view window_label, const PageOrigin& origin) {
  if (grant.local != origin.local) return false;
  if (!origin.local &&
      std::none_of(grant.remote_urls.begin(), grant.remote_urls.end(),
                   [&](const UrlPattern& pattern) { return pattern.matches(origin.url); })) {
    return false;
  }
  auto label_matches = [](const std::vector<GlobPattern>& globs, std::string_view label) {
    return std::any_of(globs.begin(), globs.end(),
                       [&](const GlobPattern& glob) { return glob.matches(label); });
  };
  return label_matches(grant.webviews, webview_label) ||
         label_matches(grant.windows, window_label);
}

// The lookup uses the exact command name, prefix included; an absent command gives false.
bool any_matches(const Grants& grants, std::string_view command, std::string_view webview_label,
                 std::string_view window_label, const PageOrigin& origin) {
  auto found = grants.find(command);
  if (found == grants.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(), [&](const Grant& grant) {
    return grant_matches(grant, webview_label, window_label, origin);
  });
}

// All or nothing: one non-string item rejects the whole list, and the key only names the field in
// the message.
Result<std::vector<std::string>> texts_of(const json& value, std::string_view key) {
  if (!value.is_array()) {
    return fail(ErrorKind::invalid_data, "capability: " + std::string(key) + " must be a list of strings");
  }
  std::vector<std::string> out;
  for (const json& item : value) {
    if (!item.is_string()) {
      return fail(ErrorKind::invalid_data,
                  "capability: " + std::string(key) + " must be a list of strings");
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

// Each command gets a pair of permissions, allow-x permitting x and deny-x denying it, keyed by
// their identifiers. A repeated command overwrites its own pair.
Manifest allow_and_deny_manifest(std::span<const std::string_view> commands) {
  Manifest manifest;
  for (std::string_view command : commands) {
    std::string allow = "allow-" + dashed(command);
    std::string deny = "deny-" + dashed(command);
    manifest.permissions[allow] = Permission{allow, {std::string(command)}, {}};
    manifest.permissions[deny] = Permission{deny, {}, {std::string(command)}};
  }
  return manifest;
}

Manifests platform_manifests() {
  // Built once, at the first call, and shared by every later call. "core" starts with no commands
  // and no default set; the set is added below. "global-shortcut" keeps no default set, so
  // "global-shortcut:default" fails to resolve.
  static const std::vector<PartTable> parts = {
      {"core", {}, std::nullopt},
      {"core:app",
       {"app_hide", "app_show", "default_window_icon", "name", "set_app_theme", "version"},
       {{"default_window_icon", "name", "version"}}},
      {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {{"emit", "emit_to", "listen", "unlisten"}}},
      {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"},
       {{"from_bytes", "from_path", "new", "rgba", "size"}}},
      {"core:menu", {"append", "get", "insert", "items", "new", "popup", "remove", "set_as_app_menu",
                     "set_as_window_menu", "set_text", "text"},
       {{"get", "items", "text"}}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       {{"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
         "resolve_directory"}}},
      {"core:resources", {"close"}, {{"close"}}},
      {"core:tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_menu", "set_title",
                     "set_tooltip", "set_visible"},
       {{"get_by_id"}}},
      {"core:webview",
       {"create_webview", "create_webview_window", "get_all_webviews", "internal_toggle_devtools",
        "print", "set_webview_focus", "set_webview_zoom", "webview_close", "webview_position",
        "webview_size"},
       {{"get_all_webviews", "webview_position", "webview_size"}}},
      {"core:window",
       {"available_monitors", "center", "close", "create", "current_monitor", "destroy", "hide",
        "inner_position", "inner_size", "internal_toggle_maximize", "is_closable", "is_decorated",
        "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
        "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "outer_position",
        "outer_size", "primary_monitor", "scale_factor", "set_always_on_top", "set_decorations",
        "set_focus", "set_fullscreen", "set_icon", "set_resizable", "set_size", "set_title",
        "set_theme", "show", "start_dragging", "theme", "title", "toggle_maximize", "unmaximize",
        "unminimize"},
       {{"inner_size", "is_fullscreen", "is_maximized", "is_minimized", "is_visible", "outer_size",
         "scale_factor", "theme", "title"}}},
      {"global-shortcut", {"is_registered", "register", "register_all", "unregister", "unregister_all"},
       std::nullopt},
      {"http", {"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"},
       {{"fetch", "fetch_cancel", "fetch_read_body", "fetch_send"}}},
      {"notification",
       {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
        "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
        "register_action_types", "register_listener", "remove_active", "request_permission",
        "show"},
       {{"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
         "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
         "register_action_types", "register_listener", "remove_active", "request_permission",
         "show"}}},
      {"oauth", {"cancel", "start"}, {{"cancel", "start"}}},
      {"opener", {"open_path", "open_url", "reveal_item_in_dir"}, {{"open_url", "reveal_item_in_dir"}}},
      {"shell", {"execute", "kill", "open", "spawn", "stdin_write"}, {{"open"}}},
      {"window-state", {"filename", "restore_state", "save_window_state"},
       {{"filename", "restore_state", "save_window_state"}}},
  };
  // Only the parts in this table are keyed here. A permission reference without a colon looks for
  // app_manifest_key in this map.
  Manifests manifests;
  for (const PartTable& part : parts) manifests[std::string(part.key)] = manifest_of(part);
  // The core set names the defaults of the nine core parts.
  auto& core = manifests["core"];
  // Members are written fully qualified, with colons, so add_permission uses them as they are.
  core.default_set.emplace();
  for (std::string_view part : {"app", "event", "image", "menu", "path", "resources", "tray",
                                "webview", "window"}) {
    core.default_set->push_back("core:" + std::string(part) + ":default");
  }
  return manifests;
}

Result<Capability> read_capability(std::string_view text) {
  // Passing false for exceptions turns a parse failure into a discarded value instead of a throw.
  json document = json::parse(text, nullptr, false);
  if (document.is_discarded()) {
    return fail(ErrorKind::invalid_data, "capability: not a JSON document");
  }
  if (!document.is_object()) return fail(ErrorKind::invalid_data, "capability: expected an object");
  Capability capability;
  bool has_identifier = false;
  bool has_permissions = false;
  auto bad = [](std::string_view what) {
    return fail(ErrorKind::invalid_data, "capability: " + std::string(what));
  };
  // Each recognised key is checked for type as it comes, and the first bad or unknown key rejects
  // the whole document.
  for (const auto& [key, value] : document.items()) {
    if (key == "$schema") {
      if (!value.is_string()) return bad("$schema must be a string");
    } else if (key == "identifier" || key == "description") {
      if (!value.is_string()) return bad(key + " must be a string");
      (key == "identifier" ? capability.identifier : capability.description) =
          value.get<std::string>();
      // Description is optional, but identifier must appear; a present empty string still counts.
      has_identifier |= key == "identifier";
    } else if (key == "local") {
      if (!value.is_boolean()) return bad("local must be true or false");
      capability.local = value.get<bool>();
    } else if (key == "remote") {
      // Remote must be exactly {"urls": [...]} with no other member, and the URLs are only
      // collected here; they are compiled in resolve_capability.
      if (!value.is_object() || value.size() != 1 || !value.contains("urls")) {
        return bad("remote must be an object with urls");
      }
      auto urls = texts_of(value["urls"], "remote.urls");
      if (!urls) return std::unexpected(urls.error());
      capability.remote_urls = std::move(*urls);
    } else if (key == "webviews" || key == "windows" || key == "permissions" ||
               key == "platforms") {
      auto list = texts_of(value, key);
      if (!list) return std::unexpected(list.error());
      if (key == "webviews") capability.webviews = std::move(*list);
      if (key == "windows") capability.windows = std::move(*list);
      if (key == "permissions") capability.permissions = std::move(*list);
      has_permissions |= key == "permissions";
    } else {
      return bad("unknown key " + key);
    }
  }
  if (!has_identifier) return bad("missing identifier");
  // An empty permissions list passes; only a missing key fails.
  if (!has_permissions) return bad("missing permissions");
  return capability;
}

// Compiles labels and URLs into patterns, then makes up to two grants: one for local pages if the
// capability is local, and one for remote pages if it lists URLs. If neither is present, no grant
// is made, and the permission references are never looked up or checked.
Result<ResolvedCapability> resolve_capability(const Manifests& manifests,
                                              const Capability& capability) {
  std::vector<Grant> grants;
  Grant base;
  for (const std::string& label : capability.webviews) {
    auto glob = GlobPattern::compile(label);
    if (!glob) return std::unexpected(glob.error());
    base.webviews.push_back(std::move(*glob));
  }
  for (const std::string& label : capability.windows) {
    auto glob = GlobPattern::compile(label);
    if (!glob) return std::unexpected(glob.error());
    base.windows.push_back(std::move(*glob));
  }
  if (capability.local) grants.push_back(base);
  if (!capability.remote_urls.empty()) {
    Grant remote = base;
    // The copy shares the label globs, but clearing local means it only matches remote pages,
    // which grant_matches then checks against these URL patterns.
    remote.local = false;
    for (const std::string& url : capability.remote_urls) {
      auto pattern = UrlPattern::compile(url);
      if (!pattern) return std::unexpected(pattern.error());
      remote.remote_urls.push_back(std::move(*pattern));
    }
    grants.push_back(std::move(remote));
  }
  ResolvedCapability out;
  // Every permission is resolved once per grant, so a capability with both local and remote access
  // records two grants under each command.
  for (const Grant& grant : grants) {
    for (const std::string& permission : capability.permissions) {
      if (auto added = add_permission(manifests, permission, grant, out); !added) {
        return std::unexpected(added.error());
      }
    }
  }
  return out;
}

PageOrigin page_origin(std::string_view url, std::string_view local_origin) {
  std::string_view origin = local_origin;
  while (origin.ends_with('/')) origin.remove_suffix(1);
  if (url.starts_with(origin) &&
      (url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?' ||
       url[origin.size()] == '#')) {
    // Local pages carry an empty URL, since grant_matches consults URL patterns only for remote
    // pages.
    return PageOrigin{true, ""};
  }
  return PageOrigin{false, std::string(url)};
}

// The initial grants are all allows; the denied map starts empty and is filled only by
// add_capability.
Authority::Authority(Manifests manifests, Grants allowed) : manifests_(std::move(manifests)) {
  grants_.allowed = std::move(allowed);
}

// The exclusive lock is held through resolution, so checks never see a half-merged capability. A
// capability that fails to resolve leaves the grants untouched. Adding the same capability twice
// appends its grants again.
Result<void> Authority::add_capability(const Capability& capability) {
  std::unique_lock lock(mutex_);
  auto resolved = resolve_capability(manifests_, capability);
  if (!resolved) return std::unexpected(resolved.error());
  for (auto& [command, grants] : resolved->allowed) {
    auto& into = grants_.allowed[command];
    into.insert(into.end(), grants.begin(), grants.end());
  }
  for (auto& [command, grants] : resolved->denied) {
    auto& into = grants_.denied[command];
    into.insert(into.end(), grants.begin(), grants.end());
  }
  return {};
}

// A matching deny wins over any allow. Without a matching allow the command is refused too. A
// shared lock lets checks run together while add_capability waits.
Result<void> Authority::check(std::string_view command, std::string_view webview_label,
                              std::string_view window_label, const PageOrigin& origin) const {
  std::shared_lock lock(mutex_);
  if (any_matches(grants_.denied, command, webview_label, window_label, origin) ||
      !any_matches(grants_.allowed, command, webview_label, window_label, origin)) {
    return std::unexpected(refused(command));
  }
  return {};
}

// True when any allowed grant, for any command, fits the page. Deny entries are not consulted.
bool Authority::trusts(std::string_view webview_label, std::string_view window_label,
                       const PageOrigin& origin) const {
  std::shared_lock lock(mutex_);
  for (const auto& [command, grants] : grants_.allowed) {
    for (const Grant& grant : grants) {
      if (grant_matches(grant, webview_label, window_label, origin)) return true;
    }
  }
  return false;
}

}  // namespace platform::acl
