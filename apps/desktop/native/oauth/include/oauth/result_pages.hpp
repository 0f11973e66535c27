/*
 * Describes how a flow ended as a ResultPage value, made through one factory per ending, and
 * declares the functions that turn it into a browser URL or into HTML. The exchange redirects the
 * browser to the URL built here.
 */
#pragma once
// The pages the browser is sent to when a flow ends.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace nimbra::oauth {

struct ResultPage {
  enum class Kind { SignedIn, Canceled, Failed, TimedOut };
  Kind kind = Kind::SignedIn;
  std::string error;                      // Failed
  std::optional<std::string> request_id;  // Failed

  static ResultPage signed_in() { return {Kind::SignedIn, {}, {}}; }
  static ResultPage canceled() { return {Kind::Canceled, {}, {}}; }
  static ResultPage timed_out() { return {Kind::TimedOut, {}, {}}; }
  static ResultPage failed(std::string error, std::optional<std::string> request_id) {
    return {Kind::Failed, std::move(error), std::move(request_id)};
  }
};

std::string result_page_url(const std::string& issuer, const ResultPage& page, const std::string& lang,
                            const std::string& theme);

std::string html_escape_field(const nlohmann::json& inline_page, const char* member);
std::optional<std::string> hex_colour_field(const nlohmann::json& inline_page, const char* member);
// Used after a successful token request when the success page failed its probe; inline_page is
// null when the request had none.
std::string inline_result_page(const nlohmann::json& inline_page, const std::string& lang);

}  // namespace nimbra::oauth
