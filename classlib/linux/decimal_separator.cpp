// The user's decimal separator, in UTF-8 as everything the program draws
// and tells screen readers is. A locale's strings are in its own character
// set: ps_AF's separator (U+066B) is one byte in ISIRI-3342 and four in
// GB18030, which drawn as UTF-8 would show nothing, and take the decimals
// with it.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <string>
#include <string_view>

#include "classlib/backend.h"

namespace {

bool IsUtf8(std::string_view codeset) { return codeset == "UTF-8" || codeset == "utf8"; }

// The text in UTF-8, or empty where the character set is unknown to iconv
// or the text is not valid in it.
std::string ToUtf8(const std::string& text, const char* codeset) {
  iconv_t converter = iconv_open("UTF-8", codeset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return {};
  std::string in = text;
  std::string out(text.size() * 4 + 4, '\0');
  char* from = in.data();
  char* to = out.data();
  std::size_t in_left = in.size(), out_left = out.size();
  const bool converted = iconv(converter, &from, &in_left, &to, &out_left) != static_cast<std::size_t>(-1) &&
                         iconv(converter, nullptr, nullptr, &to, &out_left) != static_cast<std::size_t>(-1);
  iconv_close(converter);
  if (!converted) return {};
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

namespace backend {

std::string DecimalSeparator() {
  // Read from the user's locale without switching the program's own, which
  // stays "C" for every other use of numbers.
  locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (!user) return ".";
  const std::string separator = nl_langinfo_l(RADIXCHAR, user);
  // The character set of the numeric category itself (glibc keeps one per
  // category), which LC_CTYPE need not share.
  const std::string codeset = nl_langinfo_l(_NL_NUMERIC_CODESET, user);
  freelocale(user);
  const std::string utf8 = IsUtf8(codeset) ? separator : ToUtf8(separator, codeset.c_str());
  return utf8.empty() ? "." : utf8;
}

}  // namespace backend
