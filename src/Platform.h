// Platform: the few things that differ between Windows and POSIX systems, kept in this one
// place so that the dialogue and the image code are the same on every platform.
#pragma once

#include <cstdio>

#ifdef _WIN32

// Windows file names are UTF-16. Narrowed to the ANSI code page, a name with characters
// outside it (Japanese, accented, emoji) no longer opens, so paths stay wide from the
// command line to the open call. The program is linked with -municode to start at wmain.
using PathChar = wchar_t;
#define ENTRY_POINT wmain

#else

using PathChar = char;
#define ENTRY_POINT main

#endif

// Makes the process safe to run however it was started, before it opens anything: no closed
// standard stream for the image to take the place of, no signal that kills it in mid-run.
void prepareProcess();

// Opens an existing file for reading and writing, binary, without truncating or creating it.
std::FILE *openForUpdate(const PathChar *path);

enum class ConsoleWait {
  Typed, // the user pressed Enter
  Ended, // the console answered end of input again (Ctrl-D, Ctrl-Z)
  Gone,  // not an interactive console, or it has gone away: nothing to wait on
};

// Waits, on an interactive console whose input has ended, for a fresh line from the user.
ConsoleWait awaitConsoleLine(std::FILE *in);
