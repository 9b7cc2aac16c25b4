#include "platform/glob.hpp"

#include <algorithm>
#include <optional>

#include "platform/utf8.hpp"

namespace platform {
namespace {

// Bytes that are not UTF-8 decode to values above Unicode, one per byte, so text that is not
// UTF-8 still matches "?" and "*" but no literal or class of a (valid UTF-8) pattern.
constexpr char32_t kInvalidByteBase = 0x110000;

std::vector<char32_t> decode_text(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (auto cp = utf8::decode(s, i)) {
      out.push_back(*cp);
    } else {
      out.push_back(kInvalidByteBase + static_cast<unsigned char>(s[i]));
      ++i;
    }
  }
  return out;
}

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  auto error = [&](std::string_view what) {
    return fail(ErrorKind::invalid_input,
                "glob pattern \"" + std::string(pattern) + "\": " + std::string(what));
  };
  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < pattern.size();) {
    auto cp = utf8::decode(pattern, i);
    if (!cp) return error("not UTF-8 text");
    cps.push_back(*cp);
  }

  GlobPattern glob;
  glob.text_ = std::string(pattern);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == U'*') {
      // Runs of stars mean the same as one.
      if (glob.items_.empty() || glob.items_.back().kind != Kind::any_run) {
        glob.items_.push_back({.kind = Kind::any_run});
      }
    } else if (c == U'?') {
      glob.items_.push_back({.kind = Kind::any_one});
    } else if (c == U'\\') {
      if (++i == cps.size()) return error("ends with a lone \"\\\"");
      glob.items_.push_back({.kind = Kind::literal, .ch = cps[i]});
    } else if (c == U'[') {
      Item item{.kind = Kind::set};
      item.begin = static_cast<std::uint32_t>(glob.ranges_.size());
      std::size_t j = i + 1;
      if (j < cps.size() && (cps[j] == U'!' || cps[j] == U'^')) {
        item.negated = true;
        ++j;
      }
      const std::size_t members_start = j;
      bool closed = false;
      while (j < cps.size()) {
        char32_t first = cps[j];
        if (first == U']' && j != members_start) {
          closed = true;
          break;
        }
        if (first == U'\\') {
          if (++j == cps.size()) break;
          first = cps[j];
        }
        ++j;
        char32_t last = first;
        // "a-z" is a range unless the "-" is the last member.
        if (j + 1 < cps.size() && cps[j] == U'-' && cps[j + 1] != U']') {
          j += 1;
          last = cps[j];
          if (last == U'\\') {
            if (++j == cps.size()) break;
            last = cps[j];
          }
          ++j;
          if (last < first) return error("reversed range in a character class");
        }
        glob.ranges_.push_back({first, last});
      }
      if (!closed) return error("unclosed character class \"[\"");
      item.end = static_cast<std::uint32_t>(glob.ranges_.size());
      glob.items_.push_back(item);
      i = j;
    } else {
      glob.items_.push_back({.kind = Kind::literal, .ch = c});
    }
  }
  return glob;
}

bool GlobPattern::is_literal() const {
  return std::ranges::all_of(items_, [](const Item& item) { return item.kind == Kind::literal; });
}

bool GlobPattern::item_matches(const Item& item, char32_t c) const {
  switch (item.kind) {
    case Kind::literal: return item.ch == c;
    case Kind::any_one: return true;
    case Kind::set: {
      bool in = false;
      for (std::uint32_t r = item.begin; r < item.end && !in; ++r) {
        in = ranges_[r].first <= c && c <= ranges_[r].last;
      }
      return in != item.negated;
    }
    case Kind::any_run: break;
  }
  return false;
}

bool GlobPattern::matches(std::string_view text) const {
  // Greedy scan that remembers only the last star: when a later item fails, that star takes
  // one more character and the scan resumes after it. Earlier stars never need revisiting,
  // since the last star can absorb anything they could have.
  const std::vector<char32_t> s = decode_text(text);
  std::size_t p = 0, t = 0;
  std::optional<std::size_t> star_item;
  std::size_t star_text = 0;
  while (t < s.size()) {
    if (p < items_.size() && items_[p].kind == Kind::any_run) {
      star_item = p++;
      star_text = t;
    } else if (p < items_.size() && item_matches(items_[p], s[t])) {
      ++p;
      ++t;
    } else if (star_item) {
      p = *star_item + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < items_.size() && items_[p].kind == Kind::any_run) ++p;
  return p == items_.size();
}

}  // namespace platform
