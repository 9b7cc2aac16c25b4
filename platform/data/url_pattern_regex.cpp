/*
 * Compiles a regular expression written in ECMAScript syntax, with "v"-flag character classes,
 * into a flat instruction program, then matches it against input by running every thread in
 * lockstep, one code point at a time. RegexCompiler parses the pattern's code points into a Node
 * tree and collects each character set as a sorted list of disjoint inclusive ranges. It then
 * emits save, split, jump, set, reset, mark, progress, anchor and match instructions into a Regex,
 * and rejects programs that pass the size limits. Regex::exec decodes the input, advances two
 * swapped thread lists in priority order so that the leftmost preferred match wins, and maps
 * capture positions back to byte offsets.
 */
#include "url_pattern_regex.hpp"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "platform/utf8.hpp"

namespace platform::url_pattern_detail {

namespace {

// Upper bound of every set; complement() fills gaps up to here, so sets never reach the values
// exec gives to undecodable bytes.
constexpr char32_t kMaxCodePoint = 0x10FFFF;
// Big enough for any pattern a person writes; stops "a{1000}{1000}" from eating memory.
constexpr std::size_t kMaxProgram = 100000;
// Bounds the recursion depth of parse_disjunction and parse_class; each group or nested class adds
// one level.
constexpr int kMaxNesting = 200;
// Capped at 64 because exec keeps one bit per such loop in a 64-bit mask.
constexpr std::uint32_t kMaxEmptyLoops = 64;
// Limit on the ints held in both thread lists together; run() compares waiting instructions times
// two lists times capture slots against it.
constexpr std::size_t kMaxThreadSlots = std::size_t{1} << 22;

// An inclusive range of code points; a Set is valid for contains() only once it is sorted and
// disjoint.
struct Range {
  char32_t first, last;
};
using Set = std::vector<Range>;

// Sorts by start, then merges ranges that overlap or touch. Example: {5,9},{1,3},{4,4} sorts to
// {1,3},{4,4},{5,9}; 4 <= 3+1 merges to {1,4}, then 5 <= 4+1 merges to {1,9}.
void normalize(Set& set) {
  std::ranges::sort(set, [](const Range& a, const Range& b) { return a.first < b.first; });
  Set out;
  for (const Range& r : set) {
    if (!out.empty() && r.first <= out.back().last + 1) {
      out.back().last = std::max(out.back().last, r.last);
    } else {
      out.push_back(r);
    }
  }
  set = std::move(out);
}

// Needs a normalized set and emits the gaps between its ranges plus the tail up to kMaxCodePoint.
// Example: {'0','9'} gives {0,'/'} and {':',0x10FFFF}; an empty set gives the whole code space.
Set complement(const Set& set) {
  Set out;
  char32_t next = 0;
  for (const Range& r : set) {
    if (r.first > next) out.push_back({next, r.first - 1});
    next = r.last + 1;
  }
  if (next <= kMaxCodePoint) out.push_back({next, kMaxCodePoint});
  return out;
}

// Two-pointer walk over two normalized sets, keeping each nonempty overlap and advancing whichever
// range ends first, so the output stays sorted and disjoint.
Set intersect(const Set& a, const Set& b) {
  Set out;
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t lo = std::max(a[i].first, b[j].first);
    const char32_t hi = std::min(a[i].last, b[j].last);
    if (lo <= hi) out.push_back({lo, hi});
    (a[i].last < b[j].last) ? ++i : ++j;
  }
  return out;
}

// Takes `a` by value so callers can move into it; normalize re-merges the appended ranges.
Set unite(Set a, const Set& b) {
  a.insert(a.end(), b.begin(), b.end());
  normalize(a);
  return a;
}

// Binary search on range starts: upper_bound finds the first range starting after c, so only the
// range before it can hold c. The set must be normalized.
bool contains(const Set& set, char32_t c) {
  auto it = std::ranges::upper_bound(set, c, {}, &Range::first);
  return it != set.begin() && c <= std::prev(it)->last;
}

// Closes a set under simple case folding, as far as canonicalised URL components need it:
// ASCII letters, plus the two non-ASCII code points that fold into ASCII.
void close_cases(Set& set) {
  // Every lookup tests the original set, because extras are only merged at the end, and each
  // member maps straight to all its fold partners, so one pass is enough.
  Set extra;
  auto add_if = [&](char32_t member, char32_t other) {
    if (contains(set, member)) extra.push_back({other, other});
  };
  for (char32_t c = U'a'; c <= U'z'; ++c) {
    add_if(c, c - 32);
    add_if(c - 32, c);
  }
  for (char32_t c : {U's', U'S'}) add_if(c, 0x017F);
  for (char32_t c : {U'k', U'K'}) add_if(c, 0x212A);
  add_if(0x017F, U's');
  add_if(0x017F, U'S');
  add_if(0x212A, U'k');
  add_if(0x212A, U'K');
  if (!extra.empty()) set = unite(std::move(set), extra);
}

// Built once on first use; callers copy what they need to change.
const Set& digit_set() {
  static const Set set{{U'0', U'9'}};
  return set;
}
const Set& word_set() {
  static const Set set{{U'0', U'9'}, {U'A', U'Z'}, {U'_', U'_'}, {U'a', U'z'}};
  return set;
}
const Set& space_set() {
  static const Set set = [] {
    Set s{{0x09, 0x0D},     {0x20, 0x20},     {0xA0, 0xA0},     {0x1680, 0x1680}, {0x2000, 0x200A},
          {0x2028, 0x2029}, {0x202F, 0x202F}, {0x205F, 0x205F}, {0x3000, 0x3000}, {0xFEFF, 0xFEFF}};
    // Keeps the sorted, disjoint form that contains() and complement() rely on.
    normalize(s);
    return s;
  }();
  return set;
}

// Used by exec's \b and \B checks; word characters are ASCII only.
bool is_word(char32_t c) { return contains(word_set(), c); }

// Parse-tree node. `set` indexes RegexCompiler::sets_; min, max, unbounded and greedy apply only
// to repeat, and kids hold a group's, repeat's or sequence's children.
struct Node {
  enum class Kind : std::uint8_t { empty, set, begin, end, boundary, group, concat, alt, repeat };
  Node() = default;
  explicit Node(Kind k) : kind(k) {}
  Kind kind = Kind::empty;
  std::uint32_t set = 0;
  int capture = -1;     // group: capture number, or -1
  bool negate = false;  // boundary: \B
  std::uint32_t min = 0, max = 0;
  bool unbounded = false, greedy = true;
  int first_group = 0, end_group = 0;  // repeat: the capture groups inside the body
  std::vector<Node> kids;
};

}  // namespace

// Single-use parser and code generator: run() parses the whole pattern first, then emits code, and
// moves the finished Regex out.
class RegexCompiler {
 public:
  RegexCompiler(std::u32string pattern, bool ignore_case)
      : p_(std::move(pattern)), ignore_case_(ignore_case) {}

  // Parsing stops at the first error or at a ')' the top level cannot take, so leftover input
  // means an unbalanced ')'. The root is wrapped in save 0 and save 1 so that group 0 is the whole
  // match, which puts the root's first instruction at pc 1, where exec looks for an anchor.
  Result<Regex> run() {
    Node root = parse_disjunction(0);
    if (!error_.empty()) return fail(ErrorKind::invalid_input, error_);
    if (pos_ < p_.size()) return fail(ErrorKind::invalid_input, "unmatched \")\"");
    regex_.groups_ = static_cast<std::size_t>(captures_);
    emit({Regex::Op::save, 0, 0, 0});
    emit_node(root);
    emit({Regex::Op::save, 0, 0, 1});
    emit({Regex::Op::match});
    if (too_big_) return fail(ErrorKind::invalid_input, "regular expression too large");
    // Each list holds at most one thread per instruction that waits on a character, each with
    // its capture slots: bound that memory.
    const auto waiting = std::ranges::count_if(regex_.program_, [](const Regex::Inst& inst) {
      return inst.op == Regex::Op::set || inst.op == Regex::Op::match;
    });
    // Example: 10 set/match instructions and 3 groups need 10 * 2 * (3+1) = 80 ints; the limit is
    // 2^22.
    if (static_cast<std::size_t>(waiting) * 2 * (regex_.groups_ + 1) > kMaxThreadSlots) {
      too_complex_ = true;
    }
    if (too_complex_) {
      return fail(ErrorKind::invalid_input, "regular expression too complex");
    }
    // Copies each range list into the Regex's own set type in index order, so Op::set arguments
    // keep pointing at the same sets.
    for (Set& set : sets_) {
      auto& out = regex_.sets_.emplace_back();
      for (const Range& r : set) out.push_back({r.first, r.last});
    }
    return std::move(regex_);
  }

 private:
  // --- parsing ----------------------------------------------------------------------------

  bool at_end() const { return pos_ >= p_.size(); }
  // Past the end it returns 0xFFFFFFFF, which equals no character the parser compares against, so
  // lookahead checks need no separate at_end test.
  char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < p_.size() ? p_[pos_ + ahead] : char32_t{0xFFFFFFFF};
  }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  // Keeps only the first message, since later steps of an aborted parse could report errors that
  // follow from it.
  void set_error(std::string text) {
    if (error_.empty()) error_ = std::move(text);
  }
  bool failed() const { return !error_.empty(); }

  // Returns the set's index in sets_. Pass fold=false for sets already closed under case while
  // they were built, as bracket classes are.
  std::uint32_t add_set(Set set, bool fold = true) {
    normalize(set);
    if (fold && ignore_case_) close_cases(set);
    sets_.push_back(std::move(set));
    return static_cast<std::uint32_t>(sets_.size() - 1);
  }
  Node set_node(Set set) {
    Node n(Node::Kind::set);
    n.set = add_set(std::move(set));
    return n;
  }

  // Returns an empty node on error; a single alternative is unwrapped rather than kept as an alt
  // of one.
  Node parse_disjunction(int depth) {
    if (depth > kMaxNesting) {
      set_error("regular expression nested too deeply");
      return {};
    }
    Node alt(Node::Kind::alt);
    alt.kids.push_back(parse_alternative(depth));
    while (!failed() && eat(U'|')) alt.kids.push_back(parse_alternative(depth));
    if (alt.kids.size() == 1) return std::move(alt.kids.front());
    return alt;
  }

  // Stops at '|' or ')' without consuming them, leaving them to the caller. An empty alternative
  // is an empty concat, which emits nothing and matches the empty string.
  Node parse_alternative(int depth) {
    Node seq(Node::Kind::concat);
    while (!failed() && !at_end() && peek() != U'|' && peek() != U')') {
      seq.kids.push_back(parse_term(depth));
    }
    return seq;
  }

  // groups_before is the capture count before the atom; if the atom turns out to be repeated, the
  // groups opened inside it are the range (groups_before, captures_].
  Node parse_term(int depth) {
    const char32_t c = peek();
    Node atom;
    bool quantifiable = true;
    const int groups_before = captures_;
    // Anchors and boundaries take no quantifier; one following them is reported below.
    if (c == U'^' || c == U'$') {
      ++pos_;
      atom.kind = c == U'^' ? Node::Kind::begin : Node::Kind::end;
      quantifiable = false;
    } else if (c == U'\\' && (peek(1) == U'b' || peek(1) == U'B')) {
      atom.kind = Node::Kind::boundary;
      atom.negate = peek(1) == U'B';
      pos_ += 2;
      quantifiable = false;
    } else if (c == U'(') {
      ++pos_;
      atom = parse_group(depth);
    } else if (c == U'.') {
      ++pos_;
      // '.' matches anything except \n, \r, U+2028 and U+2029; no flag changes that here.
      atom = set_node(complement({{0x0A, 0x0A}, {0x0D, 0x0D}, {0x2028, 0x2029}}));
    } else if (c == U'[') {
      ++pos_;
      Set set = parse_class(depth + 1);
      Node n(Node::Kind::set);
      n.set = add_set(std::move(set), false);  // folded while being built
      atom = std::move(n);
    } else if (c == U'\\') {
      ++pos_;
      atom = set_node(parse_atom_escape(false));
    } else if (c == U'*' || c == U'+' || c == U'?' || c == U'{') {
      set_error("nothing to repeat");
      return {};
    } else if (c == U']' || c == U'}') {
      // A lone ']' or '}' is a syntax error under the "v" flag rather than a literal.
      set_error("lone \"" + std::string(1, static_cast<char>(c)) + "\"");
      return {};
    } else {
      ++pos_;
      atom = set_node({{c, c}});
    }
    if (failed()) return {};

    // Defaults for '*'; '+' raises min to 1, '?' bounds max to 1, and braces set all three.
    std::uint32_t min = 0, max = 0;
    bool unbounded = false;
    const char32_t q = peek();
    if (q == U'*') {
      unbounded = true;
    } else if (q == U'+') {
      min = 1;
      unbounded = true;
    } else if (q == U'?') {
      max = 1;
    } else if (q == U'{') {
      if (!parse_braces(min, max, unbounded)) return {};
    } else {
      return atom;
    }
    // parse_braces has already consumed its whole "{...}", while the other quantifiers are one
    // character.
    if (q != U'{') ++pos_;
    if (!quantifiable) {
      set_error("nothing to repeat");
      return {};
    }
    Node rep(Node::Kind::repeat);
    rep.min = min;
    rep.max = max;
    rep.unbounded = unbounded;
    // Half-open range of capture numbers inside the body. Example: in "(a)(b(c))*" captures_ is 1
    // before the atom and 3 after it, giving 2 and 4, so every iteration clears groups 2 and 3.
    rep.first_group = groups_before + 1;
    rep.end_group = captures_ + 1;
    // A trailing '?' makes the repeat lazy.
    rep.greedy = !eat(U'?');
    rep.kids.push_back(std::move(atom));
    return rep;
  }

  // "{n}", "{n,}" or "{n,m}" at pos_; anything else is an error under the "v" flag.
  bool parse_braces(std::uint32_t& min, std::uint32_t& max, bool& unbounded) {
    ++pos_;
    auto number = [&](std::uint32_t& out) {
      const std::size_t start = pos_;
      std::uint64_t value = 0;
      while (peek() >= U'0' && peek() <= U'9') {
        // The clamp keeps the 64-bit accumulator from overflowing and the result inside 32 bits;
        // it changes only counts already above kMaxProgram.
        value = std::min<std::uint64_t>(value * 10 + (peek() - U'0'), kMaxProgram + 1);
        ++pos_;
      }
      out = static_cast<std::uint32_t>(value);
      return pos_ > start;
    };
    if (!number(min)) {
      set_error("incomplete quantifier");
      return false;
    }
    // "{n}" means exactly n.
    max = min;
    if (eat(U',')) {
      // "{n,}" leaves max unused and marks the repeat unbounded.
      if (peek() == U'}') {
        unbounded = true;
      } else if (!number(max)) {
        set_error("incomplete quantifier");
        return false;
      }
    }
    if (!eat(U'}')) {
      set_error("incomplete quantifier");
      return false;
    }
    // Unbounded repeats have no max to compare.
    if (!unbounded && max < min) {
      set_error("numbers out of order in {} quantifier");
      return false;
    }
    return true;
  }

  // Called after "(". A capture number is taken before the body is parsed, so groups are numbered
  // by where their "(" opens: the outer one gets the lower number.
  Node parse_group(int depth) {
    Node group(Node::Kind::group);
    if (eat(U'?')) {
      if (eat(U':')) {
        // non-capturing
      } else if (peek() == U'=' || peek() == U'!' ||
                 (peek() == U'<' && (peek(1) == U'=' || peek(1) == U'!'))) {
        set_error("lookaround assertions are not supported");
        return {};
      } else if (eat(U'<')) {
        // A named group inside a pattern's regexp: it can be referred to by nothing (there are
        // no backreferences here), so it runs as a non-capturing group. That keeps capture n
        // the pattern's n-th group.
        std::u32string name;
        while (!at_end() && peek() != U'>') name += p_[pos_++];
        // The name must be closed by '>', nonempty, and made of identifier characters.
        if (!eat(U'>') || name.empty() || !is_identifier_start(name[0]) ||
            !std::all_of(name.begin() + 1, name.end(), is_identifier_part)) {
          set_error("invalid capture group name");
          return {};
        }
        // Duplicate names are rejected even though named groups capture nothing here.
        if (std::ranges::find(group_names_, name) != group_names_.end()) {
          set_error("duplicate capture group name");
          return {};
        }
        group_names_.push_back(std::move(name));
      } else {
        set_error("invalid group");
        return {};
      }
    } else {
      // Capture n owns slots 2n and 2n+1 in the generated program.
      group.capture = ++captures_;
    }
    group.kids.push_back(parse_disjunction(depth + 1));
    if (failed()) return {};
    if (!eat(U')')) {
      set_error("unterminated group");
      return {};
    }
    return group;
  }

  // Reads exactly `count` hex digits. On a non-hex character it returns nullopt, with pos_ already
  // past the digits it read, and the caller reports an invalid escape. At most four digits are
  // read, so the value fits.
  std::optional<char32_t> hex_digits(std::size_t count) {
    char32_t value = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const char32_t h = peek();
      int digit;
      if (h >= U'0' && h <= U'9') {
        digit = static_cast<int>(h - U'0');
      } else if (h >= U'a' && h <= U'f') {
        digit = static_cast<int>(h - U'a' + 10);
      } else if (h >= U'A' && h <= U'F') {
        digit = static_cast<int>(h - U'A' + 10);
      } else {
        return std::nullopt;
      }
      value = value * 16 + static_cast<char32_t>(digit);
      ++pos_;
    }
    return value;
  }

  // After "\u": "XXXX" (a surrogate pair of two such escapes joins) or "{X...}".
  std::optional<char32_t> unicode_escape() {
    // Checks the bound after every digit, so leading zeros are allowed and "{110000}" fails as
    // soon as it passes 0x10FFFF, before the value can overflow.
    if (eat(U'{')) {
      char32_t value = 0;
      std::size_t digits = 0;
      while (peek() != U'}' && !at_end()) {
        auto d = hex_digits(1);
        if (!d) return std::nullopt;
        value = value * 16 + *d;
        if (value > kMaxCodePoint) return std::nullopt;
        ++digits;
      }
      if (digits == 0 || !eat(U'}')) return std::nullopt;
      return value;
    }
    auto lead = hex_digits(4);
    if (!lead) return std::nullopt;
    if (*lead >= 0xD800 && *lead <= 0xDBFF && peek() == U'\\' && peek(1) == U'u') {
      const std::size_t save = pos_;
      pos_ += 2;
      auto trail = hex_digits(4);
      if (trail && *trail >= 0xDC00 && *trail <= 0xDFFF) {
        return 0x10000 + ((*lead - 0xD800) << 10) + (*trail - 0xDC00);
      }
      pos_ = save;
    }
    return lead;
  }

  // Class escapes (\d \D \s \S \w \W) as a set, or nullopt when `c` is not one.
  std::optional<Set> class_escape(char32_t c) {
    // Returns copies of the shared static sets, still unfolded; callers close them under case when
    // needed.
    switch (c) {
      case U'd': return digit_set();
      case U'D': return complement(digit_set());
      case U's': return space_set();
      case U'S': return complement(space_set());
      case U'w': return word_set();
      case U'W': return complement(word_set());
      default: return std::nullopt;
    }
  }

  // A character escape after "\" (consumed); nullopt with the error set when invalid.
  std::optional<char32_t> character_escape(bool in_class) {
    const char32_t c = peek();
    // peek() is safe past the end, so this ordering is fine.
    if (at_end()) {
      set_error("\\ at end of pattern");
      return std::nullopt;
    }
    ++pos_;
    switch (c) {
      case U'f': return 0x0C;
      case U'n': return 0x0A;
      case U'r': return 0x0D;
      case U't': return 0x09;
      case U'v': return 0x0B;
      // "\c" plus a letter gives the letter modulo 32. Example: 'J' (74) and 'j' (106) both give
      // 10, a line feed. Any other character after "\c" falls through to the error.
      case U'c': {
        const char32_t letter = peek();
        if ((letter >= U'a' && letter <= U'z') || (letter >= U'A' && letter <= U'Z')) {
          ++pos_;
          return letter % 32;
        }
        break;
      }
      // "\0" is NUL only when no digit follows, since octal escapes are not accepted.
      case U'0':
        if (!(peek() >= U'0' && peek() <= U'9')) return 0;
        break;
      case U'x':
        if (auto v = hex_digits(2)) return v;
        break;
      case U'u':
        if (auto v = unicode_escape()) return v;
        break;
      // Inside a class "\b" is backspace; outside one, a "\b" that reaches here is an invalid
      // escape.
      case U'b':
        if (in_class) return 0x08;
        break;
      case U'k':
      case U'1':
      case U'2':
      case U'3':
      case U'4':
      case U'5':
      case U'6':
      case U'7':
      case U'8':
      case U'9': set_error("backreferences are not supported"); return std::nullopt;
      case U'p':
      case U'P': set_error("Unicode property escapes are not supported"); return std::nullopt;
      default:
        // Syntax characters escape to themselves everywhere.
        if (std::u32string_view(U"^$\\.*+?()[]{}|/").find(c) != std::u32string_view::npos) {
          return c;
        }
        // The "v" flag lets these be escaped inside classes.
        if (in_class &&
            std::u32string_view(U"&-!#%,:;<=>@`~").find(c) != std::u32string_view::npos) {
          return c;
        }
        break;
    }
    set_error("invalid escape");
    return std::nullopt;
  }

  // Tries a class escape first, without consuming, then a character escape, which consumes. On
  // error it returns an empty set with error_ already set.
  Set parse_atom_escape(bool in_class) {
    if (auto set = class_escape(peek())) {
      ++pos_;
      return *set;
    }
    if (auto c = character_escape(in_class)) return Set{{*c, *c}};
    return {};
  }

  // --- classes under the "v" flag: unions with ranges, "&&" intersections, "--" differences,
  // nested classes. Sets come out folded when ignoring case, so the operations see folded sets.

  static bool is_syntax_in_class(char32_t c) {
    return std::u32string_view(U"()[]{}/-\\|").find(c) != std::u32string_view::npos;
  }
  // Characters that are reserved when doubled inside a "v"-flag class.
  static bool is_double_punctuator_char(char32_t c) {
    return std::u32string_view(U"&!#$%*+,.:;<=>?@^`~").find(c) != std::u32string_view::npos;
  }

  // `single` is kept so that a range such as "a-z" can check that both ends are one character
  // each.
  struct Operand {
    Set set;
    std::optional<char32_t> single;  // when it is one plain character (may start a range)
  };

  // One class item: a nested class, an escape or a literal. The returned set is already
  // case-closed when ignoring case, because nested classes fold their own operands and class
  // escapes are folded here.
  std::optional<Operand> parse_class_operand(int depth) {
    const char32_t c = peek();
    if (c == U'[') {
      ++pos_;
      Set nested = parse_class(depth + 1);
      if (failed()) return std::nullopt;
      return Operand{std::move(nested), std::nullopt};
    }
    if (c == U'\\') {
      ++pos_;
      if (peek() == U'q') {
        set_error("\\q{...} string literals are not supported");
        return std::nullopt;
      }
      if (auto set = class_escape(peek())) {
        ++pos_;
        Set s = std::move(*set);
        if (ignore_case_) close_cases(s);
        return Operand{std::move(s), std::nullopt};
      }
      auto ch = character_escape(true);
      if (!ch) return std::nullopt;
      return Operand{fold({{*ch, *ch}}), *ch};
    }
    if (at_end()) {
      set_error("unterminated character class");
      return std::nullopt;
    }
    if (is_syntax_in_class(c)) {
      set_error("invalid character in class (escape it)");
      return std::nullopt;
    }
    // Example: "[a!!b]" fails on the doubled '!'; a leading "&&" also fails here, as the first
    // operand.
    if (is_double_punctuator_char(c) && peek(1) == c) {
      set_error("invalid set operation in character class");
      return std::nullopt;
    }
    ++pos_;
    return Operand{fold({{c, c}}), c};
  }

  Set fold(Set set) {
    if (ignore_case_) close_cases(set);
    return set;
  }

  // After "[": the class up to and including "]".
  Set parse_class(int depth) {
    if (depth > kMaxNesting) {
      set_error("character classes nested too deeply");
      return {};
    }
    const bool negated = eat(U'^');
    Set result;
    if (!eat(U']')) {
      auto first = parse_class_operand(depth);
      if (!first) return {};
      // Each "&&" narrows the result; a third '&' is rejected.
      if (peek() == U'&' && peek(1) == U'&') {
        result = std::move(first->set);
        while (peek() == U'&' && peek(1) == U'&') {
          pos_ += 2;
          if (peek() == U'&') {
            set_error("invalid set operation in character class");
            return {};
          }
          auto next = parse_class_operand(depth);
          if (!next) return {};
          result = intersect(result, next->set);
        }
      } else if (peek() == U'-' && peek(1) == U'-') {
        result = std::move(first->set);
        while (peek() == U'-' && peek(1) == U'-') {
          pos_ += 2;
          auto next = parse_class_operand(depth);
          if (!next) return {};
          // Difference is intersection with the complement. Example: "[\w--\d]" leaves A-Z, '_'
          // and a-z.
          result = intersect(result, complement(next->set));
        }
      } else {
        std::optional<Operand> item = std::move(first);
        while (true) {
          // A single '-' forms a range, while "--" is left to the operation check below. Both ends
          // must be single characters, so "[\d-z]" is an error.
          if (peek() == U'-' && peek(1) != U'-') {
            ++pos_;
            if (!item->single) {
              set_error("invalid character class range");
              return {};
            }
            auto last = parse_class_operand(depth);
            if (!last) return {};
            if (!last->single || *last->single < *item->single) {
              set_error("invalid character class range");
              return {};
            }
            // The range is rebuilt from its two ends and folded as a whole, so with ignore_case
            // "[a-c]" also matches A-C.
            item->set = fold({{*item->single, *last->single}});
          }
          result = unite(std::move(result), item->set);
          if (peek() == U']') break;
          // Example: "[ab&&c]" is rejected once the union has started.
          if ((peek() == U'&' && peek(1) == U'&') || (peek() == U'-' && peek(1) == U'-')) {
            set_error("set operations cannot mix with a union");
            return {};
          }
          item = parse_class_operand(depth);
          if (!item) return {};
        }
      }
      if (!eat(U']')) {
        set_error("unterminated character class");
        return {};
      }
    }
    // Union results are already merged, but the empty-class case and complement() both need the
    // normalized form.
    normalize(result);
    return negated ? complement(result) : result;
  }

  // --- code generation ---------------------------------------------------------------------

  static bool nullable(const Node& n) {
    switch (n.kind) {
      case Node::Kind::set: return false;
      case Node::Kind::group: return nullable(n.kids.front());
      case Node::Kind::concat: return std::ranges::all_of(n.kids, nullable);
      case Node::Kind::alt: return std::ranges::any_of(n.kids, nullable);
      case Node::Kind::repeat: return n.min == 0 || nullable(n.kids.front());
      default: return true;
    }
  }

  // The pc the next emitted instruction will get.
  std::uint32_t here() const { return static_cast<std::uint32_t>(regex_.program_.size()); }
  // Once the program is full it sets too_big_ and returns 0; later patches to that index go
  // through at() and land in scratch_.
  std::uint32_t emit(Regex::Inst inst) {
    if (regex_.program_.size() >= kMaxProgram) {
      too_big_ = true;
      return 0;
    }
    regex_.program_.push_back(inst);
    return here() - 1;
  }
  // The instruction at `pc`, or a scratch one once the program stopped growing.
  Regex::Inst& at(std::uint32_t pc) {
    return pc < regex_.program_.size() && !too_big_ ? regex_.program_[pc] : scratch_;
  }

  void emit_node(const Node& n) {
    if (too_big_) return;
    switch (n.kind) {
      case Node::Kind::empty: break;
      case Node::Kind::set: emit({Regex::Op::set, 0, 0, n.set}); break;
      case Node::Kind::begin: emit({Regex::Op::begin}); break;
      case Node::Kind::end: emit({Regex::Op::end}); break;
      case Node::Kind::boundary: emit({Regex::Op::boundary, 0, 0, n.negate ? 1u : 0u}); break;
      // Capture n writes slot 2n before its body and slot 2n+1 after it.
      case Node::Kind::group:
        if (n.capture >= 0)
          emit({Regex::Op::save, 0, 0, static_cast<std::uint32_t>(2 * n.capture)});
        emit_node(n.kids.front());
        if (n.capture >= 0) {
          emit({Regex::Op::save, 0, 0, static_cast<std::uint32_t>(2 * n.capture + 1)});
        }
        break;
      case Node::Kind::concat:
        for (const Node& kid : n.kids) emit_node(kid);
        break;
      // For "a|b|c" it emits: split to a or the next split; a; jump to end; split to b or c; b;
      // jump to end; c. Every split prefers x, so earlier alternatives have higher priority, and
      // all jumps are patched to the common end.
      case Node::Kind::alt: {
        std::vector<std::uint32_t> jumps;
        for (std::size_t k = 0; k + 1 < n.kids.size(); ++k) {
          const std::uint32_t split = emit({Regex::Op::split});
          at(split).x = here();
          emit_node(n.kids[k]);
          jumps.push_back(emit({Regex::Op::jump}));
          at(split).y = here();
        }
        emit_node(n.kids.back());
        for (std::uint32_t j : jumps) at(j).x = here();
        break;
      }
      // Emits min required copies of the body, then either one loop or max-min optional copies.
      // Example: a{2,4} gives a, a, split, a, split, a, and both splits exit to the end.
      case Node::Kind::repeat: {
        const Node& body = n.kids.front();
        // Every iteration starts with the body's groups unset, as in ECMAScript.
        auto reset = [&] {
          if (n.end_group > n.first_group) {
            emit({Regex::Op::reset, static_cast<std::uint32_t>(n.first_group),
                  static_cast<std::uint32_t>(n.end_group)});
          }
        };
        for (std::uint32_t k = 0; k < n.min && !too_big_; ++k) {
          reset();
          emit_node(body);
        }
        auto branch = [&](std::uint32_t split, std::uint32_t into, std::uint32_t out) {
          at(split).x = n.greedy ? into : out;
          at(split).y = n.greedy ? out : into;
        };
        // ECMAScript rejects an optional iteration that matches the empty string, so
        // "(.*)?" at the end leaves its group undefined; a body that can match empty gets a
        // loop slot to check that the iteration moved.
        const bool check = nullable(body);
        std::uint32_t slot = 0;
        if (check) {
          // At most kMaxEmptyLoops loops can have a nullable body; more makes the pattern too
          // complex.
          if (empty_loops_ == kMaxEmptyLoops) {
            too_complex_ = true;
            return;
          }
          slot = empty_loops_++;
        }
        // mark sets this loop's bit in the thread's mask; progress lets the thread continue only
        // once that bit has been cleared, which happens when a character is consumed, so an
        // iteration that matched empty is dropped.
        auto optional_body = [&] {
          if (check) emit({Regex::Op::mark, 0, 0, slot});
          reset();
          emit_node(body);
          if (check) emit({Regex::Op::progress, 0, 0, slot});
        };
        // Loop layout: split, body, jump back to the split. A greedy split enters the body first,
        // a lazy one exits first.
        if (n.unbounded) {
          const std::uint32_t split = emit({Regex::Op::split});
          optional_body();
          emit({Regex::Op::jump, split});
          branch(split, split + 1, here());
        } else {
          std::vector<std::uint32_t> splits;
          // The loop stops once the program is full, so huge counts do not spin.
          for (std::uint32_t k = n.min; k < n.max && !too_big_; ++k) {
            splits.push_back(emit({Regex::Op::split}));
            optional_body();
          }
          for (std::uint32_t s : splits) branch(s, s + 1, here());
        }
        break;
      }
    }
  }

  // Pattern code points and the parse position in them.
  std::u32string p_;
  std::size_t pos_ = 0;
  bool ignore_case_;
  std::string error_;
  // Number of capturing groups opened so far; it becomes groups_.
  int captures_ = 0;
  std::vector<std::u32string> group_names_;
  // Every set the parse created; Op::set instructions refer to them by index.
  std::vector<Set> sets_;
  bool too_big_ = false;
  // Absorbs writes from at() once the program has stopped growing; the result is discarded then
  // anyway.
  Regex::Inst scratch_{Regex::Op::match};
  bool too_complex_ = false;
  std::uint32_t empty_loops_ = 0;  // loops whose body can match empty, each a bit in a mask
  Regex regex_;
};

// Decodes the UTF-8 pattern into code points before parsing, and prefixes any error with the
// pattern text.
Result<Regex> Regex::compile(std::string_view pattern, bool ignore_case) {
  std::u32string cps;
  for (std::size_t i = 0; i < pattern.size();) {
    auto c = utf8::decode(pattern, i);
    if (!c) return fail(ErrorKind::invalid_input, "regular expression is not UTF-8 text");
    cps += *c;
  }
  RegexCompiler compiler(std::move(cps), ignore_case);
  auto regex = compiler.run();
  if (!regex) {
    regex.error().message =
        "invalid regular expression /" + std::string(pattern) + "/: " + regex.error().message;
  }
  return regex;
}

// Returns every capture of the leftmost preferred match, or nullopt when nothing matches.
std::optional<Regex::Captures> Regex::exec(std::string_view input) const {
  // Code points of the input and their byte offsets; bytes that are not UTF-8 become values no
  // set contains.
  std::vector<char32_t> text;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < input.size();) {
    offsets.push_back(i);
    if (auto c = utf8::decode(input, i)) {
      text.push_back(*c);
    } else {
      // Each undecodable byte becomes one position, so offsets stay byte-exact for captures around
      // it.
      text.push_back(0x110000 + static_cast<unsigned char>(input[i]));
      ++i;
    }
  }
  // The extra offset maps an end position at the end of the input back to a byte index.
  offsets.push_back(input.size());
  const std::size_t n = text.size();
  // Two slots for each capture, plus two for group 0, the whole match.
  const std::size_t slots = 2 * (groups_ + 1);
  constexpr int kUnset = -1;

  using State = std::pair<std::uint32_t, std::uint64_t>;
  struct StateHash {
    std::size_t operator()(const State& s) const {
      return std::hash<std::uint64_t>()(s.second * 0x9E3779B97F4A7C15u ^ s.first);
    }
  };
  // A thread's state is its pc plus, inside loops whose body can match empty, the set of those
  // loops whose current iteration has not consumed anything yet (`mask`). Two threads in the
  // same state have the same future, so the later (lower-priority) one is dropped. Threads
  // waiting on a character forget their mask, since consuming one clears it.
  struct List {
    std::vector<std::uint32_t> pcs;
    std::vector<int> caps;  // slots per thread, flat
    // stamp[pc] holds the generation in which pc was last reached, so seen-marks need no clearing:
    // generations only grow.
    std::vector<std::uint32_t> stamp;
    std::unordered_set<State, StateHash> masked;  // states seen with a mask
  };
  List lists[2];
  for (List& l : lists) l.stamp.assign(program_.size(), 0);
  // Capture slots of the thread currently being followed. It is edited in place and restored by
  // frames as the walk backtracks.
  std::vector<int> work(slots, kUnset);
  // Restore frames undo a save or reset once everything after it has been explored, so a sibling
  // branch sees the captures from before it.
  struct Frame {
    std::uint32_t pc;
    std::uint32_t slot;  // a restore frame (work[slot] := old) unless kNoSlot
    int old;
    std::uint64_t mask;
  };
  constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();
  std::vector<Frame> stack;
  stack.reserve(2 * program_.size() + slots);

  // Follows the empty transitions from `start_pc` at position `pos` in priority order, adding
  // the threads that wait on a character (or have matched) to `list`.
  auto add = [&](List& list, std::uint32_t gen, std::uint32_t start_pc, std::size_t pos) {
    // The starting frame carries an empty mask: a thread just past a character, or a fresh one,
    // has no loop iteration without progress.
    stack.push_back({start_pc, kNoSlot, 0, 0});
    while (!stack.empty()) {
      const Frame f = stack.back();
      stack.pop_back();
      if (f.slot != kNoSlot) {
        work[f.slot] = f.old;
        continue;
      }
      const Inst& inst = program_[f.pc];
      const bool waits = inst.op == Op::set || inst.op == Op::match;
      // Threads with no mask, and threads waiting on a character, are deduplicated by pc alone;
      // masked ones by pc and mask together.
      if (f.mask == 0 || waits) {
        if (list.stamp[f.pc] == gen) continue;
        list.stamp[f.pc] = gen;
      } else {
        if (!list.masked.insert({f.pc, f.mask}).second) continue;
      }
      auto go = [&](std::uint32_t pc, std::uint64_t mask) {
        if (mask == 0 && list.stamp[pc] == gen) return;  // seen: skip the push
        stack.push_back({pc, kNoSlot, 0, mask});
      };
      switch (inst.op) {
        case Op::jump: go(inst.x, f.mask); break;
        // y is pushed first so that x is popped and followed first, keeping x's higher priority.
        case Op::split:
          go(inst.y, f.mask);
          go(inst.x, f.mask);
          break;
        case Op::save:
          // The restore frame goes under the continuation, so it runs only after the whole path
          // from pc+1 has been followed.
          stack.push_back({0, inst.arg, work[inst.arg], 0});
          work[inst.arg] = static_cast<int>(pos);
          go(f.pc + 1, f.mask);
          break;
        case Op::reset:
          // Clears slots 2x through 2y-1, the groups of one repeat body, recording each old value
          // for restore.
          for (std::uint32_t slot = 2 * inst.x; slot < 2 * inst.y; ++slot) {
            if (work[slot] == kUnset) continue;
            stack.push_back({0, slot, work[slot], 0});
            work[slot] = kUnset;
          }
          go(f.pc + 1, f.mask);
          break;
        case Op::mark: go(f.pc + 1, f.mask | (std::uint64_t{1} << inst.arg)); break;
        case Op::progress:
          if ((f.mask & (std::uint64_t{1} << inst.arg)) == 0) go(f.pc + 1, f.mask);
          break;
        case Op::begin:
          if (pos == 0) go(f.pc + 1, f.mask);
          break;
        case Op::end:
          if (pos == n) go(f.pc + 1, f.mask);
          break;
        case Op::boundary: {
          // arg 1 means \B: the test passes when a word character lies on exactly one side, unless
          // negated.
          const bool before = pos > 0 && is_word(text[pos - 1]);
          const bool after = pos < n && is_word(text[pos]);
          if ((before != after) != (inst.arg == 1)) go(f.pc + 1, f.mask);
          break;
        }
        case Op::set:
        case Op::match:
          // Records the thread with a copy of its current slots; it moves on only when the main
          // loop consumes a character.
          list.pcs.push_back(f.pc);
          list.caps.insert(list.caps.end(), work.begin(), work.end());
          break;
      }
    }
  };

  std::optional<std::vector<int>> matched;
  // pc 0 is the outer save, so pc 1 is the pattern's first instruction; a leading '^' means only
  // position 0 can start a match.
  const bool anchored = program_.size() > 1 && program_[1].op == Op::begin;
  List* current = &lists[0];
  List* next = &lists[1];
  std::uint32_t generation = 1;
  for (std::size_t pos = 0; pos <= n; ++pos) {
    // A fresh thread is seeded at each position after the existing ones, so later starts have
    // lower priority; seeding stops once a match is found.
    if (!matched && (pos == 0 || !anchored)) {
      std::ranges::fill(work, kUnset);
      add(*current, generation, 0, pos);
    }
    // With no live threads, nothing more can match once seeding has stopped.
    if (current->pcs.empty() && (matched || anchored)) break;
    const std::uint32_t next_generation = generation + 1;
    for (std::size_t t = 0; t < current->pcs.size(); ++t) {
      const Inst& inst = program_[current->pcs[t]];
      const auto caps = current->caps.begin() + static_cast<std::ptrdiff_t>(t * slots);
      // A match cuts off only lower-priority threads; higher ones have already advanced and may
      // overwrite `matched` later.
      if (inst.op == Op::match) {
        matched.emplace(caps, caps + static_cast<std::ptrdiff_t>(slots));
        break;  // threads after this one have lower priority
      }
      // The end of input and undecodable bytes match no set.
      if (pos < n && contains_code_point(inst.arg, text[pos])) {
        // The surviving thread's slots become the working copy for its empty-move walk at the next
        // position.
        std::copy(caps, caps + static_cast<std::ptrdiff_t>(slots), work.begin());
        add(*next, next_generation, current->pcs[t] + 1, pos + 1);
      }
    }
    // Clears the list for reuse as the next one; its stamps need no reset because the generation
    // moves on.
    current->pcs.clear();
    current->caps.clear();
    current->masked.clear();
    std::swap(current, next);
    generation = next_generation;
  }
  if (!matched) return std::nullopt;

  // Groups left unset keep their default-constructed value.
  Captures out(groups_ + 1);
  for (std::size_t g = 0; g <= groups_; ++g) {
    const int begin = (*matched)[2 * g], end = (*matched)[2 * g + 1];
    if (begin == kUnset || end == kUnset) continue;
    const std::size_t from = offsets[static_cast<std::size_t>(begin)];
    out[g] = input.substr(from, offsets[static_cast<std::size_t>(end)] - from);
  }
  return out;
}

// The same binary search as contains(), over the sorted, disjoint ranges copied in at compile
// time.
bool Regex::contains_code_point(std::uint32_t set, char32_t c) const {
  const auto& ranges = sets_[set];
  auto it = std::ranges::upper_bound(ranges, c, {}, &Range::first);
  return it != ranges.begin() && c <= std::prev(it)->last;
}

}  // namespace platform::url_pattern_detail
