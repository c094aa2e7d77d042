// A value from the environment as an error line shows it: quoted, shortened,
// and with every control character escaped, so that whatever a variable
// holds (a newline, a terminal's escape sequence, 100 kB) the line stays one
// short line of text.
#pragma once

#include <string>
#include <string_view>

namespace linux_backend {

// `value` in double quotes: at most `limit` characters of it, then "...";
// control characters, quotes, backslashes and bytes that are not UTF-8 as C
// escapes (\n, \", \\, \x1b).
std::string Shown(std::string_view value, std::size_t limit = 60);
// The variable's value, Shown; "" where it is not set.
std::string ShownVariable(const char* variable);

}  // namespace linux_backend
