// Platform, Windows (msvcrt and the console API): process start-up, opening, sizing, syncing
// and checking the image file, and waiting on a console window.
#include "Platform.h"

#include <io.h>
#include <windows.h>

namespace {

HANDLE handleOf(std::FILE *file) {
  // msvcrt hands out an OS handle as an integer; turning it back is the documented way.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
}

} // namespace

// Nothing to guard: msvcrt marks descriptors 0, 1 and 2 as open at start even when the
// program has no standard handles, so _wfopen never hands one of them to the image.
void prepareProcess() {}

std::FILE *openForUpdate(const PathChar *path) {
  return _wfopen(path, L"r+b");
}

std::optional<std::int64_t> fileSize(std::FILE *file) {
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handleOf(file), &size) == 0) {
    return std::nullopt;
  }
  return std::int64_t{size.QuadPart};
}

// _commit is FlushFileBuffers on the descriptor's handle.
bool syncFile(std::FILE *file) {
  return _commit(_fileno(file)) == 0;
}

// msvcrt opens the file shared for reading and writing but not for deleting, so while it is
// open no other program can rename or delete it: the path still leads to it.
bool isStillAt(std::FILE * /*file*/, const PathChar * /*path*/) {
  return true;
}

// After Ctrl-Z, msvcrt answers end of input for good, even after clearerr; the console
// itself still waits for a fresh Enter.
ConsoleWait awaitConsoleLine(std::FILE *in) {
  const HANDLE console = handleOf(in);
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || GetConsoleMode(console, &mode) == 0) {
    return ConsoleWait::Gone;
  }
  wchar_t line[256];
  DWORD read = 0;
  if (ReadConsoleW(console, line, sizeof line / sizeof line[0], &read, nullptr) == 0) {
    return ConsoleWait::Gone;
  }
  return read > 0 ? ConsoleWait::Typed : ConsoleWait::Ended;
}
