// Console: printing the dialogue's text and reading hex numbers one character at a time.
#include "Console.h"

#include "Platform.h"

namespace {

bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The digit's value, or -1. Spelled out so that no locale can change what counts.
int hexDigit(int c) {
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

// The next character, or EOF. Once the input has ended it is never read again: a closed
// input must not be polled or waited on.
int take(Console &console) {
  if (console.ended) {
    return EOF;
  }
  const int c = std::fgetc(console.in);
  console.ended = c == EOF;
  console.midLine = c != EOF && c != '\n';
  return c;
}

// An end of input that a person typed on a console may be followed by as many more; the
// wait gives up after this many, so that a console that only ever answers so cannot spin it.
constexpr int MostEndsAtTheWait = 100;

} // namespace

void say(Console &console, const char *text) {
  (void)std::fputs(text, console.out);
  (void)std::fflush(console.out);
}

void discardLine(Console &console) {
  while (console.midLine) {
    (void)take(console);
  }
}

std::optional<std::uint32_t> scanHex(Console &console) {
  int c = take(console);
  while (isSpace(c)) {
    c = take(console);
  }
  const bool zero = c == '0';
  if (zero) {
    c = take(console);
    // The prefix counts only when a digit follows it, so "0x" on its own reads as the 0 typed.
    if (c == 'x' || c == 'X') {
      c = take(console);
    }
  }
  if (!zero && hexDigit(c) < 0) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  // Unsigned arithmetic wraps, so however many digits are typed the low bits stay exact.
  for (; hexDigit(c) >= 0; c = take(console)) {
    value = value * 16U + static_cast<std::uint32_t>(hexDigit(c));
  }
  return value;
}

void awaitCharacter(Console &console) {
  if (take(console) != EOF) {
    return;
  }
  for (int ends = 0; ends < MostEndsAtTheWait; ++ends) {
    if (awaitConsoleLine(console.in) != ConsoleWait::Ended) {
      return;
    }
  }
}
