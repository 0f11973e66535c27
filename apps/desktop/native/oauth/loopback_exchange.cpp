// Waiting for the browser's callback, deciding the flow from it and answering the browser; after a stop, the
// grace server that keeps answering late callbacks.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>

#include "nimbra/base/utf8.hpp"
#include "oauth/loopback.hpp"
#include "oauth/result_pages.hpp"

namespace nimbra::oauth {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Complete means that reading is over, not that a whole head arrived: end of stream, a socket
// error, the size limit and the read time-out give it too, and the parser then judges the buffer.
enum class ReadOutcome { Complete, Canceled, TimedOut };
enum class StopReason { Canceled, TimedOut };

// A connection whose reading was cut short by a cancel or the flow deadline, with the bytes read
// so far, so that the grace server can go on from there.
struct PendingRequest {
  UniqueFd conn;
  std::string buf;
};

// The connection is still open and unanswered; whoever takes the hit owes the browser its one
// answer.
struct CallbackHit {
  CallbackParams params;
  UniqueFd conn;
};

// pending is set only when the stop came while a request was being read, not between two
// connections.
struct Stop {
  StopReason reason;
  std::optional<PendingRequest> pending;
};

// Never negative. The cast truncates, so 0.4 ms left gives 0; the waits built from it are raised
// to 1 ms by clamp_wait.
milliseconds time_left(Clock::time_point until, Clock::time_point now) {
  if (until <= now) return milliseconds(0);
  return std::chrono::duration_cast<milliseconds>(until - now);
}

// Socket time-outs and poll waits are kept between 1 ms and one day.
milliseconds clamp_wait(milliseconds d) { return std::clamp(d, milliseconds(1), milliseconds(86'400'000)); }

// The clamp matters here: a zero timeval would switch the socket time-out off instead of making it
// short. Example: 1500 ms becomes 1 s and 500000 µs.
timeval to_timeval(milliseconds d) {
  d = clamp_wait(d);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(d.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((d.count() % 1000) * 1000);
  return tv;
}

// Where size_t is narrower than 64 bits, a plain cast of a huge limit would wrap to a small one.
size_t max_bytes(const LoopLimits& limits) {
  return limits.max_request_bytes > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(limits.max_request_bytes);
}

// Writes the whole answer, ignoring every failure: a browser that went away must not stop the flow, and a
// closed peer never raises SIGPIPE.
void write_answer(int fd, const std::string& bytes, const LoopLimits& limits) {
  // The time-out bounds each send, not the whole answer; a send that makes no progress within it
  // fails and ends the writing.
  timeval tv = to_timeval(limits.read_timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  size_t off = 0;
  while (off < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    // A send may take only part of the bytes, so the next one starts where it stopped.
    if (n > 0) {
      off += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Ends the connection after its one answer. What the peer already sent beyond the head is dropped first, so that
// the close is an orderly one and the answer is not cut off by a reset.
void close_connection(UniqueFd conn) {
  ::shutdown(conn.get(), SHUT_WR);
  char sink[1024];
  // At most 64 reads of 1024 bytes, 64 KiB in all, so a peer that keeps sending cannot hold the
  // thread here.
  for (int i = 0; i < 64; ++i)
    if (::recv(conn.get(), sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
  conn.reset();
}

void answer_and_close(UniqueFd conn, const std::string& bytes, const LoopLimits& limits) {
  write_answer(conn.get(), bytes, limits);
  close_connection(std::move(conn));
}

// Appends to buf until the blank line that ends the head. buf may already hold bytes from an
// interrupted read. The read time-out starts anew with each call, while flow_deadline is the
// caller's.
ReadOutcome read_http_request(int fd, std::string& buf, const LoopLimits& limits, Clock::time_point flow_deadline,
                              const std::atomic<bool>& cancel) {
  // The timed receives below need a blocking socket: with O_NONBLOCK set, recv would return at
  // once and the loop would spin until a deadline.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return ReadOutcome::Complete;
  const Clock::time_point read_deadline = deadline_after(Clock::now(), limits.read_timeout);
  const milliseconds step = std::max(limits.accept_poll, milliseconds(1));
  const size_t max = max_bytes(limits);
  size_t search_from = 0;
  while (buf.size() < max) {
    // Looked for before the cancel flag and the deadlines, so a head that has fully arrived is
    // returned as Complete even when a stop came meanwhile.
    if (buf.size() >= 4 && buf.find("\r\n\r\n", search_from) != std::string::npos) break;
    // The blank line may be split between two chunks, so the next search steps back three bytes:
    // after 100 bytes it starts at 97 and finds "\r\n\r" there with the "\n" at 100.
    search_from = buf.size() >= 3 ? buf.size() - 3 : 0;
    if (cancel.load()) return ReadOutcome::Canceled;
    const auto now = Clock::now();
    if (now >= flow_deadline) return ReadOutcome::TimedOut;
    if (now >= read_deadline) break;
    // The shortest of the three bounds wins: with a 120 ms poll step and 50 ms left to read, recv
    // waits 50 ms. The poll step keeps a cancel from waiting for a slow peer.
    timeval tv = to_timeval(std::min({step, time_left(read_deadline, now), time_left(flow_deadline, now)}));
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) break;
    char chunk[1024];
    // Asks for no more than the room left: with a limit of 8192 and 8000 bytes held, at most 192.
    ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, max - buf.size()), 0);
    if (n == 0) break;
    if (n > 0) {
      buf.append(chunk, static_cast<size_t>(n));
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      break;
    }
  }
  if (buf.size() > max) buf.resize(max);
  return ReadOutcome::Complete;
}

// A peer that connected and sent nothing is no callback. Other bytes go through UTF-8 repair
// before they are parsed.
std::optional<CallbackParams> as_callback(const std::string& buf) {
  if (buf.empty()) return std::nullopt;
  return parse_callback_request(base::repaired_utf8(buf));
}

// Serves one connection at a time until one carries a callback; others, such as a request for an
// icon, get a 204 and the wait goes on. The flow passes its own cancel flag, the grace server its
// exit flag. When both a cancel and the deadline hold, the cancel wins.
std::variant<CallbackHit, Stop> accept_callback(int listener, Clock::time_point deadline,
                                                const std::atomic<bool>& cancel, const LoopLimits& limits) {
  while (true) {
    if (cancel.load()) return Stop{StopReason::Canceled, std::nullopt};
    const auto now = Clock::now();
    if (now >= deadline) return Stop{StopReason::TimedOut, std::nullopt};
    int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      // Wait at most one poll interval: a new connection ends the wait early, a failing accept does not.
      const int err = errno;
      // With a 120 ms poll interval and 30 ms to the deadline, this is 30; an interval of 0
      // becomes 1, so the loop does not spin.
      const int wait = static_cast<int>(clamp_wait(std::min(limits.accept_poll, time_left(deadline, now))).count());
      // After an error such as EMFILE the waiting connection keeps the listener readable and
      // polling it would return at once, so poll then gets no descriptor and merely sleeps.
      pollfd p{listener, POLLIN, 0};
      ::poll((err == EAGAIN || err == EWOULDBLOCK) ? &p : nullptr, (err == EAGAIN || err == EWOULDBLOCK) ? 1 : 0,
             wait);
      continue;
    }
    UniqueFd conn(c);
    std::string buf;
    buf.reserve(1024);
    switch (read_http_request(c, buf, limits, deadline, cancel)) {
      case ReadOutcome::Canceled:
        return Stop{StopReason::Canceled, PendingRequest{std::move(conn), std::move(buf)}};
      case ReadOutcome::TimedOut:
        return Stop{StopReason::TimedOut, PendingRequest{std::move(conn), std::move(buf)}};
      case ReadOutcome::Complete:
        break;
    }
    // The connection goes out unanswered, because the answer depends on what the caller decides
    // from the parameters.
    if (auto params = as_callback(buf)) return CallbackHit{std::move(*params), std::move(conn)};
    answer_and_close(std::move(conn), no_content_response(), limits);
  }
}

// Gives every late callback the same redirect, whatever code or error it carries, and never asks
// for tokens. It owns its arguments, so the sockets close when it returns.
void late_grace_server(LoopbackListener listener, std::string url, std::optional<PendingRequest> pending,
                       LoopLimits limits, Clock::time_point late_deadline, std::stop_token stop) noexcept {
  try {
    // The program's exit ends the grace early: its threads are joined, and late browsers then find no listener.
    std::atomic<bool> exiting{false};
    // Runs at once if the stop was already requested. It is declared after the flag it sets, so it
    // is unregistered before that flag goes away.
    std::stop_callback on_exit(stop, [&exiting] { exiting = true; });
    // The request cut short by the stop comes first: the rest of its head is read under a fresh
    // read time-out. If the exit or the late deadline ends that read as well, the connection
    // closes without an answer.
    if (pending) {
      ReadOutcome r = read_http_request(pending->conn.get(), pending->buf, limits, late_deadline, exiting);
      if (r == ReadOutcome::Complete) {
        write_answer(pending->conn.get(), as_callback(pending->buf) ? redirect_response(url) : no_content_response(),
                     limits);
      }
      close_connection(std::move(pending->conn));
    }
    while (true) {
      auto got = accept_callback(listener.socket.get(), late_deadline, exiting, limits);
      if (auto* hit = std::get_if<CallbackHit>(&got)) {
        answer_and_close(std::move(hit->conn), redirect_response(url), limits);
        continue;
      }
      break;  // the late deadline passed; a half-read request is closed unanswered with it
    }
  } catch (...) {
    // Out of memory while answering a late browser: the listener closes below and the flow's result stands.
  }
}

// What the grace thread owns: a thread task must be copyable, the listener and a pending request are not.
struct LateGrace {
  LoopbackListener listener;
  std::string url;
  std::optional<PendingRequest> pending;
  LoopLimits limits;
  Clock::time_point deadline;
  std::stop_token stop;
};

// Ends a canceled or timed-out flow. conn is a callback already read in full and is answered here;
// pending is one still being read and is left to the grace thread. The result returns without
// waiting for that thread.
TokenResult finish_without_exchange(StopReason reason, std::optional<UniqueFd> conn,
                                    std::optional<PendingRequest> pending, LoopbackListener listener,
                                    const OAuthFlowRequest& req, const LoopLimits& limits, const ThreadSpawner& spawn,
                                    std::stop_token stop) {
  const ResultPage page = reason == StopReason::Canceled ? ResultPage::canceled() : ResultPage::timed_out();
  std::string url = result_page_url(req.issuer, page, req.lang, req.theme);
  if (conn) answer_and_close(std::move(*conn), redirect_response(url), limits);
  // The grace counts from now, not from the flow's deadline. With a late_grace of 0 it is over at
  // once and the server accepts nobody.
  const auto late_deadline = deadline_after(Clock::now(), limits.late_grace);
  try {
    auto grace = std::make_shared<LateGrace>(
        LateGrace{std::move(listener), std::move(url), std::move(pending), limits, late_deadline, std::move(stop)});
    // The task holds only the shared pointer and moves the sockets out of it, so they do not stay
    // open for as long as some copy of the task lives.
    spawn([grace] {
      late_grace_server(std::move(grace->listener), std::move(grace->url), std::move(grace->pending), grace->limits,
                        grace->deadline, grace->stop);
    });
  } catch (...) {
    // No thread for the grace (the program is exiting): late browsers find the port closed; the flow's result
    // stands.
  }
  return reason == StopReason::Canceled ? OAuthError::canceled() : OAuthError::timed_out();
}

}  // namespace

// The flow's time-out starts here. One callback decides the flow, and its browser stays waiting on
// the open connection until the tokens are in or the flow has failed.
TokenResult run_loopback_exchange(LoopbackListener listener, const OAuthFlowRequest& req, const LoopLimits& limits,
                                  const CancelFlag& cancel, OAuthHttp& http, const ThreadSpawner& spawn,
                                  std::stop_token stop) {
  const auto deadline = deadline_after(Clock::now(), limits.flow_timeout);
  // Inside the if below, the name stop means the Stop result, so the token needs a name of its
  // own.
  std::stop_token stop_exit = std::move(stop);
  auto got = accept_callback(listener.socket.get(), deadline, *cancel, limits);
  if (auto* stop = std::get_if<Stop>(&got))
    return finish_without_exchange(stop->reason, std::nullopt, std::move(stop->pending), std::move(listener), req,
                                   limits, spawn, std::move(stop_exit));

  auto& hit = std::get<CallbackHit>(got);
  const CallbackParams& p = hit.params;
  auto page_url = [&](const ResultPage& page) { return result_page_url(req.issuer, page, req.lang, req.theme); };
  std::string answer;
  TokenResult result = OAuthError::canceled();
  // The state is compared before anything else, so a callback with a missing or different state is
  // never judged by its error or code.
  if (!p.state || *p.state != req.state) {
    answer = redirect_response(page_url(ResultPage::failed("invalid_request", std::nullopt)));
    result = OAuthError::state_mismatch();
  } else if (p.error && *p.error == "access_denied") {
    answer = redirect_response(page_url(ResultPage::canceled()));
    result = OAuthError::canceled();
  } else if (p.error) {
    // An error wins over a code sent with it. The page and the caller get the same error and
    // request id.
    answer = redirect_response(page_url(ResultPage::failed(*p.error, p.request_id)));
    result = OAuthError::failed(*p.error, p.request_id);
  } else {
    // Last look before the code is spent: a cancel or deadline that came after the head was read
    // still ends the flow. Once the token request starts, neither is checked again.
    if (cancel->load())
      return finish_without_exchange(StopReason::Canceled, std::move(hit.conn), std::nullopt, std::move(listener), req,
                                     limits, spawn, std::move(stop_exit));
    if (Clock::now() >= deadline)
      return finish_without_exchange(StopReason::TimedOut, std::move(hit.conn), std::nullopt, std::move(listener), req,
                                     limits, spawn, std::move(stop_exit));
    // code is set here, since the parser demands a code or an error and the error was ruled out
    // above. redirect_uri must equal the one in the authorization URL, and both come from the
    // listener.
    const FormPairs pairs = {{"grant_type", "authorization_code"},
                             {"code", *p.code},
                             {"redirect_uri", listener.redirect_uri},
                             {"client_id", req.client_id},
                             {"code_verifier", req.code_verifier}};
    result = http.post_token_request(req.token_url, pairs);
    if (auto* err = std::get_if<OAuthError>(&result)) {
      // The browser sees the token endpoint's own code only for Failed. Other errors show as
      // "temporarily_unavailable", while the caller still gets the original error.
      ResultPage page = err->code == OAuthError::Code::Failed
                            ? ResultPage::failed(err->error, err->request_id)
                            : ResultPage::failed("temporarily_unavailable", std::nullopt);
      answer = redirect_response(page_url(page));
    } else {
      const std::string signed_in = page_url(ResultPage::signed_in());
      // Probed first because a redirect to an unreachable page would show a browser error after a
      // successful sign-in. The tokens are returned either way.
      answer = http.probe_result_page(signed_in) ? redirect_response(signed_in)
                                                 : html_ok_response(inline_result_page(req.inline_page, req.lang));
    }
  }
  answer_and_close(std::move(hit.conn), answer, limits);
  // A decided flow has no grace: later connections find the port closed.
  listener.socket.reset();
  return result;
}

}  // namespace nimbra::oauth
