// Number formatting in the library's manner: printf-like directives, the
// locale's decimal separator, no digit grouping.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

struct TFormatSettings {
  std::string DecimalSeparator = ".";
};

extern TFormatSettings FormatSettings;

class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TFormatArg = std::variant<std::int64_t, double, std::string_view>;

// Directives: %d, %s, %f (two decimals) and %.Nf, %%. A directive that does
// not match its argument, or a missing argument, throws EConvertError.
std::string Format(std::string_view format, std::initializer_list<TFormatArg> args,
                   const TFormatSettings& settings = FormatSettings);
