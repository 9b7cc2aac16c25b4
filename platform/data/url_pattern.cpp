// URL patterns after the URL Pattern Standard: the tokenizer, the pattern parser, regexp and
// pattern-string generation, the constructor-string parser, URLPatternInit processing with
// canonicalisation through the URL parser, and matching.

#include "platform/url_pattern.hpp"

#include <algorithm>
#include <array>

#include "url_pattern_regex.hpp"
#include "platform/utf8.hpp"

namespace platform {

using url_pattern_detail::is_identifier_part;
using url_pattern_detail::is_identifier_start;
using url_pattern_detail::Regex;

namespace {

// Every tokenizer, parser and canonicaliser failure in this file is reported through this helper,
// so all of them carry the invalid_input kind.
Error invalid(std::string text) { return Error{ErrorKind::invalid_input, std::move(text)}; }

std::string quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Each call to utf8::decode is relied on to move i past one code point. The loop stops at the
// first sequence that fails to decode, and empty text counts as valid.
bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (!utf8::decode(s, i)) return false;
  }
  return true;
}

// The first code point of `s`, or U+FFFD for empty or broken text.
char32_t first_code_point(std::string_view s) {
  std::size_t i = 0;
  if (s.empty()) return 0xFFFD;
  return utf8::decode(s, i).value_or(0xFFFD);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// --- special schemes ---------------------------------------------------------------------

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSpecialSchemes{{
    {"ftp", "21"},
    {"file", ""},
    {"http", "80"},
    {"https", "443"},
    {"ws", "80"},
    {"wss", "443"},
}};

// Compares the exact string against the six entries of kSpecialSchemes, so it is case-sensitive
// and a pattern such as "http{s}?" is not special here. matches_special_scheme handles that case.
bool is_special_scheme(std::string_view scheme) {
  return std::ranges::any_of(kSpecialSchemes, [&](const auto& s) { return s.first == scheme; });
}

// Returns "" both for "file" and for any scheme not in the table. Callers therefore cannot tell
// those two cases apart, but a port made only of digits never equals "".
std::string_view default_port(std::string_view scheme) {
  for (const auto& [name, port] : kSpecialSchemes) {
    if (name == scheme) return port;
  }
  return {};
}

// --- tokenizer -----------------------------------------------------------------------------

enum class TokenType : std::uint8_t {
  open,
  close,
  regexp,
  name,
  ch,
  escaped_char,
  other_modifier,
  asterisk,
  end,
  invalid_char,
};

struct Token {
  TokenType type;
  std::size_t index;  // byte offset in the input
  std::string value;
};

enum class Policy : std::uint8_t { strict, lenient };

// index_ is the start of the token being built and next_ the byte after the code point just
// decoded. add_token records index_ as the token's offset and then moves index_ on. In strict mode
// the first error ends the run. In lenient mode each error becomes an invalid_char token and
// scanning goes on, so the constructor-string parser can treat stray characters as plain text.
class Tokenizer {
 public:
  Tokenizer(std::string_view input, Policy policy) : input_(input), policy_(policy) {}

  // Each pass decodes the code point at index_ and emits exactly one token, or one error. A
  // successful run always ends with an end token whose offset is the input length.
  Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      seek_and_get(index_);
      if (cp_ == U'*') {
        add_default(TokenType::asterisk);
      } else if (cp_ == U'+' || cp_ == U'?') {
        add_default(TokenType::other_modifier);
      } else if (cp_ == U'\\') {
        // A backslash as the last code point: in lenient mode it becomes an invalid_char token
        // holding just "\", and index_ reaches the end, so the loop stops.
        if (next_ == input_.size()) {
          if (!error_at(next_, index_, "a pattern cannot end with \"\\\"")) break;
          continue;
        }
        // The token keeps the backslash's offset but only the escaped code point as its value. For
        // example, "\:" gives escaped_char ":" at offset 0, so it reads back as literal text.
        const std::size_t escaped_index = next_;
        get_next();
        add_token(TokenType::escaped_char, next_, escaped_index, next_ - escaped_index);
      } else if (cp_ == U'{') {
        add_default(TokenType::open);
      } else if (cp_ == U'}') {
        add_default(TokenType::close);
      } else if (cp_ == U':') {
        if (!name()) break;
      } else if (cp_ == U'(') {
        if (!regexp()) break;
      } else {
        add_default(TokenType::ch);
      }
    }
    // The error is checked before the end token is added, so a failed strict run returns no tokens
    // at all.
    if (!error_.empty()) return std::unexpected(invalid(error_));
    add_token(TokenType::end, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  // Undecodable bytes become U+FFFD and advance one byte, so the scanning loops still make
  // progress on broken input.
  void get_next() {
    std::size_t i = next_;
    if (auto c = utf8::decode(input_, i)) {
      cp_ = *c;
      next_ = i;
    } else {
      cp_ = 0xFFFD;
      next_ = next_ + 1;
    }
  }
  void seek_and_get(std::size_t index) {
    next_ = index;
    get_next();
  }
  // The value is taken from value_position, which may differ from index_. For example, a name
  // token's value leaves out the ":" while its offset points at the ":".
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back({type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_default(TokenType type) { add_token(type, next_, index_, next_ - index_); }

  // Strict: records the error and returns false. Lenient: an invalid-char token, and on.
  bool error_at(std::size_t next_position, std::size_t value_position, std::string_view what) {
    if (policy_ == Policy::strict) {
      error_ = std::string(what) + " (at offset " + std::to_string(value_position) + " of " +
               quoted(input_) + ")";
      return false;
    }
    add_token(TokenType::invalid_char, next_position, value_position,
              next_position - value_position);
    return true;
  }

  // ":name"; false after a strict error.
  bool name() {
    const std::size_t name_start = next_;
    std::size_t position = name_start;
    while (position < input_.size()) {
      seek_and_get(position);
      const bool valid =
          position == name_start ? is_identifier_start(cp_) : is_identifier_part(cp_);
      if (!valid) break;
      position = next_;
    }
    if (position <= name_start)
      return error_at(name_start, index_, "missing group name after \":\"");
    add_token(TokenType::name, position, name_start, position - name_start);
    return true;
  }

  // "(regexp)"; false after a strict error.
  bool regexp() {
    int depth = 1;
    const std::size_t start = next_;
    std::size_t position = start;
    const char* problem = nullptr;
    while (position < input_.size()) {
      seek_and_get(position);
      if (cp_ >= 0x80) {
        problem = "a regexp group may only contain ASCII";
        break;
      }
      if (position == start && cp_ == U'?') {
        problem = "a regexp group cannot start with \"?\"";
        break;
      }
      if (cp_ == U'\\') {
        // position is a byte offset, so this tests whether the backslash is the input's last byte.
        // There is nothing left to escape.
        if (position == input_.size() - 1) {
          problem = "a regexp group cannot end with \"\\\"";
          break;
        }
        get_next();
        if (cp_ >= 0x80) {
          problem = "a regexp group may only contain ASCII";
          break;
        }
        position = next_;
        continue;
      }
      if (cp_ == U')') {
        if (--depth == 0) {
          position = next_;
          break;
        }
      } else if (cp_ == U'(') {
        ++depth;
        // A "(" as the last byte can never be closed. Reporting it here also avoids peeking past
        // the end.
        if (position == input_.size() - 1) {
          problem = "unclosed regexp group";
          break;
        }
        // Peeks at the code point after "(", then restores next_ so that "?" is read again on the
        // next pass. By then position is no longer start, so the "cannot start with ?" rule does
        // not fire for it.
        const std::size_t temporary = next_;
        get_next();
        if (cp_ != U'?') {
          problem = "a regexp group cannot contain a capturing group";
          break;
        }
        next_ = temporary;
      }
      position = next_;
    }
    // Running out of input with depth still above zero means the closing ")" never came.
    if (!problem && depth != 0) problem = "unclosed regexp group";
    // Checked only when no problem was found. Then depth reached zero, so position is at least
    // start + 1 and the subtraction cannot wrap. "()" gives 0 here.
    if (!problem && position - start - 1 == 0) problem = "empty regexp group";
    // In lenient mode the invalid_char token covers only the "(", and index_ moves to start, so
    // the group's contents are scanned again as ordinary tokens.
    if (problem) return error_at(start, index_, problem);
    add_token(TokenType::regexp, position, start, position - start - 1);
    return true;
  }

  // Only a view is held, so the caller's string must outlive the tokenizer.
  std::string_view input_;
  Policy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0, next_ = 0;
  char32_t cp_ = 0;
  // Non-empty only after a strict error. run checks it to decide between failing and adding the
  // end token.
  std::string error_;
};

// --- pattern parser ------------------------------------------------------------------------

enum class PartType : std::uint8_t { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier : std::uint8_t { none, optional, zero_or_more, one_or_more };

// value holds encoded fixed text or the source of a custom regexp, and is empty for both wildcard
// kinds. name is a custom name or a decimal index, and is never empty for a group. prefix and
// suffix are already encoded.
struct Part {
  PartType type;
  std::string value;
  Modifier modifier = Modifier::none;
  std::string name, prefix, suffix;
};

// The delimiter is what a segment wildcard cannot cross. The prefix is the one character that,
// written just before a group, becomes that group's prefix instead of fixed text.
struct PatternOptions {
  std::string delimiter;  // one code point, or empty
  std::string prefix;     // one code point, or empty
  bool ignore_case = false;
};

using Encoder = Result<std::string> (*)(std::string_view);

// A regexp group equal to this text is stored as a full wildcard, so "(.*)" and "*" produce the
// same part.
constexpr std::string_view kFullWildcard = ".*";

// Works byte by byte. Bytes of multi-byte UTF-8 sequences never equal any of these ASCII
// characters, so they pass through unchanged.
std::string escape_regexp(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Escapes the pattern syntax characters so the output parses back as fixed text. For example,
// "a:b" becomes "a\:b". Characters such as "/" and "." are left alone.
std::string escape_pattern(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Delimiter "/" gives "[^\/]+?" and "." gives "[^\.]+?". The text is compared against regexp
// groups in add_part, so it must be built the same way each time.
std::string segment_wildcard(const PatternOptions& options) {
  return "[^" + escape_regexp(options.delimiter) + "]+?";
}

std::string_view modifier_text(Modifier m) {
  switch (m) {
    case Modifier::optional: return "?";
    case Modifier::zero_or_more: return "*";
    case Modifier::one_or_more: return "+";
    case Modifier::none: break;
  }
  return "";
}

// Walks the token list once. Literal text builds up in pending_ and is encoded into a single
// fixed_text part only when a group or the end forces a flush, so neighbouring characters merge
// into one part. options_ is a reference, so the options object must outlive the parser.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, Encoder encode, const PatternOptions& options)
      : tokens_(std::move(tokens)),
        encode_(encode),
        options_(options),
        segment_wildcard_(segment_wildcard(options)) {}

  // Each pass handles one of four shapes: an optional char then a name and/or regexp or wildcard;
  // a plain or escaped char; a braced group; or the end. With pathname options, "/:id" makes "/"
  // the group's prefix, whereas in "x:id" the "x" is flushed as fixed text.
  Result<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::ch);
      const Token* name_token = try_consume(TokenType::name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : "";
        // Only the options' prefix character may serve as an implicit prefix. Any other character
        // goes back into pending_ as literal text.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        // Flushing before add_part keeps earlier literal text ahead of the group in parts_.
        if (auto r = flush_pending(); !r) return std::unexpected(r.error());
        const Token* modifier = try_consume_modifier();
        if (auto r = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !r) {
          return std::unexpected(r.error());
        }
        continue;
      }
      // A char consumed at the top that was not followed by a group is plain text after all.
      const Token* fixed = char_token ? char_token : try_consume(TokenType::escaped_char);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      // A braced group is prefix text, an optional name, an optional regexp or wildcard, suffix
      // text, "}", and then an optional modifier.
      if (try_consume(TokenType::open)) {
        std::string prefix = consume_text();
        const Token* name = try_consume(TokenType::name);
        const Token* regexp = try_consume_regexp_or_wildcard(name);
        std::string suffix = consume_text();
        if (!try_consume(TokenType::close)) return unexpected_token("\"}\"");
        const Token* modifier = try_consume_modifier();
        if (auto r = add_part(prefix, name, regexp, suffix, modifier); !r) {
          return std::unexpected(r.error());
        }
        continue;
      }
      // Anything else must be the end token. For "a?", the "?" is not a group modifier, so parsing
      // fails with "expected the end but found "?"".
      if (auto r = flush_pending(); !r) return std::unexpected(r.error());
      if (!try_consume(TokenType::end)) return unexpected_token("the end");
    }
    return std::move(parts_);
  }

 private:
  // Returns a pointer into tokens_. The vector is never resized after construction, so the pointer
  // stays valid for the parser's life.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    if (const Token* t = try_consume(TokenType::other_modifier)) return t;
    return try_consume(TokenType::asterisk);
  }
  // A "*" right after a name is left for try_consume_modifier, so ":a*" is a segment wildcard with
  // zero_or_more, not a name followed by a wildcard.
  const Token* try_consume_regexp_or_wildcard(const Token* name) {
    const Token* t = try_consume(TokenType::regexp);
    if (!name && !t) t = try_consume(TokenType::asterisk);
    return t;
  }
  std::string consume_text() {
    std::string out;
    while (true) {
      const Token* t = try_consume(TokenType::ch);
      if (!t) t = try_consume(TokenType::escaped_char);
      if (!t) break;
      out += t->value;
    }
    return out;
  }
  // tokens_ is never empty because the tokenizer always appends an end token, so size() - 1 cannot
  // wrap. min keeps the index in range after the last token.
  std::unexpected<Error> unexpected_token(std::string_view expected) {
    const Token& t = tokens_[std::min(index_, tokens_.size() - 1)];
    std::string found = t.type == TokenType::end ? "the end" : quoted(t.value);
    return std::unexpected(invalid("expected " + std::string(expected) + " but found " + found +
                                   " at offset " + std::to_string(t.index)));
  }

  // The pending text is encoded as one unit. On failure the error is returned and pending_ is left
  // as it was.
  Result<void> flush_pending() {
    if (pending_.empty()) return {};
    auto encoded = encode_(pending_);
    if (!encoded) return std::unexpected(encoded.error());
    pending_.clear();
    parts_.push_back({PartType::fixed_text, std::move(*encoded), Modifier::none, "", "", ""});
    return {};
  }

  // A group with neither name nor regexp and no modifier, such as "{abc}", merges back into
  // pending_ as literal text. With a modifier, as in "{abc}?", it becomes its own fixed_text part.
  // An empty "{}?" adds nothing.
  Result<void> add_part(std::string_view prefix, const Token* name_token,
                        const Token* regexp_or_wildcard, std::string_view suffix,
                        const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token) {
      // The tokenizer only makes modifier tokens from "?", "*" and "+", so the last branch means
      // "+".
      modifier = modifier_token->value == "?"   ? Modifier::optional
                 : modifier_token->value == "*" ? Modifier::zero_or_more
                                                : Modifier::one_or_more;
    }
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::none) {
      pending_ += prefix;
      return {};
    }
    if (auto r = flush_pending(); !r) return r;
    if (!name_token && !regexp_or_wildcard) {
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return std::unexpected(encoded.error());
      parts_.push_back({PartType::fixed_text, std::move(*encoded), modifier, "", "", ""});
      return {};
    }
    std::string regexp_value;
    // With no regexp token the group is a segment wildcard. An "*" token counts as ".*".
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::asterisk) {
      regexp_value = kFullWildcard;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    // Normalises regexps that equal a wildcard. For example, ":a(.*)" becomes a full_wildcard
    // named "a", which also keeps has_regexp_groups false for it.
    PartType type = PartType::regexp;
    if (regexp_value == segment_wildcard_) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcard) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    // Fixed-text parts have empty names and group names are never empty, so only groups can
    // collide here.
    if (std::ranges::any_of(parts_, [&](const Part& p) { return p.name == name; })) {
      return std::unexpected(invalid("duplicate group name " + quoted(name)));
    }
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
    parts_.push_back({type, std::move(regexp_value), modifier, std::move(name),
                      std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return {};
  }

  std::vector<Token> tokens_;
  Encoder encode_;
  const PatternOptions& options_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  int next_numeric_name_ = 0;
};

// Builds an anchored regexp in which each non-fixed part adds exactly one capturing group. Custom
// regexps cannot hold capturing groups, so names[i] lines up with capture i + 1. Fixed text adds
// no capture.
std::string generate_regexp(const std::vector<Part>& parts, const PatternOptions& options,
                            std::vector<std::string>& names) {
  std::string out = "^";
  for (const Part& part : parts) {
    const std::string_view modifier = modifier_text(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        out += escape_regexp(part.value);
      } else {
        out += "(?:" + escape_regexp(part.value) + ")" + std::string(modifier);
      }
      continue;
    }
    names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::segment_wildcard) {
      value = segment_wildcard(options);
    } else if (part.type == PartType::full_wildcard) {
      value = kFullWildcard;
    }
    // Optional still captures a single value. Only zero_or_more and one_or_more need the repeated
    // form.
    const bool single = part.modifier == Modifier::none || part.modifier == Modifier::optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        out += "(" + value + ")" + std::string(modifier);
      } else {
        out += "((?:" + value + ")" + std::string(modifier) + ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp(part.prefix), suffix = escape_regexp(part.suffix);
    if (single) {
      out += "(?:" + prefix + "(" + value + ")" + suffix + ")" + std::string(modifier);
      continue;
    }
    // For pathname options, prefix "/" and "+", this gives
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))". The single capture holds every repetition together
    // with the "/" between them.
    out += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" +
           suffix + ")";
    // zero_or_more is one_or_more made optional as a whole, so an absent group leaves its capture
    // unset.
    if (part.modifier == Modifier::zero_or_more) out += "?";
  }
  out += "$";
  return out;
}

// Turns parts back into a normalised pattern string. Braces are added only where the bare form
// would parse back into different parts.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    const std::string_view modifier = modifier_text(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        out += escape_pattern(part.value);
      } else {
        out += "{" + escape_pattern(part.value) + "}" + std::string(modifier);
      }
      continue;
    }
    // Numeric names mark groups that were unnamed, which are written without a ":name".
    const bool custom_name = !is_ascii_digit(part.name.front());
    // A suffix, or a prefix other than the options' prefix, can only be written inside braces.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A bare named segment wildcard would swallow what comes next. Text starting with an
    // identifier character would lengthen the name, and an unnamed group's "(" or "*" would attach
    // to it. For example, ":a" followed by fixed "b" must be written "{:a}b".
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == Modifier::none && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        needs_grouping = is_identifier_part(first_code_point(next->value));
      } else {
        needs_grouping = is_ascii_digit(next->name.front());
      }
    }
    // Without braces, text ending in the prefix character would join the group on reparsing. For
    // example, fixed "/foo/" before ":id" with no prefix is written "/foo/{:id}".
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::fixed_text && !previous->value.empty() &&
        !options.prefix.empty() && previous->value.ends_with(options.prefix)) {
      needs_grouping = true;
    }
    if (needs_grouping) out += "{";
    out += escape_pattern(part.prefix);
    if (custom_name) out += ":" + part.name;
    if (part.type == PartType::regexp) {
      out += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      out += "(" + segment_wildcard(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      // A bare "*" is written unless it would follow a group with no modifier and act as that
      // group's modifier. There ".*" is spelled "(.*)", which gives "{:a}(.*)" rather than
      // "{:a}*".
      if (!custom_name &&
          (!previous || previous->type == PartType::fixed_text ||
           previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty())) {
        out += "*";
      } else {
        out += "(" + std::string(kFullWildcard) + ")";
      }
    }
    // A suffix starting with an identifier character would lengthen the name. The backslash turns
    // that character into an escaped_char, so "{:a\b}" keeps the name "a".
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_identifier_part(first_code_point(part.suffix))) {
      out += "\\";
    }
    out += escape_pattern(part.suffix);
    if (needs_grouping) out += "}";
    out += modifier;
  }
  return out;
}

// --- canonicalisation through the URL parser --------------------------------------------------

Url dummy_url(std::string_view protocol = {}) {
  // Parsing a placeholder URL with the given scheme picks the special or non-special host rules
  // for the setters. An empty or unparsable scheme falls back to https.
  if (!protocol.empty()) {
    if (auto url = Url::parse(std::string(protocol) + "://dummy.invalid/")) return std::move(*url);
  }
  return *Url::parse("https://dummy.invalid/");
}

// Appending "://" and a placeholder host lets the URL parser validate the scheme, and its
// canonical form is returned.
Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = Url::parse(std::string(value) + "://dummy.invalid");
  if (!url) return std::unexpected(invalid("invalid protocol " + quoted(value)));
  return std::string(url->scheme());
}

// The setter applies the URL parser's username encoding to a placeholder URL, and the result is
// read back.
Result<std::string> canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  if (!url.set_username(value))
    return std::unexpected(invalid("invalid username " + quoted(value)));
  return std::string(url.username());
}

Result<std::string> canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  if (!url.set_password(value))
    return std::unexpected(invalid("invalid password " + quoted(value)));
  return std::string(url.password());
}

// The protocol decides, through dummy_url, whether host parsing follows special or non-special
// rules. With no protocol, https rules apply.
Result<std::string> canonicalize_hostname_for(std::string_view value, std::string_view protocol) {
  if (value.empty()) return std::string();
  Url url = dummy_url(protocol);
  if (!url.set_hostname(value))
    return std::unexpected(invalid("invalid hostname " + quoted(value)));
  return std::string(url.hostname());
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  return canonicalize_hostname_for(value, {});
}

// Checks characters only, not structure. Hex digits, brackets and colons pass, and hex letters are
// lowered, so "[::AB]" becomes "[::ab]".
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    const bool hex = is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') {
      return std::unexpected(invalid("invalid IPv6 hostname " + quoted(value)));
    }
    out += static_cast<char>(c >= 'A' && c <= 'F' ? c + ('a' - 'A') : c);
  }
  return out;
}

// The URL parser's port state with a state override: leading digits (tabs and newlines are
// dropped first) up to the first other character; none, or more than 65535, is an error. The
// scheme's default port canonicalises to "".
Result<std::string> canonicalize_port_for(std::string_view value, std::string_view protocol) {
  if (value.empty()) return std::string();
  std::uint32_t port = 0;
  std::size_t digits = 0;
  for (char c : value) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (!is_ascii_digit(c)) break;
    // The range is checked after every digit, so port never goes above 655359 and cannot wrap a
    // 32-bit value. Leading zeros vanish through to_string, so "0080" becomes "80", and "8080abc"
    // yields "8080".
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    ++digits;
    if (port > 65535) return std::unexpected(invalid("port out of range: " + quoted(value)));
  }
  if (digits == 0) return std::unexpected(invalid("invalid port " + quoted(value)));
  std::string out = std::to_string(port);
  // With protocol "https", "443" becomes "". With no protocol every port is kept as given.
  if (!protocol.empty() && out == default_port(protocol)) return std::string();
  return out;
}

Result<std::string> canonicalize_port(std::string_view value) {
  return canonicalize_port_for(value, {});
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // A path that does not start with "/" gets a throwaway first segment, so that the parser
  // neither adds a "/" nor takes a leading "." or ".." as relative to something.
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  Url url = dummy_url();
  if (!url.set_pathname(modified))
    return std::unexpected(invalid("invalid pathname " + quoted(value)));
  std::string out(url.pathname());
  // Removes the "/-" added above. min guards against a result shorter than two bytes.
  if (!leading_slash) out.erase(0, std::min<std::size_t>(2, out.size()));
  return out;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // The opaque-path state is only reachable by parsing a whole URL; "x" before the value keeps
  // it opaque, and "x" after it keeps trailing spaces where no query or fragment follows.
  const bool ends_path = value.find_first_of("?#") != std::string_view::npos;
  std::string input = "dummy:x";
  input += value;
  if (!ends_path) input += 'x';
  auto url = Url::parse(input);
  if (!url) return std::unexpected(invalid("invalid pathname " + quoted(value)));
  std::string_view path = url->pathname();
  // Drops the "x" put before the value. For "foo ", the URL "dummy:xfoo x" gives the path "xfoo
  // x", and both trims leave "foo ".
  path.remove_prefix(1);
  if (!ends_path) path.remove_suffix(1);
  return std::string(path);
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  // The setter drops one leading "?"; give it one to drop.
  if (!url.set_search("?" + std::string(value))) {
    return std::unexpected(invalid("invalid search " + quoted(value)));
  }
  // query() leaves out the "?". A missing query reads as "".
  return std::string(url.query().value_or(""));
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  // As for search: one leading "#" is added for the setter to drop, and fragment() leaves it out.
  if (!url.set_hash("#" + std::string(value))) {
    return std::unexpected(invalid("invalid hash " + quoted(value)));
  }
  return std::string(url.fragment().value_or(""));
}

// --- components ----------------------------------------------------------------------------

struct Component {
  // pattern is the regenerated pattern string shown by the accessors. names lists group names in
  // capture order. literal is used only by the two fast shapes.
  std::string pattern;
  Regex regex;
  std::vector<std::string> names;
  bool has_regexp_groups = false;
  // The commonest shapes skip the regexp, with the same answers: fixed text, and fixed text
  // then "*" ("*", "/*", "/app/*"), where ".*" fails only on line terminators (canonical
  // components hold none, but this stays exact).
  enum class Shape : std::uint8_t { general, literal, literal_then_anything };
  Shape shape = Shape::general;
  std::string literal;

  // Capture 0 is always the whole value. The fast paths give the same captures the regexp would
  // give. For literal "/app/" and value "/app/x/y" the result is {"/app/x/y", "x/y"}, where "x/y"
  // is the wildcard's single group.
  std::optional<Regex::Captures> exec(std::string_view value) const {
    switch (shape) {
      case Shape::literal_then_anything: {
        if (!value.starts_with(literal)) return std::nullopt;
        const std::string_view rest = value.substr(literal.size());
        // These are the line terminators that "." refuses, so a match here agrees with the regexp
        // exactly.
        if (rest.find_first_of("\n\r") != std::string_view::npos ||
            rest.find("\u2028") != std::string_view::npos ||
            rest.find("\u2029") != std::string_view::npos) {
          return std::nullopt;
        }
        return Regex::Captures{value, rest};
      }
      case Shape::literal:
        if (value != literal) return std::nullopt;
        // All-literal components have no groups, so capture 0 alone is complete.
        return Regex::Captures{value};
      case Shape::general: break;
    }
    return regex.exec(value);
  }
};

const PatternOptions kDefaultOptions{};
// Hostname segments stop at "." and have no implicit prefix. Pathname segments stop at "/" and
// take "/" as their prefix.
const PatternOptions kHostnameOptions{".", "", false};
const PatternOptions kPathnameOptions{"/", "/", false};

// Tokenizes strictly, parses, then builds and compiles the regexp. The regexp is always compiled,
// even when a fast shape is chosen, because matches_special_scheme and others call regex directly.
// Every error is prefixed with the component name and its input.
Result<Component> compile_component(std::string_view name, std::string_view input, Encoder encode,
                                    const PatternOptions& options) {
  auto describe = [&](const Error& e) {
    return std::unexpected(
        invalid("invalid " + std::string(name) + " pattern " + quoted(input) + ": " + e.message));
  };
  auto tokens = Tokenizer(input, Policy::strict).run();
  if (!tokens) return describe(tokens.error());
  auto parts = PatternParser(std::move(*tokens), encode, options).run();
  if (!parts) return describe(parts.error());
  Component component;
  const std::string regexp = generate_regexp(*parts, options, component.names);
  auto regex = Regex::compile(regexp, options.ignore_case);
  if (!regex) return describe(regex.error());
  component.regex = std::move(*regex);
  component.pattern = generate_pattern_string(*parts, options);
  component.has_regexp_groups =
      std::ranges::any_of(*parts, [](const Part& p) { return p.type == PartType::regexp; });
  const auto plain_text = [](const Part& p) {
    return p.type == PartType::fixed_text && p.modifier == Modifier::none;
  };
  const auto wildcard_last = [&] {
    const Part& last = parts->back();
    return last.type == PartType::full_wildcard && last.modifier == Modifier::none &&
           last.suffix.empty() &&
           (parts->size() == 1 || (parts->size() == 2 && plain_text(parts->front())));
  };
  if (!parts->empty() && wildcard_last()) {
    std::string literal = parts->size() == 2 ? parts->front().value : "";
    literal += parts->back().prefix;
    // starts_with is case-sensitive, so with ignore_case only an empty literal, which matches
    // anything, may use the fast path.
    if (literal.empty() || !options.ignore_case) {
      component.shape = Component::Shape::literal_then_anything;
      component.literal = std::move(literal);
    }
  } else if (!options.ignore_case && std::ranges::all_of(*parts, plain_text)) {
    component.shape = Component::Shape::literal;
    for (const Part& p : *parts) component.literal += p.value;
  }
  return component;
}

// Tests the compiled protocol regexp against each special scheme name. A protocol pattern of "*"
// or "http{s}?" therefore counts as special.
bool matches_special_scheme(const Component& protocol) {
  return std::ranges::any_of(kSpecialSchemes,
                             [&](const auto& s) { return protocol.regex.test(s.first); });
}

// --- constructor strings -------------------------------------------------------------------

class ConstructorStringParser {
 public:
  // Only a view of the input is kept, and the tokens' offsets slice into it, so the string must
  // outlive run().
  explicit ConstructorStringParser(std::string_view input) : input_(input) {}

  // Runs a state machine over lenient tokens. component_start_ is the first token of the current
  // component, and component_string slices from it to the current token. increment_ is how far to
  // move after each step. change_state and rewind set it to 0 so the index they chose stands.
  Result<UrlPatternInit> run() {
    auto tokens = Tokenizer(input_, Policy::lenient).run();
    if (!tokens) return std::unexpected(tokens.error());
    tokens_ = std::move(*tokens);
    while (index_ < tokens_.size()) {
      increment_ = 1;
      // The input ended with no ":" seen. The whole string is read again from its start as a
      // pathname, or as a search or hash if it begins with "?" or "#". For example, "/foo?x" gives
      // pathname "/foo" and search "x".
      if (tokens_[index_].type == TokenType::end) {
        if (state_ == State::init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (state_ == State::authority) {
          rewind_and_set(State::hostname);
          index_ += increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      // Tokens inside braces never end a component. The closing token still reaches step, but as a
      // close token it matches no delimiter.
      if (tokens_[index_].type == TokenType::open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      if (auto r = step(); !r) return std::unexpected(r.error());
      index_ += increment_;
    }
    // A hostname with no port gets port "". Otherwise compile would default it to "*", and any
    // port would match.
    if (result_.hostname && !result_.port) result_.port = "";
    return std::move(result_);
  }

 private:
  enum class State : std::uint8_t {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done,
  };

  Result<void> step() {
    switch (state_) {
      case State::init:
        // The first ":" shows the input has a protocol. The index rewinds so the protocol
        // component starts at the first token.
        if (is_char(":")) rewind_and_set(State::protocol);
        break;
      case State::protocol:
        if (is_char(":")) {
          // The protocol text is compiled as a pattern, since whether it is special decides
          // authority handling and the default pathname.
          if (auto r = compute_protocol_special(); !r) return r;
          State next = State::pathname;
          std::size_t skip = 1;
          // "://" skips three tokens into the authority. A special protocol with no "//" still
          // reads an authority, while a non-special one goes straight to a path, as in "data:foo".
          if (is_char("/", 1) && is_char("/", 2)) {
            next = State::authority;
            skip = 3;
          } else if (protocol_special_) {
            next = State::authority;
          }
          change_state(next, skip);
        }
        break;
      case State::authority:
        // An "@" anywhere in the authority means user info comes first, so the authority is
        // scanned again from its start as a username.
        if (is_char("@")) {
          rewind_and_set(State::username);
        } else if (is_char("/") || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set(State::hostname);
        }
        break;
      case State::username:
        if (is_char(":")) {
          change_state(State::password, 1);
        } else if (is_char("@")) {
          change_state(State::hostname, 1);
        }
        break;
      case State::password:
        if (is_char("@")) change_state(State::hostname, 1);
        break;
      case State::hostname:
        // Brackets are counted so that the ":" in "[::1]:8080" is not taken as the port delimiter
        // until the closing bracket.
        if (is_char("[")) {
          ++ipv6_depth_;
        } else if (is_char("]")) {
          --ipv6_depth_;
        } else if (is_char(":") && ipv6_depth_ == 0) {
          change_state(State::port, 1);
        } else if (is_char("/")) {
          // Skip 0 keeps the "/" as the first character of the pathname.
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::port:
        if (is_char("/")) {
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::pathname:
        if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::search:
        if (is_hash_prefix()) change_state(State::hash, 1);
        break;
      case State::hash:
      case State::done: break;
    }
    return {};
  }

  // Any index past the end reads as the final token, which is the end token.
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  // A char (not a pattern syntax token) with this value, `ahead` tokens on.
  bool is_char(std::string_view value, std::size_t ahead = 0) const {
    const Token& t = safe_token(index_ + ahead);
    return t.value == value && (t.type == TokenType::ch || t.type == TokenType::escaped_char ||
                                t.type == TokenType::invalid_char);
  }
  bool is_hash_prefix() const { return is_char("#"); }
  bool is_search_prefix() const {
    // A "?" tokenized as a modifier after a plain char still counts as a search prefix. In
    // "/foo?bar" the search is "bar".
    if (is_char("?")) return true;
    if (tokens_[index_].value != "?") return false;
    // A "?" modifier after a name, regexp, group or wildcard is no search prefix.
    if (index_ == 0) return true;
    const TokenType previous = safe_token(index_ - 1).type;
    return previous != TokenType::name && previous != TokenType::regexp &&
           previous != TokenType::close && previous != TokenType::asterisk;
  }

  // init, authority and done return null, so leaving those states stores nothing.
  std::optional<std::string>* field(State s) {
    switch (s) {
      case State::protocol: return &result_.protocol;
      case State::username: return &result_.username;
      case State::password: return &result_.password;
      case State::hostname: return &result_.hostname;
      case State::port: return &result_.port;
      case State::pathname: return &result_.pathname;
      case State::search: return &result_.search;
      case State::hash: return &result_.hash;
      default: return nullptr;
    }
  }

  // Token offsets are byte offsets into input_, so the slice is exact.
  std::string component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[index_].index;
    return std::string(input_.substr(start, end - start));
  }

  void change_state(State next, std::size_t skip) {
    if (auto* f = field(state_)) *f = component_string();
    // Leaving init happens only for scheme-less input, and entering done skips nothing, so neither
    // fills in gaps.
    if (state_ != State::init && next != State::done) {
      const bool before_host = state_ == State::protocol || state_ == State::authority ||
                               state_ == State::username || state_ == State::password;
      const bool host_or_port = state_ == State::hostname || state_ == State::port;
      if (before_host && !result_.hostname &&
          (next == State::port || next == State::pathname || next == State::search ||
           next == State::hash)) {
        result_.hostname = "";
      }
      if ((before_host || host_or_port) && !result_.pathname &&
          (next == State::search || next == State::hash)) {
        result_.pathname = protocol_special_ ? "/" : "";
      }
      if ((before_host || host_or_port || state_ == State::pathname) && !result_.search &&
          next == State::hash) {
        result_.search = "";
      }
    }
    // The next component starts after the skipped delimiter tokens. increment_ is set to 0 so run
    // does not move past the first token of the new component.
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  // Goes back to the first token of the current component so it can be read again under a
  // different state.
  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_and_set(State s) {
    rewind();
    state_ = s;
  }

  // Compiling with the full pattern grammar lets patterns like "http{s}?" count as special.
  Result<void> compute_protocol_special() {
    auto protocol =
        compile_component("protocol", component_string(), canonicalize_protocol, kDefaultOptions);
    if (!protocol) return std::unexpected(protocol.error());
    protocol_special_ = matches_special_scheme(*protocol);
    return {};
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0, index_ = 0, increment_ = 1;
  int group_depth_ = 0, ipv6_depth_ = 0;
  bool protocol_special_ = false;
  State state_ = State::init;
};

// --- URLPatternInit processing -------------------------------------------------------------

enum class InitType : std::uint8_t { pattern, url };

// For patterns, "\/" and "{/" also count as absolute, since they start with an escaped or grouped
// slash. URL inputs accept only "/".
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// For URL inputs every field starts as "" and values are canonicalised. For patterns, unset fields
// stay empty and values stay raw, because canonicalisation happens later in each component's
// encoder. Base URL fields fill in only the components that come before the first one given.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
  const bool pattern = type == InitType::pattern;
  UrlPatternInit result;
  if (!pattern) {
    for (auto* f : {&result.protocol, &result.username, &result.password, &result.hostname,
                    &result.port, &result.pathname, &result.search, &result.hash}) {
      *f = "";
    }
  }
  // Base URL text is literal, so in patterns it is escaped to keep it from being read as syntax.
  // For example, a base path "/a+b" becomes "/a\+b".
  auto from_base = [&](std::string_view value) {
    return pattern ? escape_pattern(value) : std::string(value);
  };
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) {
      return std::unexpected(
          invalid("invalid base URL " + quoted(*init.base_url) + ": " + parsed.error().message));
    }
    base = std::move(*parsed);
    const bool p = init.protocol.has_value(), h = init.hostname.has_value(),
               o = init.port.has_value(), a = init.pathname.has_value(),
               s = init.search.has_value();
    if (!p) result.protocol = from_base(base->scheme());
    if (!pattern && !p && !h && !o && !init.username) result.username = from_base(base->username());
    if (!pattern && !p && !h && !o && !init.username && !init.password) {
      result.password = from_base(base->password());
    }
    if (!p && !h) result.hostname = from_base(base->hostname());
    if (!p && !h && !o) result.port = base->port();
    if (!p && !h && !o && !a) result.pathname = from_base(base->pathname());
    if (!p && !h && !o && !a && !s) result.search = from_base(base->query().value_or(""));
    if (!p && !h && !o && !a && !s && !init.hash) {
      result.hash = from_base(base->fragment().value_or(""));
    }
  }

  auto set = [](std::optional<std::string>& out, Result<std::string> value) -> Result<void> {
    if (!value) return std::unexpected(value.error());
    out = std::move(*value);
    return {};
  };
  // Removes at most one delimiter. "https:" becomes "https", and "?q" becomes "q".
  auto strip = [](std::string_view v, char c, bool leading) {
    if (leading && v.starts_with(c)) v.remove_prefix(1);
    if (!leading && v.ends_with(c)) v.remove_suffix(1);
    return v;
  };
  auto canon = [&](std::string_view v, auto canonicalize) -> Result<std::string> {
    if (pattern) return std::string(v);
    return canonicalize(v);
  };
  Result<void> r;
  if (init.protocol) {
    r = set(result.protocol, canon(strip(*init.protocol, ':', false), canonicalize_protocol));
    if (!r) return std::unexpected(r.error());
  }
  if (init.username) {
    if (r = set(result.username, canon(*init.username, canonicalize_username)); !r) {
      return std::unexpected(r.error());
    }
  }
  if (init.password) {
    if (r = set(result.password, canon(*init.password, canonicalize_password)); !r) {
      return std::unexpected(r.error());
    }
  }
  // The processed protocol guides hostname and port canonicalisation. In pattern mode canon never
  // calls those lambdas.
  const std::string protocol = result.protocol.value_or("");
  if (init.hostname) {
    r = set(result.hostname, canon(*init.hostname, [&](std::string_view v) {
              return canonicalize_hostname_for(v, protocol);
            }));
    if (!r) return std::unexpected(r.error());
  }
  if (init.port) {
    r = set(result.port, canon(*init.port, [&](std::string_view v) {
              return canonicalize_port_for(v, protocol);
            }));
    if (!r) return std::unexpected(r.error());
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname resolves against the base path's directory. Base "/a/b" with "c" gives
    // "/a/c". A base path with no "/" leaves the pathname as it is.
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = from_base(base->pathname());
      if (auto slash = base_path.rfind('/'); slash != std::string::npos) {
        pathname = base_path.substr(0, slash + 1) + pathname;
      }
    }
    r = set(result.pathname, canon(pathname, [&](std::string_view v) {
              // An empty or special protocol uses hierarchical path rules, and any other protocol
              // uses opaque path rules.
              return protocol.empty() || is_special_scheme(protocol)
                         ? canonicalize_pathname(v)
                         : canonicalize_opaque_pathname(v);
            }));
    if (!r) return std::unexpected(r.error());
  }
  if (init.search) {
    r = set(result.search, canon(strip(*init.search, '?', true), canonicalize_search));
    if (!r) return std::unexpected(r.error());
  }
  if (init.hash) {
    r = set(result.hash, canon(strip(*init.hash, '#', true), canonicalize_hash));
    if (!r) return std::unexpected(r.error());
  }
  return result;
}

// Also spots a "[" that is escaped, or grouped inside braces, at the start of the pattern.
bool is_ipv6_pattern(std::string_view hostname) {
  if (hostname.size() < 2) return false;
  return hostname[0] == '[' || ((hostname[0] == '{' || hostname[0] == '\\') && hostname[1] == '[');
}

// This order is shared by Input, Compiled::components, the inputs array in compile, and the exec
// outputs.
constexpr std::string_view kComponentNames[] = {"protocol", "username", "password", "hostname",
                                                "port",     "pathname", "search",   "hash"};

// The components of a URL to match, canonical already, in the order of kComponentNames.
using Input = std::array<std::string_view, 8>;

// `port` keeps the port text alive.
Input input_from(const Url& url, std::string& port) {
  // The other views point into url, so url must also outlive the returned Input.
  port = url.port();
  return {url.scheme(), url.username(), url.password(),           url.hostname(),
          port,         url.pathname(), url.query().value_or(""), url.fragment().value_or("")};
}

}  // namespace

// --- UrlPattern ------------------------------------------------------------------------------

struct UrlPattern::Compiled {
  // protocol, username, password, hostname, port, pathname, search, hash
  std::array<Component, 8> components;

  // All eight components must match. The loop stops at the first one that fails.
  bool test(const Input& in) const {
    for (std::size_t i = 0; i < components.size(); ++i) {
      if (!components[i].exec(in[i])) return false;
    }
    return true;
  }

  // Capture g + 1 belongs to names[g]. A capture that is unset, or beyond those returned, gives
  // nullopt. For example, "/books/:id?" matched against "/books" leaves id as nullopt.
  std::optional<UrlPatternResult> exec(const Input& in) const {
    UrlPatternResult result;
    UrlPatternComponentResult* outs[] = {&result.protocol, &result.username, &result.password,
                                         &result.hostname, &result.port,     &result.pathname,
                                         &result.search,   &result.hash};
    for (std::size_t i = 0; i < components.size(); ++i) {
      const Component& component = components[i];
      auto captures = component.exec(in[i]);
      if (!captures) return std::nullopt;
      UrlPatternComponentResult& out = *outs[i];
      out.input = in[i];
      for (std::size_t g = 0; g < component.names.size(); ++g) {
        const auto& capture = g + 1 < captures->size() ? (*captures)[g + 1] : std::nullopt;
        out.groups.emplace_back(component.names[g],
                                capture ? std::optional<std::string>(*capture) : std::nullopt);
      }
    }
    return result;
  }
};

// The pattern must be valid UTF-8 and must either name a protocol or come with a base, so "/foo"
// alone fails. Errors from the nested compile are prefixed with the pattern text.
Result<UrlPattern> UrlPattern::compile(std::string_view pattern,
                                       std::optional<std::string_view> base,
                                       UrlPatternOptions options) {
  auto describe = [&](const Error& e) {
    return std::unexpected(invalid("URL pattern " + quoted(pattern) + ": " + e.message));
  };
  if (!is_valid_utf8(pattern)) return describe(invalid("not UTF-8 text"));
  auto init = ConstructorStringParser(pattern).run();
  if (!init) return describe(init.error());
  if (!base && !init->protocol) {
    return describe(invalid("a relative pattern needs a base URL"));
  }
  // Stored as base_url so that process_init inherits the missing leading components from it.
  if (base) init->base_url = std::string(*base);
  auto compiled = compile(*init, options);
  if (!compiled) return describe(compiled.error());
  return compiled;
}

// Checks every string for UTF-8, processes the init, defaults unset components to "*", and
// compiles the eight components in order. The pathname's options depend on the protocol component
// already being compiled.
Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, UrlPatternOptions options) {
  for (const auto* f : {&init.protocol, &init.username, &init.password, &init.hostname, &init.port,
                        &init.pathname, &init.search, &init.hash, &init.base_url}) {
    if (*f && !is_valid_utf8(**f)) return std::unexpected(invalid("pattern is not UTF-8 text"));
  }
  auto processed = process_init(init, InitType::pattern);
  if (!processed) return std::unexpected(processed.error());
  UrlPatternInit& p = *processed;
  for (auto* f : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                  &p.search, &p.hash}) {
    if (!*f) *f = "*";
  }
  // Only a protocol that is exactly a special scheme name drops its default port. "https" with
  // "443" becomes "", which matches URLs with the port left out.
  if (is_special_scheme(*p.protocol) && *p.port == default_port(*p.protocol)) *p.port = "";

  auto compiled = std::make_shared<Compiled>();
  auto& c = compiled->components;
  const std::string* inputs[] = {&*p.protocol, &*p.username, &*p.password, &*p.hostname,
                                 &*p.port,     &*p.pathname, &*p.search,   &*p.hash};
  // c[i] is written only on success. Each step after it runs only while r holds, so the first
  // error ends compilation.
  auto compile_one = [&](std::size_t i, Encoder encode, const PatternOptions& component_options) {
    auto component = compile_component(kComponentNames[i], *inputs[i], encode, component_options);
    if (component) c[i] = std::move(*component);
    return component.has_value() ? Result<void>() : std::unexpected(component.error());
  };
  PatternOptions options_with_case = kDefaultOptions;
  options_with_case.ignore_case = options.ignore_case;
  // ignore_case applies only to pathname, search and hash. Protocol, username, password and port
  // use the default options, and the hostname options have it off.
  Result<void> r = compile_one(0, canonicalize_protocol, kDefaultOptions);
  if (r) r = compile_one(1, canonicalize_username, kDefaultOptions);
  if (r) r = compile_one(2, canonicalize_password, kDefaultOptions);
  if (r) {
    r = compile_one(
        3, is_ipv6_pattern(*p.hostname) ? canonicalize_ipv6_hostname : canonicalize_hostname,
        kHostnameOptions);
  }
  if (r) r = compile_one(4, canonicalize_port, kDefaultOptions);
  if (r) {
    // Special protocols split paths into "/"-delimited segments with a "/" prefix. Other paths are
    // one opaque string with no delimiter.
    if (matches_special_scheme(c[0])) {
      PatternOptions pathname_options = kPathnameOptions;
      pathname_options.ignore_case = options.ignore_case;
      r = compile_one(5, canonicalize_pathname, pathname_options);
    } else {
      r = compile_one(5, canonicalize_opaque_pathname, options_with_case);
    }
  }
  if (r) r = compile_one(6, canonicalize_search, options_with_case);
  if (r) r = compile_one(7, canonicalize_hash, options_with_case);
  if (!r) return std::unexpected(r.error());
  return UrlPattern(std::move(compiled));
}

// An unparsable base or URL returns nullopt, just as a failed match does.
std::optional<UrlPatternResult> UrlPattern::exec(std::string_view url,
                                                 std::optional<std::string_view> base) const {
  std::optional<Url> base_url;
  if (base) {
    auto parsed = Url::parse(*base);
    if (!parsed) return std::nullopt;
    base_url = std::move(*parsed);
  }
  auto parsed = Url::parse(url, base_url ? &*base_url : nullptr);
  if (!parsed) return std::nullopt;
  return exec(*parsed);
}

// port holds the port text that input_from's view points into, and it lives for the length of the
// call.
std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const {
  std::string port;
  return compiled_->exec(input_from(url, port));
}

// Processing as a URL sets all eight fields, so each dereference below has a value. A
// canonicalisation failure reads as no match.
std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  auto processed = process_init(input, InitType::url);
  if (!processed) return std::nullopt;
  const UrlPatternInit& p = *processed;
  return compiled_->exec({*p.protocol, *p.username, *p.password, *p.hostname, *p.port, *p.pathname,
                          *p.search, *p.hash});
}

// Same parsing as exec, but only tests for a match, without building group results.
bool UrlPattern::matches(std::string_view url, std::optional<std::string_view> base) const {
  std::optional<Url> base_url;
  if (base) {
    auto parsed = Url::parse(*base);
    if (!parsed) return false;
    base_url = std::move(*parsed);
  }
  auto parsed = Url::parse(url, base_url ? &*base_url : nullptr);
  return parsed && matches(*parsed);
}

bool UrlPattern::matches(const Url& url) const {
  std::string port;
  return compiled_->test(input_from(url, port));
}

bool UrlPattern::matches(const UrlPatternInit& input) const {
  auto processed = process_init(input, InitType::url);
  if (!processed) return false;
  const UrlPatternInit& p = *processed;
  return compiled_->test({*p.protocol, *p.username, *p.password, *p.hostname, *p.port, *p.pathname,
                          *p.search, *p.hash});
}

// These return the regenerated pattern strings, not the text that was passed in.
const std::string& UrlPattern::protocol() const { return compiled_->components[0].pattern; }
const std::string& UrlPattern::username() const { return compiled_->components[1].pattern; }
const std::string& UrlPattern::password() const { return compiled_->components[2].pattern; }
const std::string& UrlPattern::hostname() const { return compiled_->components[3].pattern; }
const std::string& UrlPattern::port() const { return compiled_->components[4].pattern; }
const std::string& UrlPattern::pathname() const { return compiled_->components[5].pattern; }
const std::string& UrlPattern::search() const { return compiled_->components[6].pattern; }
const std::string& UrlPattern::hash() const { return compiled_->components[7].pattern; }

// Groups written as "(.*)" or as the segment wildcard's own regexp count as wildcards, not as
// regexp groups.
bool UrlPattern::has_regexp_groups() const {
  return std::ranges::any_of(compiled_->components,
                             [](const Component& c) { return c.has_regexp_groups; });
}

Result<std::string> origin_pattern_for(const Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme != "http" && scheme != "https") {
    return std::unexpected(
        invalid("an origin pattern needs an http or https URL, not " + quoted(url.href())));
  }
  std::string out(scheme);
  out += "://";
  out += escape_pattern(url.hostname());
  if (const std::string port = url.port(); !port.empty()) out += ":" + port;
  out += "/*";
  return out;
}

}  // namespace platform
