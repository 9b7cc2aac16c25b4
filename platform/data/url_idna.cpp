// Domain to ASCII for the URL parser: UTS #46 non-transitional processing with CheckHyphens off,
// CheckBidi/CheckJoiners on, UseSTD3ASCIIRules/VerifyDnsLength only when strict.
//
// libidn2 does the mapping, normalisation and the bidi/joiner rules, but it also applies the
// IDNA2008 hyphen and length rules that the URL Standard turns off, and it validates "xn--"
// labels in a way browsers do not. So ASCII domains never reach it, labels go to it one at a
// time, and labels it refuses only for hyphens or length are processed in pieces and
// Punycode-encoded here.

#include <idn2.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/url.hpp"
#include "platform/utf8.hpp"

namespace platform {
namespace {

// --- Punycode (RFC 3492) ---

constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700,
                        kInitialBias = 72, kInitialN = 128;
constexpr std::uint32_t kMaxInt = 0xFFFFFFFFu;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return kTmin;
  if (k >= bias + kTmax) return kTmax;
  return k - bias;
}

char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::uint32_t decode_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0') + 26;
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  return kBase;
}

bool punycode_encode(const std::vector<char32_t>& input, std::string& out) {
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  std::uint32_t basic = 0;
  for (char32_t c : input) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++basic;
    }
  }
  std::uint32_t handled = basic;
  if (basic > 0) out += '-';
  const auto length = static_cast<std::uint32_t>(input.size());
  while (handled < length) {
    std::uint32_t m = kMaxInt;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    if ((m - n) > (kMaxInt - delta) / (handled + 1)) return false;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n && ++delta == 0) return false;
      if (c == n) {
        std::uint32_t q = delta;
        for (std::uint32_t k = kBase;; k += kBase) {
          const std::uint32_t t = threshold(k, bias);
          if (q < t) break;
          out += encode_digit(t + (q - t) % (kBase - t));
          q = (q - t) / (kBase - t);
        }
        out += encode_digit(q);
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return true;
}

bool punycode_decode(std::string_view input, std::vector<char32_t>& out) {
  std::size_t basic_end = input.rfind('-');
  std::size_t in = 0;
  if (basic_end != std::string_view::npos) {
    for (std::size_t j = 0; j < basic_end; ++j) {
      if (static_cast<unsigned char>(input[j]) >= 0x80) return false;
      out.push_back(static_cast<unsigned char>(input[j]));
    }
    in = basic_end + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return false;
      const std::uint32_t digit = decode_digit(input[in++]);
      if (digit >= kBase) return false;
      if (digit > (kMaxInt - i) / w) return false;
      i += digit * w;
      const std::uint32_t t = threshold(k, bias);
      if (digit < t) break;
      if (w > kMaxInt / (kBase - t)) return false;
      w *= kBase - t;
    }
    const auto count = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - old_i, count, old_i == 0);
    if (i / count > kMaxInt - n) return false;
    n += i / count;
    i %= count;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    ++i;
  }
  return true;
}

// --- UTF-8 ---

// Decodes strictly: overlong forms, surrogates and truncated sequences fail (the URL Standard
// would turn them into U+FFFD, which UTS #46 rejects anyway).
bool utf8_decode(std::string_view s, std::vector<char32_t>& out) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = utf8::decode(s, i);
    if (!c) return false;
    out.push_back(*c);
  }
  return true;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// Code points whose UTS #46 (15.1) status differs from the tables libidn2 2.3.3 carries:
// U+1E9E, U+04C0, U+2183 and U+2F868 are now mapped rather than to "ss" or disallowed, and U+180E
// and U+206A..U+206F are now ignored.
std::string premap(std::string_view label) {
  static constexpr std::pair<std::string_view, std::string_view> kChanges[] = {
      {"\xE1\xBA\x9E", "\xC3\x9F"},          // U+1E9E -> U+00DF
      {"\xD3\x80", "\xD3\x8F"},              // U+04C0 -> U+04CF
      {"\xE2\x86\x83", "\xE2\x86\x84"},      // U+2183 -> U+2184
      {"\xF0\xAF\xA1\xA8", "\xE3\x9B\xBC"},  // U+2F868 -> U+36FC
      {"\xE1\xA0\x8E", ""},                  // U+180E
      {"\xE2\x81\xAA", ""},
      {"\xE2\x81\xAB", ""},
      {"\xE2\x81\xAC", ""},
      {"\xE2\x81\xAD", ""},
      {"\xE2\x81\xAE", ""},
      {"\xE2\x81\xAF", ""},  // U+206A..U+206F
  };
  std::string out;
  out.reserve(label.size());
  for (std::size_t i = 0; i < label.size();) {
    bool changed = false;
    for (const auto& [from, to] : kChanges) {
      if (label.substr(i).starts_with(from)) {
        out += to;
        i += from.size();
        changed = true;
        break;
      }
    }
    if (!changed) out += label[i++];
  }
  return out;
}

struct Mapped {
  int code = IDN2_OK;
  std::string text;  // the ASCII label libidn2 gave, or its error text
};

Mapped idn2_label(const std::string& label, int flags) {
  char* out = nullptr;
  Mapped result;
  result.code = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(label.c_str()),
                               reinterpret_cast<std::uint8_t**>(&out), flags);
  if (result.code != IDN2_OK) {
    result.text = idn2_strerror(result.code);
    return result;
  }
  result.text = out;
  idn2_free(out);
  for (char& c : result.text) c = ascii_lower(c);
  return result;
}

// Appends the Unicode form of an ASCII label (decoding "xn--") to `out`.
bool append_unicode(std::string_view ascii, std::vector<char32_t>& out) {
  if (starts_with_xn(ascii)) return punycode_decode(ascii.substr(4), out);
  for (char c : ascii) out.push_back(static_cast<unsigned char>(ascii_lower(c)));
  return true;
}

bool is_deviation(std::string_view rest, std::size_t* length) {
  for (std::string_view d : {"\xC3\x9F", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D"}) {
    if (rest.starts_with(d)) {
      *length = d.size();
      return true;
    }
  }
  return false;
}

// Maps a run of a label to code points. libidn2 in non-transitional mode also refuses what
// IDNA2008 disallows (symbols such as U+2665) though UTS #46 allows it; its transitional mode
// checks UTS #46 validity only, and differs from non-transitional processing only for the
// deviation characters, which are therefore kept as they are between transitional runs.
// Joiners cannot take that path: their context rules need the non-transitional checks; nor
// can domains with right-to-left text, as transitional mode skips the bidi rule.
constexpr int kRightToLeftDomain = 1 << 24;  // beside libidn2's flags, which stay below it

Mapped map_run(const std::string& run, int flags, std::vector<char32_t>& out) {
  const int idn2_flags = flags & ~kRightToLeftDomain;
  Mapped mapped = idn2_label(run, idn2_flags | IDN2_NONTRANSITIONAL);
  if (mapped.code == IDN2_DISALLOWED && !(flags & kRightToLeftDomain)) {
    std::vector<char32_t> cps;
    std::size_t start = 0, i = 0, length = 0;
    auto flush = [&](std::size_t end) {
      if (end == start) return Mapped{};
      Mapped part = idn2_label(run.substr(start, end - start), idn2_flags | IDN2_TRANSITIONAL);
      if (part.code == IDN2_OK && !append_unicode(part.text, cps))
        part.code = IDN2_PUNYCODE_BAD_INPUT;
      return part;
    };
    for (; i < run.size(); ++i) {
      if (!is_deviation(std::string_view(run).substr(i), &length)) continue;
      if (length == 3) return mapped;  // a joiner
      Mapped part = flush(i);
      if (part.code != IDN2_OK) return mapped;
      cps.push_back(run[i] == '\xC3' ? U'\u00DF' : U'\u03C2');
      i += length - 1;
      start = i + 1;
    }
    Mapped part = flush(run.size());
    if (part.code != IDN2_OK) return part.code == IDN2_DISALLOWED ? mapped : part;
    out.insert(out.end(), cps.begin(), cps.end());
    return Mapped{};
  }
  if (mapped.code == IDN2_OK && !append_unicode(mapped.text, out)) {
    return Mapped{IDN2_PUNYCODE_BAD_INPUT, "invalid Punycode"};
  }
  return mapped;
}

// Code points of bidi class R, AL or AN (the blocks of the right-to-left scripts).
bool is_right_to_left(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

bool is_length_or_hyphen_error(int code) {
  return code == IDN2_2HYPHEN || code == IDN2_HYPHEN_STARTEND || code == IDN2_TOO_BIG_LABEL ||
         code == IDN2_TOO_BIG_DOMAIN || code == IDN2_PUNYCODE_BIG_OUTPUT;
}

// A non-ASCII label to ASCII. When libidn2 refuses the label only for its hyphen or length
// rules, which the URL Standard turns off, each hyphen and each other ASCII character stands
// alone and the non-ASCII runs between them are mapped on their own (so mapping,
// normalisation and the context rules still apply within them).
Result<std::string> unicode_label(const std::string& label, int flags) {
  std::vector<char32_t> cps;
  Mapped whole = map_run(label, flags, cps);
  if (is_length_or_hyphen_error(whole.code)) {
    cps.clear();
    for (std::size_t i = 0; i < label.size();) {
      std::size_t end = i + 1;
      if (label[i] != '-') {
        while (end < label.size() && static_cast<unsigned char>(label[end]) >= 0x80) ++end;
      }
      const std::string piece = label.substr(i, end - i);
      if (is_ascii(piece)) {
        for (char c : piece) cps.push_back(static_cast<unsigned char>(ascii_lower(c)));
      } else {
        Mapped part = map_run(piece, flags, cps);
        if (part.code != IDN2_OK) return fail(ErrorKind::invalid_input, part.text);
      }
      i = end;
    }
  } else if (whole.code != IDN2_OK) {
    return fail(ErrorKind::invalid_input, whole.text);
  }
  bool ascii_only = true;
  for (char32_t c : cps) ascii_only = ascii_only && c < 0x80;
  std::string out;
  if (ascii_only) {
    for (char32_t c : cps) out += static_cast<char>(c);
    return out;
  }
  out = "xn--";
  if (!punycode_encode(cps, out)) return fail(ErrorKind::invalid_input, "label too long");
  return out;
}

// An ASCII label of a domain that also has non-ASCII labels. Browsers keep the "xn--" labels
// of all-ASCII domains as they are; here such a label must decode to a valid label that maps
// to itself.
Result<std::string> ascii_label(std::string_view label, int flags) {
  std::string out(label);
  for (char& c : out) c = ascii_lower(c);
  if (starts_with_xn(out)) {
    std::vector<char32_t> decoded;
    std::string unicode;
    bool valid = punycode_decode(std::string_view(out).substr(4), decoded);
    for (char32_t c : decoded) utf8::append(unicode, c);
    valid = valid && !is_ascii(unicode);
    if (valid) {
      auto again = unicode_label(unicode, flags);
      valid = again && *again == out;
    }
    if (!valid) return fail(ErrorKind::invalid_input, "invalid Punycode label \"" + out + "\"");
  }
  return out;
}

// The URL Standard's forbidden domain code points: the forbidden host code points, C0 controls,
// "%" and DEL.
bool is_forbidden_domain_code_point(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|': return true;
    default: return false;
  }
}

bool strict_label_ok(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  for (char c : label) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  // libidn2 takes NUL-terminated strings; a NUL is forbidden in any case.
  if (domain.find('\0') != std::string_view::npos) {
    return fail(ErrorKind::invalid_input, "invalid domain: forbidden domain code point U+0000");
  }
  std::string result;
  if (is_ascii(domain)) {
    // UTS #46 leaves ASCII labels as they are but for case, as browsers do.
    result.assign(domain);
    for (char& c : result) c = ascii_lower(c);
  } else {
    std::vector<char32_t> scratch;
    if (!utf8_decode(domain, scratch)) {
      return fail(ErrorKind::invalid_input, "invalid domain: not valid UTF-8");
    }
    int flags = be_strict ? IDN2_USE_STD3_ASCII_RULES : 0;
    for (char32_t c : scratch) {
      if (is_right_to_left(c)) flags |= kRightToLeftDomain;
    }
    result.reserve(domain.size() + 8);
    std::size_t start = 0;
    while (true) {
      // Labels end at "." and at the three full stops UTS #46 maps to it.
      std::size_t end = start, next = domain.size();
      for (; end < domain.size(); ++end) {
        const std::string_view rest = domain.substr(end);
        if (rest[0] == '.') {
          next = end + 1;
          break;
        }
        if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") ||
            rest.starts_with("\xEF\xBD\xA1")) {
          next = end + 3;
          break;
        }
      }
      const std::string_view label = domain.substr(start, end - start);
      auto converted =
          is_ascii(label) ? ascii_label(label, flags) : unicode_label(premap(label), flags);
      if (!converted) {
        return fail(ErrorKind::invalid_input, "invalid domain: " + converted.error().message);
      }
      result += *converted;
      if (end == domain.size()) break;
      result += '.';
      start = next;
    }
  }
  if (result.empty()) return fail(ErrorKind::invalid_input, "invalid domain: empty host");
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) {
      return fail(ErrorKind::invalid_input,
                  "invalid domain: forbidden domain code point in \"" + result + "\"");
    }
  }
  if (be_strict) {
    std::string_view rest = result;
    if (rest.size() > 254 || (rest.size() == 254 && rest.back() != '.')) {
      return fail(ErrorKind::invalid_input, "invalid domain: longer than 253 characters");
    }
    if (rest.ends_with('.')) rest.remove_suffix(1);
    while (true) {
      const std::size_t dot = rest.find('.');
      if (!strict_label_ok(rest.substr(0, dot))) {
        return fail(ErrorKind::invalid_input,
                    "invalid domain: label \"" + std::string(rest.substr(0, dot)) + "\"");
      }
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
  }
  return result;
}

}  // namespace platform
