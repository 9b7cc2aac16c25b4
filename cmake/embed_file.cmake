# Script mode: writes OUT, a C++ source holding the bytes of IN as jorv::embedded::SYMBOL().
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.
#include <string_view>
namespace jorv::embedded {
namespace {
constexpr char data[${size} + 1] = {
${bytes}'\\0'};
}
std::string_view ${SYMBOL}() { return {data, ${size}}; }
}  // namespace jorv::embedded
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
