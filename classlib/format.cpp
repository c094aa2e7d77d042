/*
 * Expands directives in one left-to-right scan, each taking the next argument except %%, which
 * takes none. An argument must hold exactly the type its directive asks for, so an integer given
 * to %f throws instead of being converted. Surplus arguments are ignored.
 */
#include "classlib/format.h"

#include <cctype>
#include <cstdio>
#include <vector>

TFormatSettings FormatSettings;

namespace {

constexpr int kDefaultDecimals = 2;

// snprintf works in the C locale here (the program never sets LC_NUMERIC),
// so its point is always '.', which is then swapped for the locale's own.
std::string FixedPoint(double value, int decimals, const std::string& separator) {
  // Large enough for any finite double: a sign, 309 digits, the point and the 99 decimals that
  // Format allows make 410 characters.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  if (const auto point = text.find('.'); point != std::string::npos) {
    text.replace(point, 1, separator);
  }
  return text;
}

template <class T>
const T& Argument(const std::vector<TFormatArg>& args, std::size_t index, std::string_view format) {
  if (index >= args.size()) {
    throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
  }
  const T* value = std::get_if<T>(&args[index]);
  if (!value) {
    throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
  }
  return *value;
}

}  // namespace

std::string Format(std::string_view format, std::initializer_list<TFormatArg> arg_list,
                   const TFormatSettings& settings) {
  const std::vector<TFormatArg> args(arg_list);
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (++i >= format.size()) throw EConvertError("Format '" + std::string(format) + "' invalid");
    int decimals = kDefaultDecimals;
    if (format[i] == '.') {
      // A point without digits means no decimals, so %.f turns 2.7 into 3. The loop leaves `i` on
      // the directive letter: for %.12f `decimals` goes 1, then 12, and `i` stops at the f.
      decimals = 0;
      while (++i < format.size() && std::isdigit(static_cast<unsigned char>(format[i]))) {
        decimals = decimals * 10 + (format[i] - '0');
        // Checked after each digit, so a long run of digits throws before the number can overflow.
        if (decimals > 99) throw EConvertError("Format '" + std::string(format) + "' invalid");
      }
      if (i >= format.size()) throw EConvertError("Format '" + std::string(format) + "' invalid");
    }
    switch (format[i]) {
      case '%': out += '%'; break;
      case 'd': out += std::to_string(Argument<std::int64_t>(args, next++, format)); break;
      case 's': out += Argument<std::string_view>(args, next++, format); break;
      case 'f':
        out += FixedPoint(Argument<double>(args, next++, format), decimals, settings.DecimalSeparator);
        break;
      default: throw EConvertError("Format '" + std::string(format) + "' invalid");
    }
  }
  return out;
}
