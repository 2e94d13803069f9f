// Console: printing the dialogue's text and reading hex numbers a line at a time.
#include "Console.h"

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The digit's value, or -1. Spelled out so that no locale can change what counts.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Replaces the current line with the next one; false when the input has nothing left.
bool takeLine(Console &console) {
  console.line.clear();
  console.next = 0;
  while (!console.ended) {
    const int c = std::fgetc(console.in);
    if (c == EOF) {
      // Once ended, never read again: a closed input must not be polled or waited on.
      console.ended = true;
      break;
    }
    console.line.push_back(static_cast<char>(c));
    if (c == '\n') {
      return true;
    }
  }
  return !console.line.empty();
}

} // namespace

bool say(Console &console, const char *text) {
  return std::fputs(text, console.out) != EOF && std::fflush(console.out) == 0;
}

void discardLine(Console &console) {
  console.line.clear();
  console.next = 0;
}

std::optional<std::uint32_t> scanHex(Console &console) {
  const std::string &line = console.line;
  std::size_t at = console.next;
  for (;;) {
    while (at < line.size() && isSpace(line[at])) {
      ++at;
    }
    if (at < line.size()) {
      break;
    }
    if (!takeLine(console)) {
      return std::nullopt;
    }
    at = 0;
  }
  console.next = at;
  // The prefix counts only when a digit follows it, so "0x" on its own reads as the 0 typed.
  if (line[at] == '0' && at + 2 < line.size() && (line[at + 1] == 'x' || line[at + 1] == 'X') &&
      hexDigit(line[at + 2]) >= 0) {
    at += 2;
  }
  if (hexDigit(line[at]) < 0) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  // Unsigned arithmetic wraps, so however many digits are typed the low bits stay exact.
  for (; at < line.size() && hexDigit(line[at]) >= 0; ++at) {
    value = value * 16U + static_cast<std::uint32_t>(hexDigit(line[at]));
  }
  console.next = at;
  return value;
}

void awaitCharacter(Console &console) {
  if (!console.ended && std::fgetc(console.in) == EOF) {
    console.ended = true;
  }
}
