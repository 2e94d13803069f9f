// Console: the text the dialogue prints, and a reader over standard input that takes one
// character at a time and keeps only where it stands in the current line, so that its memory
// stays the same whatever is typed, and throwing away the rest of a line behaves the same on
// a terminal, a pipe and a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

struct Console {
  std::FILE *in;
  std::FILE *out;
  bool midLine = false; // the line last read from has characters not read yet
  bool ended = false;   // `in` has ended or failed: nothing more will come from it
};

// Prints the text and flushes it, so that it is visible before any input is awaited. Text
// that cannot be printed has nowhere else to go and changes nothing else in the run.
void say(Console &console, const char *text);

// Reads and drops what is left of the line last read from, up to its line end.
void discardLine(Console &console);

// Reads a hexadecimal number: white space and empty lines first, then an optional 0x or 0X,
// then digits up to the first other character, which is taken but belongs to the rest of
// its line. Empty when the text is not a hex number or the input ends first. A longer number
// keeps its low 32 bits.
std::optional<std::uint32_t> scanHex(Console &console);

// Waits until one more character comes from the input, past the current line (discard that
// first). When the input has ended it returns at once, unless the input is an interactive
// console: there, end of input does not end the wait, so that the messages stay on screen.
void awaitCharacter(Console &console);
