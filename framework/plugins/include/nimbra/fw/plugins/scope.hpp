#pragma once
// Command scopes as the plug-ins apply them. A grant may hand its command a scope (Invoke::scope): entries that
// what the command touches must match, and entries it must not. Entries are JSON objects:
//   {"url": P}   "scheme:" + a glob over the rest ("mailto:*"), or "scheme://" + host glob, optionally ":" + port
//                glob, optionally a path glob ("https://*", "http://*:*/**"); without a port or path glob any
//                port or path matches.
//   {"path": P}  an absolute path that may begin with a variable ("$APPCONFIG/attachments/**"); "*" stands for
//                one name, "**" for any depth ("**" at the end: at least one name below).
// Both sides are compared in canonical form, never as typed: a URL is parsed first (scheme and host lower-cased,
// the user information never taken for the host, a default port dropped) and a path is resolved (links, "." and
// "..") before it is compared, and so is the fixed part of a path pattern. A target that does not parse matches
// nothing.
#include <map>
#include <optional>
#include <string>

#include "nimbra/fw/app.hpp"
#include "nimbra/fw/invoke.hpp"

namespace nimbra::fw::plugins {

// The values of the variables a path pattern may begin with. "$APPCONFIG" is the app's per-user folder named
// after its identifier, here the data root: its "attachments" folder is the store's attachment store.
using ScopeVariables = std::map<std::string, std::string>;
ScopeVariables scope_variables(const Paths& paths);

// `url` matches an allowed "url" entry and no denied one.
bool url_in_scope(const CommandScope& scope, const std::string& url);
// The canonical form of `path` when it matches an allowed "path" entry and no denied one.
std::optional<std::string> path_in_scope(const CommandScope& scope, const std::string& path,
                                         const ScopeVariables& variables);

// The refusal of a target outside the command's scope: "<command>: <target> is outside the allowed scope".
std::string out_of_scope(const std::string& command, const std::string& target);

}  // namespace nimbra::fw::plugins
