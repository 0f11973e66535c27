#pragma once
// The browser's way back: a plain HTTP/1.1 listener on 127.0.0.1 and the exchange it drives.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "oauth/flow_cancel.hpp"
#include "oauth/token_http.hpp"
#include "oauth/types.hpp"

namespace nimbra::oauth {

// Owns one file descriptor.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset();

 private:
  int fd_ = -1;
};

struct LoopbackListener {
  UniqueFd socket;  // non-blocking, close-on-exec, bound to 127.0.0.1
  uint16_t port = 0;
  std::string redirect_uri;  // "http://127.0.0.1:<port>/callback"
};

// Binds 127.0.0.1 on a port the system chooses; on failure, the system's error text.
std::variant<LoopbackListener, std::string> bind_loopback_listener();

struct CallbackParams {
  std::optional<std::string> code, state, error, request_id;
};

// nullopt when the request is not a GET of /callback carrying code or error.
std::optional<CallbackParams> parse_callback_request(std::string_view text);

std::string redirect_response(std::string_view url);
std::string no_content_response();
std::string html_ok_response(std::string_view page);

// Runs one flow's exchange to its end on the calling thread. After a cancel or time-out the listener is handed to
// a grace thread (started through `spawn`) that keeps answering late callbacks until late_grace has passed or
// `stop` is requested.
TokenResult run_loopback_exchange(LoopbackListener listener, const OAuthFlowRequest& req, const LoopLimits& limits,
                                  const CancelFlag& cancel, OAuthHttp& http, const ThreadSpawner& spawn,
                                  std::stop_token stop);

}  // namespace nimbra::oauth
