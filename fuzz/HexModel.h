// HexModel: what the dialogue must read from a console text, worked out on the whole text at
// once and apart from the program's own line reader, so that the fuzz targets can compare.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

struct ModelRead {
  bool found;          // the text at this prompt begins with a hex number
  std::uint32_t value; // its last eight digits, as the program's 32-bit reader keeps them
  std::size_t resume;  // where the next prompt starts: after the line the number ends on
};

inline int modelDigit(char c) {
  const std::string digits = "0123456789abcdef";
  const char lower = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
  const std::size_t at = digits.find(lower);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

// Reads one prompt's answer from `text`, starting at `from` (the start of a line).
inline ModelRead modelRead(const std::string &text, std::size_t from) {
  const std::size_t start = text.find_first_not_of(" \t\n\v\f\r", from);
  if (start == std::string::npos) {
    return {false, 0, text.size()};
  }
  std::size_t digits = start;
  if (text.compare(start, 2, "0x") == 0 || text.compare(start, 2, "0X") == 0) {
    if (start + 2 < text.size() && modelDigit(text[start + 2]) >= 0) {
      digits = start + 2;
    }
  }
  std::size_t end = digits;
  while (end < text.size() && modelDigit(text[end]) >= 0) {
    ++end;
  }
  if (end == digits) {
    return {false, 0, text.size()};
  }
  std::uint32_t value = 0;
  for (std::size_t i = end - std::min<std::size_t>(end - digits, 8); i < end; ++i) {
    value = (value << 4U) | static_cast<std::uint32_t>(modelDigit(text[i]));
  }
  const std::size_t lineEnd = text.find('\n', end);
  return {true, value, lineEnd == std::string::npos ? text.size() : lineEnd + 1};
}
