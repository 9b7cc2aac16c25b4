// The accelerator parse: "Ctrl+Shift+K" into modifier bits and one key named by its W3C UI Events
// code. Keys are accepted by their code ("KeyK", "ArrowUp") and, for most, a short form ("K",
// "Up"); letter case never matters.

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "platform/app.hpp"

namespace platform {
namespace {

// Upper-cases byte by byte, casting through unsigned char so that bytes above 127 do not reach
// std::toupper as negative values; every name comparison below runs on these upper-case copies,
// which is what makes letter case never matter.
std::string upper(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

// Strips spaces around each piece so that "Ctrl + K" parses the same as "Ctrl+K".
std::string_view trim(std::string_view text) {
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The word is compared with the upper-cased piece as it stands, so a word added to the table below
// must be written in upper case or it never matches.
struct ModifierWord {
  std::string_view word;
  std::uint32_t bit;
};
// "Command or Control" is Control everywhere but on a Mac.
constexpr std::array<ModifierWord, 12> kModifiers{{
    {"OPTION", modifier::alt},
    {"ALT", modifier::alt},
    {"CONTROL", modifier::control},
    {"CTRL", modifier::control},
    {"COMMAND", modifier::super},
    {"CMD", modifier::super},
    {"SUPER", modifier::super},
    {"SHIFT", modifier::shift},
    {"COMMANDORCONTROL", modifier::control},
    {"COMMANDORCTRL", modifier::control},
    {"CMDORCTRL", modifier::control},
    {"CMDORCONTROL", modifier::control},
}};

// The code is what the parse returns, kept in its written case; only the comparison upper-cases
// it.
struct NamedKey {
  std::string_view code;
  std::string_view short_form;  // "" when the code is the only name
};
// Checked in order with case ignored on both sides, and the first match wins; a name is looked up
// here before the letter, digit and numbered rules below.
constexpr NamedKey kNamedKeys[] = {
    {"Backquote", "`"},
    {"Backslash", "\\"},
    {"BracketLeft", "["},
    {"BracketRight", "]"},
    {"Comma", ","},
    {"Equal", "="},
    {"Minus", "-"},
    {"Period", "."},
    {"Quote", "'"},
    {"Semicolon", ";"},
    {"Slash", "/"},
    {"Backspace", ""},
    {"CapsLock", ""},
    {"Enter", "Return"},
    {"Space", ""},
    {"Tab", ""},
    {"Delete", "Del"},
    {"End", ""},
    {"Home", ""},
    {"Insert", ""},
    {"PageDown", ""},
    {"PageUp", ""},
    {"PrintScreen", ""},
    {"ScrollLock", ""},
    {"Pause", ""},
    {"Escape", "Esc"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"ArrowUp", "Up"},
    {"NumLock", ""},
    {"NumpadAdd", ""},
    {"NumpadDecimal", ""},
    {"NumpadDivide", ""},
    {"NumpadEnter", ""},
    {"NumpadEqual", ""},
    {"NumpadMultiply", ""},
    {"NumpadSubtract", ""},
    {"AudioVolumeDown", "VolumeDown"},
    {"AudioVolumeMute", "VolumeMute"},
    {"AudioVolumeUp", "VolumeUp"},
    {"MediaPlayPause", ""},
    {"MediaStop", ""},
    {"MediaTrackNext", ""},
    {"MediaTrackPrevious", ""},
};

// The code of a key name, or "" when the name is no key.
std::string key_code(std::string_view piece) {
  const std::string name = upper(piece);
  for (const NamedKey& key : kNamedKeys) {
    if (name == upper(key.code) || (!key.short_form.empty() && name == upper(key.short_form))) {
      return std::string(key.code);
    }
  }
  // Accepts the prefix followed by one or two digits with no leading zero, within [first, last]:
  // "F12" gives 12, while "F01", "F25" and "F" give nothing.
  auto numbered = [&](std::string_view prefix, int first, int last) -> std::optional<int> {
    if (!name.starts_with(prefix)) return std::nullopt;
    std::string_view digits = std::string_view(name).substr(prefix.size());
    if (digits.empty() || digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) {
      return std::nullopt;
    }
    if (!std::ranges::all_of(digits, [](unsigned char c) { return std::isdigit(c) != 0; })) {
      return std::nullopt;
    }
    int number = std::stoi(std::string(digits));
    if (number < first || number > last) return std::nullopt;
    return number;
  };
  // A lone letter such as "k" becomes "K", then "KeyK".
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return "Key" + name;
  // The code form, such as "keyq", is rebuilt from its letter so the result always reads "KeyQ".
  if (name.size() == 4 && name.starts_with("KEY") && name[3] >= 'A' && name[3] <= 'Z') {
    return "Key" + name.substr(3);
  }
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return "Digit" + name;
  if (auto digit = numbered("DIGIT", 0, 9)) return "Digit" + std::to_string(*digit);
  if (auto function = numbered("F", 1, 24)) return "F" + std::to_string(*function);
  if (auto pad = numbered("NUMPAD", 0, 9)) return "Numpad" + std::to_string(*pad);
  return "";
}

}  // namespace

// Each piece between '+' signs is a modifier, whose bit is ORed in so a repeated modifier does
// nothing, or the one key. For "ctrl+Shift+k" the modifiers are control and shift and the key is
// "KeyK". A trailing '+' or "Ctrl++" leaves an empty piece and fails, so the plus key can only be
// named "Equal" or "=".
Result<Shortcut> parse_accelerator(std::string_view text) {
  Shortcut shortcut;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    std::string_view piece =
        trim(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
    if (piece.empty()) {
      return fail(ErrorKind::invalid_input, "an empty piece where a modifier or key belongs");
    }
    const std::string word = upper(piece);
    auto found = std::ranges::find(kModifiers, word, &ModifierWord::word);
    if (found != kModifiers.end()) {
      shortcut.modifiers |= found->bit;
    } else {
      std::string code = key_code(piece);
      if (code.empty()) {
        return fail(ErrorKind::invalid_input, "unknown key '" + std::string(piece) + "'");
      }
      if (!shortcut.key.empty()) {
        return fail(ErrorKind::invalid_input,
                    "more than one key ('" + shortcut.key + "' and '" + code + "')");
      }
      shortcut.key = std::move(code);
    }
    // The last piece has no '+' after it, which ends the loop after that piece has been handled.
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // "Ctrl+Shift" sets modifiers but no key, and is refused here.
  if (shortcut.key.empty()) return fail(ErrorKind::invalid_input, "no key, only modifiers");
  return shortcut;
}

}  // namespace platform
