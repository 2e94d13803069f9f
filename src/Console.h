// Console: the text the dialogue prints, and a line reader over standard input that keeps
// the unread rest of the current line, so that throwing it away never waits for more input
// and behaves the same on a terminal, a pipe and a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

struct Console {
  std::FILE *in;
  std::FILE *out;
  std::string line{};   // the line last taken from `in`, its line end included
  std::size_t next = 0; // index of the first character of `line` not read yet
  bool ended = false;   // `in` has ended or failed: nothing more will come from it
};

// Prints the text and flushes it, so that it is visible before any input is awaited.
// False when it could not be written.
bool say(Console &console, const char *text);

// Drops what is left of the current line; never reads, so never waits.
void discardLine(Console &console);

// Reads a hexadecimal number: white space and empty lines first, then an optional 0x or 0X,
// then digits up to the first other character, which stays unread. Empty when the text is
// not a hex number or the input ends first. A longer number keeps its low 32 bits.
std::optional<std::uint32_t> scanHex(Console &console);

// Waits until one more character comes from the input, past the current line (discard that
// first); returns at once when the input has ended.
void awaitCharacter(Console &console);
