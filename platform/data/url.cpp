// The URL Standard's basic URL parser and serializer.
//
// A parsed URL is kept as its serialization plus component offsets, so reading href or a
// component costs nothing. Parsing fills a plain record first; the path is held already
// serialized ("/a/b"), so popping a segment is a cut at the last "/" and the whole parse stays
// linear in the input.

#include "platform/url.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {
namespace {

// The six special schemes get their own values, and every other scheme maps to other.
enum class Scheme : std::uint8_t { other, http, https, ws, wss, ftp, file };

// Switches on length first, so each input is compared with at most two names. The comparison is
// case-sensitive, and the parser lower-cases the scheme before calling this.
Scheme classify(std::string_view s) {
  switch (s.size()) {
    case 2:
      if (s == "ws") return Scheme::ws;
      break;
    case 3:
      if (s == "wss") return Scheme::wss;
      if (s == "ftp") return Scheme::ftp;
      break;
    case 4:
      if (s == "http") return Scheme::http;
      if (s == "file") return Scheme::file;
      break;
    case 5:
      if (s == "https") return Scheme::https;
      break;
    default: break;
  }
  return Scheme::other;
}

bool is_special(Scheme s) { return s != Scheme::other; }

// file and other have no default port. A port equal to the default is dropped both when the port
// is parsed and when the scheme changes.
std::optional<std::uint16_t> default_port(Scheme s) {
  switch (s) {
    case Scheme::http:
    case Scheme::ws: return 80;
    case Scheme::https:
    case Scheme::wss: return 443;
    case Scheme::ftp: return 21;
    default: return std::nullopt;
  }
}

// The URL record while parsing. `path` is the serialized path list: "" is the empty list, "/" a
// list of one empty segment; with `opaque_path` it is the opaque path itself.
struct Record {
  std::string scheme;
  Scheme kind = Scheme::other;
  std::string username, password;
  // nullopt means the URL has no authority at all. An empty string is an empty host, as in file
  // URLs, and build still writes "//" for it.
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query, fragment;

  // Decides whether build writes an '@', and is one of the checks that stops a scheme change to
  // file.
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

// A base URL seen through its serialization, so joining copies only what it uses.
struct BaseView {
  // The views point into the base Url's href_, so that Url must stay alive and unchanged for the
  // whole parse.
  std::string_view scheme;
  Scheme kind = Scheme::other;
  std::string_view username, password;
  std::optional<std::string_view> host;
  std::optional<std::uint16_t> port;
  std::string_view path;
  bool opaque_path = false;
  std::optional<std::string_view> query;
};

std::optional<std::string> to_owned(std::optional<std::string_view> v) {
  if (!v) return std::nullopt;
  return std::string(*v);
}

// --- Code point classes and percent-encode sets ---

constexpr bool is_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(int c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
constexpr char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c); }
// Expects is_hex(c) to be true. For example, 'A' | 0x20 gives 'a', which maps to 10.
int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

using ByteSet = std::array<bool, 256>;

// Every set holds the C0 controls and everything above "~".
constexpr ByteSet make_set(std::string_view extra) {
  ByteSet set{};
  // Bytes 0x7F to 0xFF count as above "~" here, so non-ASCII UTF-8 bytes are always escaped byte
  // by byte.
  for (int c = 0; c < 256; ++c) set[c] = c < 0x20 || c > 0x7E;
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

constexpr ByteSet kC0ControlSet = make_set("");
constexpr ByteSet kFragmentSet = make_set(" \"<>`");
constexpr ByteSet kQuerySet = make_set(" \"#<>");
constexpr ByteSet kSpecialQuerySet = make_set(" \"#<>'");
// The path set is the query set plus "?^`{}". The userinfo set further adds the delimiters that
// would end or split the authority.
constexpr ByteSet kPathSet = make_set(" \"#<>?^`{}");
constexpr ByteSet kUserinfoSet = make_set(" \"#<>?^`{}/:;=@[\\]|");
// The explicit length of 17 keeps the leading NUL. A string_view built from the literal alone
// would stop at that NUL and be empty.
constexpr ByteSet kForbiddenHost = [] {
  ByteSet set{};
  for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17))
    set[static_cast<unsigned char>(c)] = true;
  return set;
}();

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes a byte as '%' and two upper-case hex digits when it is in the set, so a space becomes
// "%20".
inline void append_encoded(std::string& out, unsigned char c, const ByteSet& set) {
  if (set[c]) {
    const char escaped[3] = {'%', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
    out.append(escaped, 3);
  } else {
    out += static_cast<char>(c);
  }
}

// Appends `in`, copying the runs that need no escaping in one go.
void append_encoded(std::string& out, std::string_view in, const ByteSet& set) {
  // With kPathSet, "a b" is appended as "a", then "%20", then "b".
  std::size_t run = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (set[c]) {
      out.append(in.data() + run, i - run);
      append_encoded(out, c, set);
      run = i + 1;
    }
  }
  out.append(in.data() + run, in.size() - run);
}

// A '%' without two hex digits after it is copied as it is.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// A readable rendering of (the start of) an input for error messages.
std::string quote(std::string_view in) {
  // Long inputs are cut to 200 bytes and marked with "...". Control bytes are shown as \xHH, so
  // the message stays on one line.
  constexpr std::size_t kMax = 200;
  std::string out = "\"";
  for (std::size_t i = 0; i < in.size() && i < kMax; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      out += '\\';
      if (c == '"' || c == '\\') {
        out += static_cast<char>(c);
      } else {
        out += 'x';
        out += kHexDigits[c >> 4];
        out += kHexDigits[c & 0xF];
      }
    } else {
      out += static_cast<char>(c);
    }
  }
  if (in.size() > kMax) out += "...";
  return out + "\"";
}

std::unexpected<Error> invalid(std::string message) {
  return fail(ErrorKind::invalid_input, std::move(message));
}

// --- Hosts ---

// The IPv4 number parser: decimal, "0x" hex or leading-zero octal; saturates well above 2^32.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  // A leading "0x" means hex and a leading "0" means octal, though a lone "0" stays decimal. "08"
  // fails because 8 is not an octal digit, while "0x" alone is 0.
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char ch : in) {
    int digit;
    if (radix == 16 && is_hex(ch)) {
      digit = hex_value(ch);
    } else if (is_digit(ch) && ch - '0' < radix) {
      digit = ch - '0';
    } else {
      return std::nullopt;
    }
    // Capping at 2^40 keeps the next multiply and add from overflowing 64 bits while still telling
    // a value above 2^32 from a valid one.
    value =
        std::min<std::uint64_t>(value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit),
                                std::uint64_t{1} << 40);
  }
  return value;
}

// Only the last label matters, after one trailing dot is dropped. A label of decimal digits counts
// at once, and otherwise it counts if it parses as an IPv4 number, as "0x1f" in "example.0x1f"
// does.
bool ends_in_a_number(std::string_view domain) {
  if (domain.ends_with('.')) {
    // A lone "." has no label before its dot, so it does not end in a number.
    if (domain.size() == 1) return false;
    domain.remove_suffix(1);
  }
  const std::size_t dot = domain.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); })) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view in) {
  std::string_view rest = in;
  if (rest.ends_with('.') && rest.size() > 1) rest.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  while (true) {
    const std::size_t dot = rest.find('.');
    // The check runs before the next part is read, so a fifth part fails here. An empty part, as
    // in "1..2", fails as non-numeric.
    if (count == 4) return invalid("invalid IPv4 address: too many parts in " + quote(in));
    const auto number = parse_ipv4_number(rest.substr(0, dot));
    if (!number) return invalid("invalid IPv4 address: non-numeric part in " + quote(in));
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return invalid("invalid IPv4 address: part out of range in " + quote(in));
  }
  std::uint64_t address = numbers[count - 1];
  if (address >= (std::uint64_t{1} << (8 * (5 - count)))) {
    return invalid("invalid IPv4 address: out of range in " + quote(in));
  }
  for (std::size_t i = 0; i + 1 < count; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// Parses the text between the brackets into eight 16-bit pieces. compress records the piece index
// where "::" stood, and the pieces after it are moved to the end afterwards.
Result<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0, p = 0;
  std::optional<std::size_t> compress;
  auto error = [&](const char* why) {
    return invalid(std::string("invalid IPv6 address: ") + why + " in " + quote(in));
  };
  // Returns -1 past the end, so the end of input never looks like a digit or separator.
  auto at = [&](std::size_t i) -> int {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : -1;
  };
  if (at(0) == ':') {
    if (at(1) != ':') return error("starts with a single \":\"");
    p = 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return error("too many pieces");
    // A ':' seen at the start of a piece is the second colon of "::", because the colon after each
    // piece is consumed with that piece.
    if (at(p) == ':') {
      if (compress) return error("more than one \"::\"");
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return error("IPv4 part without a number");
      // The hex digits just read were really the first decimal number, so the read goes back over
      // them. At most six pieces may come before, leaving two for the four numbers.
      p -= length;
      if (piece > 6) return error("too many pieces before the IPv4 part");
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return error("invalid IPv4 part");
          }
        }
        if (!is_digit(at(p))) return error("invalid IPv4 part");
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return error("leading zero in the IPv4 part");
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return error("IPv4 part out of range");
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return error("IPv4 part too short");
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return error("ends with \":\"");
    } else if (at(p) != -1) {
      return error("unexpected code point");
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces written after the "::" to the end. For "1::2", pieces [1, 2] with compress
    // 1 become 1 followed by six zeros, then 2.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return error("too few pieces");
  }

  // Serialize, compressing the first longest run of two or more zero pieces.
  std::size_t best = 8, best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    // The strict comparison keeps the first of equally long runs. best_length starting at 1 means
    // a single zero piece is never compressed.
    if (j - i > best_length) best = i, best_length = j - i;
    i = j;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best) {
      // "::" at the start. Elsewhere only one ':' is needed, since the piece before already wrote
      // its ':'. This gives "1::2", or "1::" when the run reaches the end.
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    char digits[4];
    // Lower-case hex without leading zeros, so 0x00AB is written as "ab".
    const auto result = std::to_chars(digits, digits + 4, address[i], 16);
    out.append(digits, result.ptr);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// The host parser; returns the serialized host.
Result<std::string> parse_host(std::string_view in, bool is_opaque) {
  if (in.starts_with('[')) {
    // "[" alone fails here. "[]" reaches parse_ipv6 with empty text and fails there with too few
    // pieces.
    if (!in.ends_with(']') || in.size() < 2)
      return invalid("invalid IPv6 address: unclosed " + quote(in));
    return parse_ipv6(in.substr(1, in.size() - 2));
  }
  // Hosts of non-special schemes are not decoded or lower-cased. Forbidden code points are
  // rejected, and only C0 controls and non-ASCII bytes are percent-encoded.
  if (is_opaque) {
    for (char c : in) {
      if (kForbiddenHost[static_cast<unsigned char>(c)]) {
        return invalid("forbidden host code point " + quote(std::string_view(&c, 1)) + " in host " +
                       quote(in));
      }
    }
    std::string out;
    out.reserve(in.size());
    append_encoded(out, in, kC0ControlSet);
    return out;
  }
  // Plain lower-case ASCII names, the common case, skip decoding and IDNA.
  bool plain = true;
  for (char c : in) {
    const auto u = static_cast<unsigned char>(c);
    if (!((u >= 'a' && u <= 'z') || is_digit(u) || u == '-' || u == '.')) {
      plain = false;
      break;
    }
  }
  Result<std::string> ascii;
  // Any upper-case letter, '%' or non-ASCII byte goes through domain_to_ascii, and so does empty
  // input.
  if (plain && !in.empty()) {
    ascii = std::string(in);
  } else {
    const std::string domain =
        in.find('%') == std::string_view::npos ? std::string(in) : percent_decode(in);
    ascii = domain_to_ascii(domain, false);
    if (!ascii) return invalid(ascii.error().message + " (host " + quote(in) + ")");
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// --- The state machine ---

enum State : int {
  // kNoOverride marks a full parse. Setters pass the state for their component instead, and the
  // parser stops once that component is done.
  kNoOverride = -1,
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kHostname,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// The drive letter must be followed by the end or by '/', '\\', '?' or '#'. So "c:/x" qualifies
// and "c:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// Whether the first segment of a serialized path is a normalized drive letter ("/C:").
bool first_segment_is_drive(std::string_view path) {
  // Matches only the normalized form with ':', since the parser rewrites "C|" as "C:" when it
  // stores the segment.
  return path.size() >= 3 && path[0] == '/' && is_alpha(path[1]) && path[2] == ':' &&
         (path.size() == 3 || path[3] == '/');
}

// Cuts at the last '/', so "/a/b" becomes "/a" and "/a" becomes the empty list. A file path of
// just "/C:" is kept, so ".." cannot climb above the drive.
void shorten_path(Record& url) {
  if (url.kind == Scheme::file && url.path.size() == 3 && first_segment_is_drive(url.path)) return;
  const std::size_t slash = url.path.rfind('/');
  if (slash != std::string::npos) url.path.resize(slash);
}

bool is_single_dot(std::string_view s) {
  // "%2e" and "%2E" count as a dot too.
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2: return s == "..";
    case 4:
      // Four-character forms are ".%2e" and "%2e.". The six-character form is "%2e%2e".
      return (s[0] == '.' && is_single_dot(s.substr(1))) ||
             (s[3] == '.' && is_single_dot(s.substr(0, 3)));
    case 6: return is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
    default: return false;
  }
}

constexpr bool is_c0_or_space(unsigned char c) { return c <= 0x20; }
constexpr bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// url is both input and output. A setter passes a record filled from the current URL, and only the
// parts its state reaches are changed.
Result<void> basic_parse(std::string_view input, const BaseView* base, Record& url,
                         State override) {
  // Leading and trailing C0 controls and spaces are trimmed only in a full parse. Tabs and
  // newlines are removed anywhere.
  if (override == kNoOverride) {
    while (!input.empty() && is_c0_or_space(static_cast<unsigned char>(input.front())))
      input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(static_cast<unsigned char>(input.back())))
      input.remove_suffix(1);
  }
  std::string cleaned;
  if (std::any_of(input.begin(), input.end(), is_tab_or_newline)) {
    cleaned.reserve(input.size());
    for (char c : input) {
      if (!is_tab_or_newline(c)) cleaned += c;
    }
    // input now views cleaned, which lives until the function returns.
    input = cleaned;
  }

  State state = override == kNoOverride ? kSchemeStart : override;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  // Looks at the character after p, not at p itself.
  auto remaining_starts_with = [&](std::ptrdiff_t p, char c) {
    return p + 1 < n && input[p + 1] == c;
  };
  bool special = is_special(url.kind);

  // A state that does --p makes the next state read the same character again. At the end, c is
  // kEof, and several states may see kEof in turn before p reaches n and the loop stops.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(input[p]) : kEof;
    switch (state) {
      case kSchemeStart:
        if (is_alpha(c)) {
          buffer += to_lower(c);
          state = kScheme;
        } else if (override == kNoOverride) {
          state = kNoScheme;
          // The first character goes back to the no-scheme state.
          --p;
        } else {
          return invalid("invalid scheme");
        }
        break;

      case kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += to_lower(c);
        } else if (c == ':') {
          const Scheme kind = classify(buffer);
          if (override != kNoOverride) {
            // The protocol setter cannot move a URL between special and non-special schemes, or
            // give file a URL that has credentials or a port.
            if (is_special(url.kind) != is_special(kind)) {
              return invalid("cannot switch between a special and a non-special scheme");
            }
            if ((url.includes_credentials() || url.port) && kind == Scheme::file) {
              return invalid("a URL with credentials or a port cannot become a file URL");
            }
            if (url.kind == Scheme::file && url.host && url.host->empty()) {
              return invalid("a file URL with an empty host cannot change its scheme");
            }
          }
          url.scheme = std::move(buffer);
          url.kind = kind;
          special = is_special(kind);
          if (override != kNoOverride) {
            if (url.port && url.port == default_port(kind)) url.port.reset();
            return {};
          }
          buffer.clear();
          if (kind == Scheme::file) {
            state = kFile;
          } else if (special && base && base->kind == kind) {
            state = kSpecialRelativeOrAuthority;
          } else if (special) {
            state = kSpecialAuthoritySlashes;
          } else if (remaining_starts_with(p, '/')) {
            state = kPathOrAuthority;
            ++p;
          } else {
            // A non-special scheme not followed by '/' has an opaque path, as in "mailto:x".
            url.opaque_path = true;
            url.path.clear();
            state = kOpaquePath;
          }
        } else if (override == kNoOverride) {
          buffer.clear();
          state = kNoScheme;
          // -1 plus the loop's ++p restarts at the first character, this time as a scheme-less
          // relative URL.
          p = -1;
        } else {
          return invalid("invalid scheme");
        }
        break;

      case kNoScheme:
        if (!base) return invalid("relative URL without a base");
        // Against an opaque-path base, only a fragment-only reference such as "#x" is allowed.
        if (base->opaque_path && c != '#') {
          return invalid("relative URL against a base with an opaque path");
        }
        if (base->opaque_path) {
          url.scheme = base->scheme;
          url.kind = base->kind;
          special = is_special(url.kind);
          url.path = base->path;
          url.opaque_path = true;
          url.query = to_owned(base->query);
          url.fragment.emplace();
          state = kFragment;
        } else {
          state = base->kind == Scheme::file ? kFile : kRelative;
          --p;
        }
        break;

      case kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with(p, '/')) {
          state = kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = kRelative;
          --p;
        }
        break;

      case kPathOrAuthority:
        if (c == '/') {
          state = kAuthority;
        } else {
          state = kPath;
          --p;
        }
        break;

      case kRelative:
        // Everything that is not a slash inherits the base's authority, path and query. At kEof
        // the result is the base without its fragment, and "?q" replaces only the query.
        url.scheme = base->scheme;
        url.kind = base->kind;
        special = is_special(url.kind);
        if (c == '/' || (special && c == '\\')) {
          state = kRelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = to_owned(base->host);
          url.port = base->port;
          url.path = base->path;
          url.query = to_owned(base->query);
          if (c == '?') {
            url.query.emplace();
            state = kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = kFragment;
          } else if (c != kEof) {
            url.query.reset();
            // A plain segment is resolved against the base's directory. "c" against "/a/b"
            // shortens the path to "/a" before "/c" is added.
            shorten_path(url);
            state = kPath;
            --p;
          }
        }
        break;

      case kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = kAuthority;
        } else {
          // A single slash, as in "/x", keeps the base's authority and starts a new path.
          url.username = base->username;
          url.password = base->password;
          url.host = to_owned(base->host);
          url.port = base->port;
          state = kPath;
          --p;
        }
        break;

      case kSpecialAuthoritySlashes:
        state = kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with(p, '/')) {
          ++p;
        } else {
          --p;
        }
        break;

      // Special schemes skip any number of slashes and reverse solidi before the authority.
      case kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = kAuthority;
          --p;
        }
        break;

      case kAuthority:
        if (c == '@') {
          // Text before an earlier '@' is already stored, so that '@' is added to the start of the
          // new chunk. Across chunks the first ':' splits the username from the password.
          // "a:b@c@host" gives username "a" and password "b%40c".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username,
                           static_cast<unsigned char>(ch), kUserinfoSet);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return invalid("missing host after the credentials");
          // Rewinds so that the host state reads the buffered characters again. The extra 1 makes
          // up for the loop's ++p. For "host/" the read returns to 'h'.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case kHost:
      case kHostname:
        // The host setters on a file URL go to the file host state, which maps "localhost" to an
        // empty host.
        if (override != kNoOverride && url.kind == Scheme::file) {
          --p;
          state = kFileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return invalid("empty host");
          if (override == kHostname) return invalid("a port is not part of a hostname");
          auto host = parse_host(buffer, !special);
          if (!host) return std::unexpected(std::move(host.error()));
          url.host = std::move(*host);
          buffer.clear();
          state = kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return invalid("empty host");
          if (override != kNoOverride && buffer.empty() &&
              (url.includes_credentials() || url.port)) {
            return invalid("empty host with credentials or a port");
          }
          auto host = parse_host(buffer, !special);
          if (!host) return std::unexpected(std::move(host.error()));
          url.host = std::move(*host);
          buffer.clear();
          state = kPathStart;
          // The host and hostname setters stop once the host is stored.
          if (override != kNoOverride) return {};
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case kPort:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                   override != kNoOverride) {
          if (!buffer.empty()) {
            std::uint32_t value = 0;
            for (char d : buffer) {
              value = value * 10 + static_cast<std::uint32_t>(d - '0');
              // The check runs on each digit, so the value never overflows, and "65536" fails.
              if (value > 65535)
                return invalid("invalid port number: " + quote(buffer) + " is out of range");
            }
            const auto port = static_cast<std::uint16_t>(value);
            if (default_port(url.kind) == port) {
              url.port.reset();
            } else {
              url.port = port;
            }
            buffer.clear();
            if (override != kNoOverride) return {};
          }
          // Reached only when there are no digits, for example when the port is set to "abc".
          if (override != kNoOverride) return invalid("invalid port number: no digits");
          state = kPathStart;
          --p;
        } else {
          return invalid("invalid port number: unexpected " +
                         quote(std::string_view(input.data() + p, 1)));
        }
        break;

      case kFile:
        url.scheme = "file";
        url.kind = Scheme::file;
        special = true;
        // File URLs always have a host, empty unless one is parsed or inherited.
        url.host.emplace();
        if (c == '/' || c == '\\') {
          state = kFileSlash;
        } else if (base && base->kind == Scheme::file) {
          url.host = to_owned(base->host);
          url.path = base->path;
          url.query = to_owned(base->query);
          if (c == '?') {
            url.query.emplace();
            state = kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = kFragment;
          } else if (c != kEof) {
            url.query.reset();
            // An input that starts with a drive letter replaces the base path rather than
            // resolving against it.
            if (!starts_with_windows_drive_letter(input.substr(p))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = kPath;
            --p;
          }
        } else {
          state = kPath;
          --p;
        }
        break;

      case kFileSlash:
        if (c == '/' || c == '\\') {
          state = kFileHost;
        } else {
          if (base && base->kind == Scheme::file) {
            url.host = to_owned(base->host);
            if (!starts_with_windows_drive_letter(input.substr(p)) &&
                first_segment_is_drive(base->path)) {
              // "file:/x" against a file base keeps the base's drive, so the result starts with
              // its "/C:".
              url.path.append(base->path.substr(0, 3));
            }
          }
          state = kPath;
          --p;
        }
        break;

      case kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (override == kNoOverride && is_windows_drive_letter(buffer)) {
            // The drive letter stays in the buffer and becomes the first path segment.
            state = kPath;
          } else if (buffer.empty()) {
            url.host.emplace();
            if (override != kNoOverride) return {};
            state = kPathStart;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return std::unexpected(std::move(host.error()));
            // "localhost" is stored as the empty host.
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            if (override != kNoOverride) return {};
            buffer.clear();
            state = kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case kPathStart:
        if (special) {
          state = kPath;
          // For special schemes the leading slash or reverse solidus is used up here. Any other
          // character is read again as the start of a segment.
          if (c != '/' && c != '\\') --p;
        } else if (override == kNoOverride && c == '?') {
          url.query.emplace();
          state = kQuery;
        } else if (override == kNoOverride && c == '#') {
          url.fragment.emplace();
          state = kFragment;
        } else if (c != kEof) {
          state = kPath;
          if (c != '/') --p;
        } else if (override != kNoOverride && !url.host) {
          // Setting an empty path on a URL with no host appends one empty segment, which is
          // written as "/".
          url.path += '/';
        }
        break;

      case kPath: {
        const bool slash = c == '/' || (special && c == '\\');
        if (slash || c == kEof || (override == kNoOverride && (c == '?' || c == '#'))) {
          if (is_double_dot(buffer)) {
            // When ".." is not followed by a slash, an empty segment is left in its place, so
            // "/a/b/.." becomes "/a/".
            shorten_path(url);
            if (!slash) url.path += '/';
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path += '/';
          } else {
            if (url.kind == Scheme::file && url.path.empty() && is_windows_drive_letter(buffer)) {
              // The first segment of a file path is normalized, so "C|" is stored as "C:".
              buffer[1] = ':';
            }
            url.path += '/';
            url.path += buffer;
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = kFragment;
          }
        } else {
          // Copy the rest of the segment at once.
          std::ptrdiff_t end = p;
          while (end < n) {
            const char ch = input[end];
            if (ch == '/' || (special && ch == '\\') ||
                (override == kNoOverride && (ch == '?' || ch == '#')))
              break;
            ++end;
          }
          // The rest of the segment is encoded in one go. Setting p to end - 1 lets the loop's ++p
          // land on the delimiter.
          append_encoded(buffer, input.substr(p, end - p), kPathSet);
          p = end - 1;
        }
        break;
      }

      case kOpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = kQuery;
        } else if (c == '#') {
          url.fragment.emplace();
          state = kFragment;
        } else if (c == ' ') {
          // A space before "?" or "#" is escaped so that it survives a round trip.
          if (p + 1 < n && (input[p + 1] == '?' || input[p + 1] == '#')) {
            // A space right before '?' or '#' becomes "%20". Other spaces stay as spaces.
            url.path += "%20";
          } else {
            url.path += ' ';
          }
        } else if (c != kEof) {
          append_encoded(url.path, static_cast<unsigned char>(c), kC0ControlSet);
        }
        break;

      case kQuery: {
        std::ptrdiff_t end = p;
        while (end < n && (override != kNoOverride || input[end] != '#')) ++end;
        append_encoded(*url.query, input.substr(p, end - p),
                       special ? kSpecialQuerySet : kQuerySet);
        // p is left on the '#', which the loop's ++p then skips, so the fragment starts after it.
        p = end;
        if (p < n) {
          url.fragment.emplace();
          state = kFragment;
        }
        break;
      }

      case kFragment:
        if (p < n) {
          // The fragment takes the rest of the input in one append.
          append_encoded(*url.fragment, input.substr(p), kFragmentSet);
          p = n;
        }
        break;

      case kNoOverride: break;
    }
    if (p >= n) break;
  }
  return {};
}

// Inputs longer than 2^28 bytes (268,435,456) are rejected before any parsing.
constexpr std::size_t kMaxInput = std::size_t{1} << 28;

}  // namespace

struct UrlAccess {
  static Url build(const Record& r) {
    Url u;
    std::string& h = u.href_;
    // The extra 16 bytes cover the separators and the port digits.
    h.reserve(r.scheme.size() + r.username.size() + r.password.size() +
              (r.host ? r.host->size() : 0) + r.path.size() + (r.query ? r.query->size() : 0) +
              (r.fragment ? r.fragment->size() : 0) + 16);
    h = r.scheme;
    u.scheme_end_ = static_cast<std::uint32_t>(h.size());
    h += ':';
    if (r.host) {
      h += "//";
      h += r.username;
      u.username_end_ = static_cast<std::uint32_t>(h.size());
      // An empty password writes no ':', so password() tells the two apart by the byte at
      // username_end_.
      if (!r.password.empty()) {
        h += ':';
        h += r.password;
      }
      if (r.includes_credentials()) h += '@';
      u.host_start_ = static_cast<std::uint32_t>(h.size());
      h += *r.host;
      u.host_end_ = static_cast<std::uint32_t>(h.size());
      if (r.port) {
        h += ':';
        h += std::to_string(*r.port);
      }
    } else {
      // Without a host, the username and host offsets all collapse to just after "scheme:".
      u.username_end_ = u.host_start_ = u.host_end_ = static_cast<std::uint32_t>(h.size());
      // Without it, a path starting with an empty segment would read back as a host.
      if (!r.opaque_path && r.path.size() > 1 && r.path[1] == '/') h += "/.";
    }
    u.pathname_start_ = static_cast<std::uint32_t>(h.size());
    h += r.path;
    u.search_start_ = static_cast<std::uint32_t>(h.size());
    if (r.query) {
      h += '?';
      h += *r.query;
    }
    u.hash_start_ = static_cast<std::uint32_t>(h.size());
    if (r.fragment) {
      h += '#';
      h += *r.fragment;
    }
    u.port_ = r.port;
    u.has_opaque_path_ = r.opaque_path;
    u.has_host_ = r.host.has_value();
    return u;
  }

  // Rebuilds the base's parts as views into href_, with no copying. The host counts as present
  // only if has_host_ is set, so an empty host differs from no host.
  static BaseView view(const Url& u) {
    BaseView b;
    b.scheme = u.scheme();
    b.kind = classify(b.scheme);
    b.username = u.username();
    b.password = u.password();
    if (u.has_host_) b.host = u.hostname();
    b.port = u.port_;
    b.path = u.pathname();
    b.opaque_path = u.has_opaque_path_;
    b.query = u.query();
    return b;
  }

  // Same as view, but owned and including the fragment, so build(record(u)) gives the same URL
  // back.
  static Record record(const Url& u) {
    const BaseView b = view(u);
    Record r;
    r.scheme = b.scheme;
    r.kind = b.kind;
    r.username = b.username;
    r.password = b.password;
    r.host = to_owned(b.host);
    r.port = b.port;
    r.path = b.path;
    r.opaque_path = b.opaque_path;
    r.query = to_owned(b.query);
    r.fragment = to_owned(u.fragment());
    return r;
  }

  static Result<Url> parse(std::string_view input, const Url* base) {
    if (input.size() > kMaxInput)
      return invalid("URL too long (" + std::to_string(input.size()) + " bytes)");
    Record r;
    BaseView b;
    if (base) b = view(*base);
    // Errors gain the quoted input, so messages name the URL that failed.
    auto result = basic_parse(input, base ? &b : nullptr, r, kNoOverride);
    if (!result) return invalid(result.error().message + " in URL " + quote(input));
    return build(r);
  }

  // Runs the parser on `u` with a state override. Like the standard's setters, changes made
  // before a failure are kept.
  static bool reparse(Url& u, std::string_view value, State state, Record r) {
    if (value.size() > kMaxInput) return false;
    const bool ok = basic_parse(value, nullptr, r, state).has_value();
    // The URL is rebuilt even on failure, so changes made before the failure remain.
    u = build(r);
    return ok;
  }
  static bool reparse(Url& u, std::string_view value, State state) {
    return reparse(u, value, state, record(u));
  }

  // Empty and missing hosts, and file URLs, cannot take credentials or a port.
  static bool cannot_have_credentials_or_port(const Url& u) {
    return !u.has_host_ || u.host_start_ == u.host_end_ || u.scheme() == "file";
  }

  // The value is percent-encoded and stored without running the parser, so ':' and '@' in it are
  // escaped.
  static bool set_userinfo(Url& u, std::string_view value, bool password) {
    if (cannot_have_credentials_or_port(u) || value.size() > kMaxInput) return false;
    Record r = record(u);
    std::string& field = password ? r.password : r.username;
    field.clear();
    append_encoded(field, value, kUserinfoSet);
    u = build(r);
    return true;
  }

  // The search and hash setters: empty removes the component, a leading marker is dropped.
  static bool set_tail(Url& u, std::string_view value, char marker,
                       std::optional<std::string> Record::*component, State state) {
    Record r = record(u);
    if (value.empty()) {
      (r.*component).reset();
      u = build(r);
      return true;
    }
    // Only one leading marker is removed. Setting "?" gives an empty query that still writes "?".
    if (value.front() == marker) value.remove_prefix(1);
    (r.*component).emplace();
    return reparse(u, value, state, std::move(r));
  }
};

Result<Url> Url::parse(std::string_view input, const Url* base) {
  return UrlAccess::parse(input, base);
}

// The base string is parsed first, and an error there is labelled as an invalid base URL.
Result<Url> Url::parse(std::string_view input, std::string_view base) {
  auto base_url = UrlAccess::parse(base, nullptr);
  if (!base_url)
    return fail(ErrorKind::invalid_input, "invalid base URL: " + base_url.error().message);
  return UrlAccess::parse(input, &*base_url);
}

std::string_view Url::href() const { return href_; }

// The scheme with its ':'.
std::string Url::protocol() const { return href_.substr(0, scheme_end_ + 1); }

std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }

std::string_view Url::username() const {
  if (!has_host_) return {};
  // The username starts after the scheme, ':' and "//", which is 3 bytes past scheme_end_.
  return std::string_view(href_).substr(scheme_end_ + 3, username_end_ - scheme_end_ - 3);
}

std::string_view Url::password() const {
  // The 2 subtracted covers the ':' before the password and the '@' after it.
  if (!has_host_ || username_end_ == host_start_ || href_[username_end_] != ':') return {};
  return std::string_view(href_).substr(username_end_ + 1, host_start_ - username_end_ - 2);
}

std::string Url::host() const {
  std::string out(hostname());
  if (port_) {
    out += ':';
    out += std::to_string(*port_);
  }
  return out;
}

std::string_view Url::hostname() const {
  return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

bool Url::has_host() const { return has_host_; }

std::optional<std::uint16_t> Url::port_number() const { return port_; }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string_view Url::pathname() const {
  return std::string_view(href_).substr(pathname_start_, search_start_ - pathname_start_);
}

bool Url::has_opaque_path() const { return has_opaque_path_; }

std::string Url::search() const {
  // Both a missing query and an empty one give "".
  if (hash_start_ - search_start_ <= 1) return {};
  return href_.substr(search_start_, hash_start_ - search_start_);
}

// Unlike search(), this tells a missing query (nullopt) from an empty one.
std::optional<std::string_view> Url::query() const {
  if (search_start_ == hash_start_) return std::nullopt;
  return std::string_view(href_).substr(search_start_ + 1, hash_start_ - search_start_ - 1);
}

std::string Url::hash() const {
  // Both a missing fragment and an empty one give "", while fragment() tells them apart.
  if (href_.size() - hash_start_ <= 1) return {};
  return href_.substr(hash_start_);
}

std::optional<std::string_view> Url::fragment() const {
  if (hash_start_ == href_.size()) return std::nullopt;
  return std::string_view(href_).substr(hash_start_ + 1);
}

bool Url::is_special() const { return platform::is_special(classify(scheme())); }

Origin Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // A blob: URL created by a page carries that page's origin in its path.
    auto inner = Url::parse(pathname());
    // The origin comes from the inner URL only when it is http or https. Any other blob URL gets
    // the opaque origin.
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return Origin{};
  }
  switch (classify(s)) {
    case Scheme::http:
    case Scheme::https:
    case Scheme::ws:
    case Scheme::wss:
    // file and non-special schemes fall to the default and get the opaque origin.
    case Scheme::ftp: return Origin{false, std::string(s), std::string(hostname()), port_};
    default: return Origin{};
  }
}

std::string Origin::serialize() const {
  if (opaque) return "null";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

// A full parse with no base. On failure the URL is left as it was.
bool Url::set_href(std::string_view value) {
  auto parsed = Url::parse(value);
  if (!parsed) return false;
  *this = std::move(*parsed);
  return true;
}

bool Url::set_protocol(std::string_view value) {
  std::string input(value);
  // The ':' makes the scheme state finish. Anything after the first ':' in the value is ignored,
  // so "https:foo" sets just https.
  input += ':';
  return UrlAccess::reparse(*this, input, kSchemeStart);
}

bool Url::set_username(std::string_view value) {
  return UrlAccess::set_userinfo(*this, value, false);
}

bool Url::set_password(std::string_view value) {
  return UrlAccess::set_userinfo(*this, value, true);
}

bool Url::set_host(std::string_view value) {
  // URLs with an opaque path have no host to set.
  if (has_opaque_path_) return false;
  return UrlAccess::reparse(*this, value, kHost);
}

bool Url::set_hostname(std::string_view value) {
  if (has_opaque_path_) return false;
  return UrlAccess::reparse(*this, value, kHostname);
}

bool Url::set_port(std::string_view value) {
  if (UrlAccess::cannot_have_credentials_or_port(*this)) return false;
  // An empty value removes the port without running the parser.
  if (value.empty()) {
    Record r = UrlAccess::record(*this);
    r.port.reset();
    *this = UrlAccess::build(r);
    return true;
  }
  return UrlAccess::reparse(*this, value, kPort);
}

bool Url::set_pathname(std::string_view value) {
  if (has_opaque_path_) return false;
  Record r = UrlAccess::record(*this);
  // The path is cleared first, so the parse from the path-start state builds the new path from
  // nothing.
  r.path.clear();
  return UrlAccess::reparse(*this, value, kPathStart, std::move(r));
}

bool Url::set_search(std::string_view value) {
  return UrlAccess::set_tail(*this, value, '?', &Record::query, kQuery);
}

bool Url::set_hash(std::string_view value) {
  return UrlAccess::set_tail(*this, value, '#', &Record::fragment, kFragment);
}

void Url::clear_credentials() {
  if (username().empty() && password().empty()) return;
  Record r = UrlAccess::record(*this);
  r.username.clear();
  r.password.clear();
  *this = UrlAccess::build(r);
}

void Url::clear_fragment() {
  // The fragment is always last in href_, so cutting the string is enough and the other offsets
  // stay valid.
  if (hash_start_ == href_.size()) return;
  href_.resize(hash_start_);
}

}  // namespace platform
