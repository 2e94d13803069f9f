// Platform: process start-up, opening the image and waiting on an interactive console, for
// Windows (msvcrt and the console API) and for POSIX systems.
#include "Platform.h"

#ifdef _WIN32

#include <io.h>
#include <windows.h>

// Nothing to guard: msvcrt marks descriptors 0, 1 and 2 as open at start even when the
// program has no standard handles, so _wfopen never hands one of them to the image.
void prepareProcess() {}

std::FILE *openForUpdate(const PathChar *path) {
  return _wfopen(path, L"r+b");
}

// After Ctrl-Z, msvcrt answers end of input for good, even after clearerr; the console
// itself still waits for a fresh Enter.
ConsoleWait awaitConsoleLine(std::FILE *in) {
  const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(in)));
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

#else

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

void prepareProcess() {
  // Open files take the lowest free descriptor: with a standard one closed, the image would
  // become the console, and prompts would be written into it.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // Every lower descriptor is open by now, so this one is the lowest free.
      (void)::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
  }
  // A console whose reader went away, or a file-size limit, must fail a write, not end the
  // run between its two bytes. Should this fail, the run is no worse off than without it.
  (void)std::signal(SIGPIPE, SIG_IGN);
  (void)std::signal(SIGXFSZ, SIG_IGN);
}

std::FILE *openForUpdate(const PathChar *path) {
  std::FILE *file = std::fopen(path, "r+b");
  // Without a null device to fill a closed standard descriptor, the image could sit on it.
  if (file != nullptr && ::fileno(file) <= STDERR_FILENO) {
    (void)std::fclose(file);
    return nullptr;
  }
  return file;
}

ConsoleWait awaitConsoleLine(std::FILE *in) {
  // A terminal that hung up is no longer one, and answers end of input at once and forever.
  if (::isatty(::fileno(in)) == 0) {
    return ConsoleWait::Gone;
  }
  std::clearerr(in);
  if (std::fgetc(in) != EOF) {
    return ConsoleWait::Typed;
  }
  return std::ferror(in) != 0 ? ConsoleWait::Gone : ConsoleWait::Ended;
}

#endif
