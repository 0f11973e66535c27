/*
 * Builds what the browser tab shows when a sign-in ends: the address of a page under the issuer's
 * /desktop/ path, or a self-contained HTML page. The address is put together from fixed words plus
 * an error code and request id that are checked first. The HTML page takes its text, colours and
 * mark from a JSON object, and each field passes through a helper that escapes, checks or encodes
 * it. A missing or mistyped field is left out instead of failing the page. The functions share no
 * state and can be called in any order.
 */
#include "oauth/result_pages.hpp"

#include <string_view>

#include "nimbra/base/percent.hpp"
#include "oauth/token_http.hpp"

namespace nimbra::oauth {

namespace {

// Accepts 1 to 128 characters that mean nothing special in a query, because result_page_url
// appends the id without escaping it. "req-42" passes; an id holding '&' or a space does not, and
// its parameter is then left out.
bool request_id_fits_url(const std::string& id) {
  if (id.empty() || id.size() > 128) return false;
  for (unsigned char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return true;
}

const char* page_name(ResultPage::Kind k) {
  switch (k) {
    case ResultPage::Kind::SignedIn:
      return "signed-in";
    case ResultPage::Kind::Canceled:
      return "sign-in-canceled";
    case ResultPage::Kind::Failed:
      return "sign-in-failed";
    case ResultPage::Kind::TimedOut:
      return "sign-in-timed-out";
  }
  // Reached only by a value outside the enumerators, which is shown as a failure.
  return "sign-in-failed";
}

bool is_svg_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Gives the mark an SVG namespace when its root element declares none, so that it renders as an image.
std::string with_svg_namespace(const std::string& svg) {
  constexpr std::string_view kSvgOpen = "<svg";
  constexpr std::string_view kNamespaceAttribute = "xmlns=";
  // Text without an "<svg" or without a '>' after it is returned unchanged.
  size_t open = svg.find(kSvgOpen);
  if (open == std::string::npos) return svg;
  const size_t attrs_start = open + kSvgOpen.size();
  size_t close = svg.find('>', attrs_start);
  if (close == std::string::npos) return svg;
  // A view into svg, valid because the insertion below works on a copy. It stops at the first '>',
  // so a namespace on a child element does not count as the root's.
  std::string_view attrs(svg.data() + attrs_start, close - attrs_start);
  size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() && is_svg_space(attrs[i])) ++i;
    size_t j = i;
    while (j < attrs.size() && !is_svg_space(attrs[j])) ++j;
    std::string_view piece = attrs.substr(i, j - i);
    // A bare "xmlns" covers an attribute written with spaces before its '='. A prefixed one such
    // as xmlns:xlink does not match, as ':' stands where '=' is required.
    if (piece == "xmlns" || piece.substr(0, kNamespaceAttribute.size()) == kNamespaceAttribute) return svg;
    i = j;
  }
  std::string out = svg;
  // The offset 4 is the length of "<svg", so the new attribute lands right after the element name,
  // before any existing ones.
  out.insert(open + 4, " xmlns=\"http://www.w3.org/2000/svg\"");
  return out;
}

}  // namespace

std::string result_page_url(const std::string& issuer, const ResultPage& page, const std::string& lang,
                            const std::string& theme) {
  // Trailing slashes go first, so that an issuer ending in '/' does not yield "//desktop/".
  std::string base = issuer;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string prefix;
  if (page.kind == ResultPage::Kind::Failed) {
    // The prefix carries its own trailing '&', so lang can follow it directly: a login_required
    // failure without an id gives "?error=login_required&lang=en&theme=light".
    prefix = "error=" + sanitize_error_code(page.error);
    if (page.request_id && request_id_fits_url(*page.request_id)) prefix += "&request_id=" + *page.request_id;
    prefix += "&";
  }
  // Language and theme are mapped to fixed words, so an unknown value falls back to "en" or
  // "light" and the caller's text never enters the URL.
  return base + "/desktop/" + page_name(page.kind) + "?" + prefix + "lang=" + (lang == "ar" ? "ar" : "en") +
         "&theme=" + (theme == "dark" ? "dark" : "light");
}

// Returns a string member escaped for use as text or inside a quoted attribute. Anything that is
// not a string member of an object gives an empty string.
std::string html_escape_field(const nlohmann::json& inline_page, const char* member) {
  if (!inline_page.is_object()) return {};
  auto it = inline_page.find(member);
  if (it == inline_page.end() || !it->is_string()) return {};
  const auto& s = it->get_ref<const std::string&>();
  std::string out;
  out.reserve(s.size());
  // Bytes outside the five special characters are copied as they are, so UTF-8 sequences stay
  // whole.
  for (char c : s) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Accepts '#' and exactly six hex digits, such as "#1a2B3c"; the short form "#fff" and colour
// names give nullopt. The value goes unescaped into a style attribute, so this check is what keeps
// quotes and semicolons out of it.
std::optional<std::string> hex_colour_field(const nlohmann::json& inline_page, const char* member) {
  if (!inline_page.is_object()) return std::nullopt;
  auto it = inline_page.find(member);
  if (it == inline_page.end() || !it->is_string()) return std::nullopt;
  const auto& s = it->get_ref<const std::string&>();
  if (s.size() != 7 || s[0] != '#') return std::nullopt;
  for (size_t i = 1; i < 7; ++i)
    if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f') || (s[i] >= 'A' && s[i] <= 'F')))
      return std::nullopt;
  return s;
}

std::string inline_result_page(const nlohmann::json& inline_page, const std::string& lang) {
  const bool ar = lang == "ar";
  const std::string title = html_escape_field(inline_page, "title");
  const std::string body = html_escape_field(inline_page, "body");
  std::string style;
  auto bg = hex_colour_field(inline_page, "bg");
  auto fg = hex_colour_field(inline_page, "fg");
  // Both colours or neither: one alone would be combined with the browser's default for the other.
  if (bg && fg) style = " style=\"background:" + *bg + ";color:" + *fg + "\"";
  std::string image;
  // The mark travels inside the page as a data URL, so showing it needs no further request.
  if (inline_page.is_object()) {
    auto it = inline_page.find("markSvg");
    if (it != inline_page.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
      image = "<img alt=\"\" src=\"data:image/svg+xml," +
              base::percent_encode(with_svg_namespace(it->get_ref<const std::string&>())) + "\">";
  }
  std::string page;
  page += "<!doctype html><html lang=\"";
  page += ar ? "ar" : "en";
  page += "\" dir=\"";
  page += ar ? "rtl" : "ltr";
  page += "\"><head><meta charset=\"utf-8\"><title>";
  page += title;
  page += "</title></head><body";
  page += style;
  page += ">";
  page += image;
  page += "<h1>";
  page += title;
  page += "</h1><p>";
  page += body;
  page += "</p></body></html>";
  return page;
}

}  // namespace nimbra::oauth
