/*
 * Quotes a value for an error line by walking it from the front. Plain ASCII and whole printable
 * UTF-8 sequences are copied; anything else is escaped one byte at a time. A broken sequence
 * therefore costs only its first byte, and the walk resumes at the next.
 */
#include "classlib/linux/shown_value.h"

#include <cstdio>
#include <cstdlib>

namespace linux_backend {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text` whose
// character is printable (no C1 control, no surrogate, nothing past
// U+10FFFF), or 0.
std::size_t PrintableSequence(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t character = 0;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, character = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, character = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, character = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    character = character << 6 | (byte(i) & 0x3F);
  }
  // Indexed by length: the smallest character that needs that many bytes. E0 80 AF decodes to
  // 0x2F, below 0x800, so it is refused as overlong.
  const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (character < shortest[length] || character > 0x10FFFF) return 0;
  if (character < 0xA0 || (character >= 0xD800 && character <= 0xDFFF)) return 0;
  return length;
}

std::string Escaped(unsigned char byte) {
  switch (byte) {
    case '\n': return "\\n";
    case '\t': return "\\t";
    case '\r': return "\\r";
    case '"': return "\\\"";
    case '\\': return "\\\\";
  }
  // Backslash, x, two digits and the terminating null fill it exactly.
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02x", byte);
  return hex;
}

}  // namespace

std::string Shown(std::string_view value, std::size_t limit) {
  std::string shown = "\"";
  std::size_t characters = 0;
  while (!value.empty()) {
    // Tested before a character is taken, so a value of exactly `limit` characters gets no dots.
    // An escape counts as one character, however long it prints.
    if (characters == limit) {
      shown += "...";
      break;
    }
    const unsigned char lead = static_cast<unsigned char>(value.front());
    std::size_t taken = 1;
    if (lead >= 0x20 && lead < 0x7F && lead != '"' && lead != '\\') {
      shown += value.front();
    } else if (const std::size_t sequence = lead >= 0x80 ? PrintableSequence(value) : 0) {
      shown.append(value.substr(0, sequence));
      taken = sequence;
    } else {
      shown += Escaped(lead);
    }
    value.remove_prefix(taken);
    ++characters;
  }
  return shown + "\"";
}

std::string ShownVariable(const char* variable) {
  const char* value = std::getenv(variable);
  return Shown(value ? value : "");
}

}  // namespace linux_backend
