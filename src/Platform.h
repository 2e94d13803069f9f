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

inline std::FILE *openForUpdate(const PathChar *path) {
  return _wfopen(path, L"r+b");
}

// The console's text mode already turns CR LF into LF on input and LF into CR LF on output.
inline void prepareConsole() {}

#else

#include <csignal>

using PathChar = char;
#define ENTRY_POINT main

inline std::FILE *openForUpdate(const PathChar *path) {
  return std::fopen(path, "r+b");
}

// A console whose reader went away must not kill the run between its two writes; should
// this fail, the run is no worse off than without it.
inline void prepareConsole() {
  (void)std::signal(SIGPIPE, SIG_IGN);
}

#endif
