// Commands from pages: reading a bridge message, routing it to a plug-in or the app's handler past the ACL, and
// the one answer every call gets.
#include <cstdlib>
#include <iostream>

#include "core.hpp"

namespace nimbra::fw {

namespace {

// The page's call id as the trace names it: a short text of letters, digits, dots, dashes and underscores. Any
// other id (a page may send anything, a line break that would forge a trace line included) is left out.
std::string traced_id(const json& msg) {
  constexpr size_t kMaxChars = 32;
  auto id = msg.find("id");
  if (id == msg.end() || !id->is_string()) return {};
  const auto& text = id->get_ref<const std::string&>();
  if (text.empty() || text.size() > kMaxChars) return {};
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    if (!plain) return {};
  }
  return " #" + text;
}

}  // namespace

void AppCore::ipc(const std::string& label, bool trusted, const std::string& message,
                  std::function<void(bool ok, const ojson& value)> reply,
                  std::function<void(std::string_view json_text)> reply_text) {
  if (!trusted) {
    json msg = fw::parse_call_message(message, nullptr).value;
    std::string cmd = msg.is_object() && msg.contains("cmd") && msg["cmd"].is_string() ? msg["cmd"].get<std::string>() : "";
    reply(false, "Command " + cmd + " not allowed: the caller is not a page of the app");
    return;
  }
  if (message.size() > kMaxCallMessageBytes) {
    reply(false, "malformed bridge message: longer than " + std::to_string(kMaxCallMessageBytes) + " bytes");
    return;
  }
  // A large message (a dropped file's bytes, say) is read on the worker pool so that the window stays
  // responsive; the command itself is dispatched on the event-loop thread either way.
  constexpr size_t kParseInlineMax = 256 * 1024;
  if (message.size() <= kParseInlineMax) {
    dispatch_message(label, handle().parse_call_message(message), std::move(reply), std::move(reply_text));
    return;
  }
  // The parse is iterative and keeps no part deeper than kMaxJsonDepth, so a worker's stack suffices for any text.
  auto self = shared_from_this();
  pool->submit([self, label, text = message, reply = std::move(reply), reply_text = std::move(reply_text)]() mutable {
    auto msg = std::make_shared<CallMessage>(self->handle().parse_call_message(text));
    self->post([self, label, msg, reply = std::move(reply), reply_text = std::move(reply_text)]() mutable {
      self->dispatch_message(label, std::move(*msg), std::move(reply), std::move(reply_text));
    });
  });
}

void AppCore::dispatch_message(const std::string& label, CallMessage message, Resolver::Sink reply,
                               Resolver::TextSink reply_text) {
  json& msg = message.value;
  if (msg.is_discarded() || !msg.is_object() || !msg.contains("cmd") || !msg["cmd"].is_string()) {
    reply(false, "malformed bridge message");
    return;
  }
  std::string cmd = msg["cmd"].get<std::string>();
  Invoke inv;
  inv.cmd = cmd;
  inv.window_label = label;
  if (auto it = msg.find("args"); it != msg.end()) inv.args = std::move(*it);
  static const char* const trace_value = std::getenv("NIMBRA_TRACE_IPC");
  static const bool trace = trace_value != nullptr;
  // "all" names each call as it arrives too, so that one that never gets its answer shows.
  static const bool trace_arrivals = trace && std::string_view(trace_value) == "all";
  if (trace) {
    // Names only: arguments and results may hold what must never reach a log. The page's call id (its load's tag
    // and the call's number) is named with it when it is a short text.
    const std::string traced = cmd + traced_id(msg);
    if (trace_arrivals) std::cerr << "nimbra: ipc " << label << " " << traced << " called" << std::endl;
    Resolver::TextSink traced_text;
    if (reply_text) {
      traced_text = [reply_text = std::move(reply_text), label, traced](std::string_view text) {
        std::cerr << "nimbra: ipc " << label << " " << traced << " ok" << std::endl;
        reply_text(text);
      };
    }
    inv.resolver = Resolver(
        [reply = std::move(reply), label, traced](bool ok, const ojson& v) {
          std::cerr << "nimbra: ipc " << label << " " << traced << (ok ? " ok" : " err") << std::endl;
          reply(ok, v);
        },
        std::move(traced_text));
  } else {
    inv.resolver = Resolver(std::move(reply), std::move(reply_text));
  }
  dispatch(std::move(inv), message.too_deep);
}

namespace {

// Reads the call's name: "plugin:NAME|CMD" goes to that plug-in, a bare name to the app's handler. Sets the ACL
// key, the plug-in and the bare command; false when a plug-in's name has no command.
bool route(Invoke& inv) {
  std::string full = inv.cmd;
  inv.key = full;
  inv.plugin.clear();
  if (full.rfind(kPluginPrefix, 0) != 0) return true;
  auto bar = full.find(kPluginCommandSeparator);
  if (bar == std::string::npos) return false;
  inv.plugin = full.substr(kPluginPrefix.size(), bar - kPluginPrefix.size());
  inv.cmd = full.substr(bar + 1);
  return true;
}

std::string not_allowed(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

// The name the argument error gives to the call's arguments as a whole.
constexpr const char* kArgsName = "args";

}  // namespace

std::optional<Outcome> AppCore::admit(Invoke& inv, const std::optional<std::string>& too_deep) const {
  if (!route(inv)) return Outcome::rejected(not_allowed(inv.key));
  auto admitted = ctx.acl.admit(inv.window_label, inv.key);
  if (!admitted) return Outcome::rejected(not_allowed(inv.key));
  if (too_deep) return Outcome::rejected(too_deep_text(inv.cmd, *too_deep));
  // Every command reads named members, so arguments that are not an object are refused here, once for all of
  // them; null (what a page sends for "no arguments") counts as an empty object.
  if (inv.args.is_null()) inv.args = json::object();
  if (!inv.args.is_object()) return ArgumentError{kArgsName, "invalid type: expected an object"};
  inv.scope = std::move(admitted->scope);
  return std::nullopt;
}

void AppCore::dispatch(Invoke inv, const std::optional<std::string>& too_deep) {
  if (auto refused = admit(inv, too_deep)) {
    inv.answer(*refused);
    return;
  }
  // The handler may take what it needs out of the call: the key and the resolver are kept aside.
  const std::string key = inv.key;
  Resolver r = inv.resolver;
  // Commands answer with an Outcome and throw nothing. What follows is the last resort for what no command
  // expects (memory running out, a handler of the program that throws), so that the page still gets an answer.
  try {
    bool handled = false;
    if (!inv.plugin.empty()) {
      for (auto& p : plugins)
        if (p->name() == inv.plugin) {
          handled = p->invoke(inv);
          break;
        }
    } else if (handler) {
      handled = handler(inv, handle());
    }
    if (!handled) r.reject("Command " + key + " not found");
  } catch (const std::exception& e) {
    r.reject(std::string("Command ") + key + " failed: " + e.what());
  } catch (const Error& e) {
    r.reject("Command " + key + " failed: " + e.message);
  }
}

}  // namespace nimbra::fw
