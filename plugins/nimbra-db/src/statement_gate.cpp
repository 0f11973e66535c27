#include "statement_gate.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "nimbra/base/utf8.hpp"
#include "unicode.hpp"

namespace nimbra::db {

namespace {

constexpr std::string_view kPragmaKeyword = "PRAGMA";
constexpr std::string_view kForeignKeysPragma = "foreign_keys";
// The longest keyword that controls a transaction ("SAVEPOINT").
constexpr std::size_t kLongestControlKeyword = 9;
// Bytes from here on belong to characters beyond ASCII.
constexpr unsigned char kFirstNonAsciiByte = 0x80;

// Bytes of an unquoted name or keyword, as SQLite's tokenizer and completeness test read them.
constexpr bool is_name_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         c >= kFirstNonAsciiByte;
}

}  // namespace

std::string_view skip_blanks_and_comments(std::string_view text) {
  for (;;) {
    text = unicode::trim_leading_white_space(text);
    if (text.size() < 2) return text;
    if (text[0] == '-' && text[1] == '-') {
      std::size_t nl = text.find('\n', 2);
      if (nl == std::string_view::npos) return text.substr(text.size());
      text.remove_prefix(nl + 1);
      continue;
    }
    if (text[0] == '/' && text[1] == '*') {
      std::size_t end = text.find("*/", 2);
      if (end == std::string_view::npos) return text.substr(text.size());
      text.remove_prefix(end + 2);
      continue;
    }
    return text;
  }
}

std::string_view leading_keyword(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && ((text[n] >= 'A' && text[n] <= 'Z') || (text[n] >= 'a' && text[n] <= 'z'))) ++n;
  return text.substr(0, n);
}

DbError refused_from_pages(std::string_view upper_word) {
  std::string msg = "SqlExecutor: ";
  msg += upper_word;
  msg += " is not accepted from JS";
  return DbError(DbErrorCode::Unsupported, std::move(msg));
}

namespace {

bool starts_with_ascii_fold(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

// True when `text` (what follows PRAGMA) assigns foreign_keys with "=" or calls it with "(".
bool assigns_foreign_keys(std::string_view text) {
  text = unicode::trim_leading_white_space(text);
  std::size_t dot = text.find('.');
  if (dot != std::string_view::npos) {
    bool plain_prefix = true;
    std::size_t i = 0;
    while (i < dot) {
      std::size_t len;
      char32_t c = base::decode_utf8_at(text, i, len);
      if (!(c == '_' || unicode::is_alphanumeric(c))) {
        plain_prefix = false;
        break;
      }
      i += len;
    }
    if (plain_prefix) text = unicode::trim_leading_white_space(text.substr(dot + 1));
  }
  if (!starts_with_ascii_fold(text, kForeignKeysPragma)) return false;
  text = unicode::trim_leading_white_space(text.substr(kForeignKeysPragma.size()));
  return !text.empty() && (text[0] == '=' || text[0] == '(');
}

}  // namespace

Status refuse_transaction_control(std::string_view sql) {
  std::string_view rest = skip_blanks_and_comments(sql);
  std::string_view word = leading_keyword(rest);
  if (word.empty() || word.size() > kLongestControlKeyword) return {};
  char upper[kLongestControlKeyword];
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = word[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view w(upper, word.size());
  if (w == "BEGIN" || w == "COMMIT" || w == "END" || w == "ROLLBACK" || w == "SAVEPOINT" || w == "RELEASE")
    return refused_from_pages(w);
  if (w == kPragmaKeyword && assigns_foreign_keys(rest.substr(kPragmaKeyword.size())))
    return refused_from_pages(kPragmaKeyword);
  return {};
}

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// For every position: whether the text from there on holds only what may follow a statement (blanks, comments and
// ";"), read as skip_blanks_and_comments reads it. Computed in one pass from the end.
std::vector<bool> trailing_only(std::string_view sql) {
  const std::size_t n = sql.size();
  std::vector<bool> t(n + 1, false);
  t[n] = true;
  std::size_t next_line_feed = kNone;  // the first line feed at or after i + 2
  std::size_t next_close = kNone;      // the first "*/" that begins at or after i + 2
  for (std::size_t i = n; i-- > 0;) {
    if (i + 2 < n) {
      if (sql[i + 2] == '\n') next_line_feed = i + 2;
      if (sql[i + 2] == '*' && i + 3 < n && sql[i + 3] == '/') next_close = i + 2;
    }
    const char c = sql[i];
    if (c == ';') {
      t[i] = t[i + 1];
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      t[i] = next_line_feed == kNone || t[next_line_feed + 1];
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      t[i] = next_close == kNone || t[next_close + 2];
    } else {
      std::size_t len;
      const char32_t ch = base::decode_utf8_at(sql, i, len);
      t[i] = unicode::is_white_space(ch) && t[i + len];
    }
  }
  return t;
}

bool is_end_keyword(std::string_view word) {
  constexpr std::string_view kEnd = "end";
  return word.size() == kEnd.size() && starts_with_ascii_fold(word, kEnd);
}

}  // namespace

// For each ";" in order: when only blanks, comments and ";" follow, the text passes; otherwise a text that is
// complete through this ";" holds a second statement. Asking SQLite's completeness test about every ";" would cost
// the whole text for each of them, so the ";" are first read the way that test reads the text, and it is asked
// only where its answer can be yes: at the first ";" outside literals and comments (complete unless it ends a
// statement inside a trigger body), and at a ";" that follows END after another ";" (the end of a trigger). Inside
// a literal, a quoted name or a comment a prefix is never complete, and any other ";" in a trigger body leaves it
// incomplete.
Status check_single_statement(std::string_view sql) {
  std::size_t first = sql.find(';');
  if (first == kNone) return {};
  const std::vector<bool> trailing = trailing_only(sql);
  std::size_t stop = kNone;
  for (std::size_t p = first; p != kNone; p = sql.find(';', p + 1)) {
    if (trailing[p + 1]) {
      stop = p;
      break;
    }
  }
  // A prefix that holds a NUL is not tested.
  const std::size_t limit = std::min(stop, sql.find('\0'));

  enum class Token { None, Semi, End, Other };
  Token last = Token::None, before_last = Token::None;
  auto push = [&](Token t) {
    before_last = last;
    last = t;
  };
  bool seen_semi = false;
  std::string prefix;
  for (std::size_t i = 0; i < limit && i < sql.size();) {
    const char c = sql[i];
    switch (c) {
      case ';': {
        const bool candidate = !seen_semi || (last == Token::End && before_last == Token::Semi);
        seen_semi = true;
        if (candidate) {
          prefix.assign(sql.substr(0, i + 1));
          if (sqlite3_complete(prefix.c_str()) == 1)
            return DbError(DbErrorCode::InvalidArgument, "one statement per call");
        }
        push(Token::Semi);
        ++i;
        break;
      }
      case ' ': case '\r': case '\t': case '\n': case '\f':
        ++i;
        break;
      case '/': case '-': {
        // "/*" to "*/", "--" to the line feed: blanks to the completeness test.
        if (i + 1 >= sql.size() || sql[i + 1] != (c == '/' ? '*' : '-')) {
          push(Token::Other);
          ++i;
          break;
        }
        const std::string_view close = c == '/' ? "*/" : "\n";
        std::size_t end = sql.find(close, i + 2);
        if (end == kNone) return {};
        i = end + close.size();
        break;
      }
      case '[': case '`': case '"': case '\'': {
        std::size_t end = sql.find(c == '[' ? ']' : c, i + 1);
        if (end == kNone) return {};
        push(Token::Other);
        i = end + 1;
        break;
      }
      default: {
        std::size_t j = i;
        while (j < sql.size() && is_name_byte(static_cast<unsigned char>(sql[j]))) ++j;
        if (j == i) {
          push(Token::Other);
          ++i;
        } else {
          push(is_end_keyword(sql.substr(i, j - i)) ? Token::End : Token::Other);
          i = j;
        }
        break;
      }
    }
  }
  return {};
}

namespace {

// Bytes that may start a literal, a quoted name, a comment or a placeholder.
struct SpecialBytes {
  bool table[256] = {};
  constexpr SpecialBytes() {
    for (unsigned char c : {'\'', '"', '`', '[', '-', '/', '$'}) table[c] = true;
  }
};
constexpr SpecialBytes kSpecial;

}  // namespace

std::string rewrite_dollar_params(std::string sql) {
  if (sql.find('$') == std::string::npos) return sql;
  const std::size_t n = sql.size();
  auto skip_to = [&](std::size_t i, std::string_view close) {
    std::size_t end = sql.find(close, i + 1);
    return end == std::string::npos ? n : end + close.size();
  };
  std::size_t i = 0;
  std::size_t boundary = 0;  // just past the last literal, quoted name, comment or placeholder
  while (i < n) {
    while (i < n && !kSpecial.table[static_cast<unsigned char>(sql[i])]) ++i;
    if (i >= n) break;
    switch (sql[i]) {
      case '\'': i = boundary = skip_to(i, "'"); continue;
      case '"': i = boundary = skip_to(i, "\""); continue;
      case '`': i = boundary = skip_to(i, "`"); continue;
      case '[': i = boundary = skip_to(i, "]"); continue;
      case '-':
        if (i + 1 < n && sql[i + 1] == '-') {
          i = boundary = skip_to(i + 1, "\n");
          continue;
        }
        ++i;
        continue;
      case '/':
        if (i + 1 < n && sql[i + 1] == '*') {
          std::size_t end = sql.find("*/", i + 2);
          i = boundary = end == std::string::npos ? n : end + 2;
          continue;
        }
        ++i;
        continue;
      default: {  // '$'
        if (i + 1 < n && sql[i + 1] >= '0' && sql[i + 1] <= '9') {
          // A "$" inside an unquoted name (as in price$1) belongs to the name. A run of "$" signs continues
          // whatever came before the run.
          std::size_t j = i;
          while (j > boundary && sql[j - 1] == '$') --j;
          bool in_name = j > boundary && is_name_byte(static_cast<unsigned char>(sql[j - 1]));
          if (!in_name) {
            sql[i] = '?';
            ++i;
            while (i < n && sql[i] >= '0' && sql[i] <= '9') ++i;
            boundary = i;
            continue;
          }
        }
        ++i;
        continue;
      }
    }
  }
  return sql;
}

Result<const std::string*> GatedTexts::gate(std::string_view sql) {
  if (last_ && sql == last_sent_) return last_;
  auto it = texts_.find(sql);
  if (it == texts_.end()) {
    TRY(refuse_transaction_control(sql));
    TRY(check_single_statement(sql));
    it = texts_.emplace(sql, rewrite_dollar_params(std::string(sql))).first;
  }
  last_sent_ = it->first;
  last_ = &it->second;
  return last_;
}

const std::string& GatedTexts::rewritten(std::string_view sql) {
  if (last_ && sql == last_sent_) return *last_;
  auto it = texts_.find(sql);
  last_sent_ = it->first;
  last_ = &it->second;
  return *last_;
}

Status check_statement(std::uint64_t index, std::string_view sql, const json* params, GatedTexts& texts) {
  if (auto r = texts.gate(sql); !r) return std::move(r).error().at_statement(index);
  if (auto s = check_bind_values(params); !s) return std::move(s).error().at_statement(index);
  return {};
}

Status check_statements(const json::array_t& statements, GatedTexts& texts) {
  for (std::size_t p = 0; p < statements.size(); ++p) {
    const StmtView view = stmt_view(statements[p]);
    TRY(check_statement(p, view.sql->get_ref<const std::string&>(), view.params, texts));
  }
  return {};
}

}  // namespace nimbra::db
