// Platform: process start-up, opening the image and waiting on an interactive console, for
// Windows (msvcrt and the console API), for POSIX systems, and for a web page (Emscripten).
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
  // msvcrt hands out an OS handle as an integer; turning it back is the documented way.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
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

#ifdef __EMSCRIPTEN__

#include <emscripten.h>

// In a web page the image is the file the user gave the page, held by the page's script: read
// from its bytes, written in place where the browser allows it (each write awaited, so that a
// byte is in the file before the next prompt), else kept for a download when the file closes.
EM_ASYNC_JS(int, pageOpenImage, (const char *path),
            { return await Module.rurarove.openImage(UTF8ToString(path)); });
EM_JS(int, pageReadImage, (double at, char *buffer, int size),
      { return Module.rurarove.readImage(at, buffer, size); });
EM_ASYNC_JS(int, pageWriteImage, (double at, const char *buffer, int size),
            { return await Module.rurarove.writeImage(at, HEAPU8.slice(buffer, buffer + size)); });
EM_JS(double, pageImageSize, (), { return Module.rurarove.imageSize(); });
EM_JS(int, pageCloseImage, (), { return Module.rurarove.closeImage(); });

namespace {

struct PageImage {
  double position = 0;
};

ssize_t readPageImage(void *cookie, char *buffer, std::size_t size) {
  auto *image = static_cast<PageImage *>(cookie);
  const int read = pageReadImage(image->position, buffer, static_cast<int>(size));
  image->position += read;
  return read;
}

ssize_t writePageImage(void *cookie, const char *buffer, std::size_t size) {
  auto *image = static_cast<PageImage *>(cookie);
  const int written = pageWriteImage(image->position, buffer, static_cast<int>(size));
  if (written < 0) {
    return -1;
  }
  image->position += written;
  return written;
}

int seekPageImage(void *cookie, off_t *offset, int whence) {
  auto *image = static_cast<PageImage *>(cookie);
  double base = 0;
  if (whence == SEEK_CUR) {
    base = image->position;
  } else if (whence == SEEK_END) {
    base = pageImageSize();
  }
  const double position = base + static_cast<double>(*offset);
  if (position < 0) {
    return -1;
  }
  image->position = position;
  *offset = static_cast<off_t>(position);
  return 0;
}

int closePageImage(void *cookie) {
  delete static_cast<PageImage *>(cookie);
  return pageCloseImage();
}

} // namespace

std::FILE *openForUpdate(const PathChar *path) {
  if (pageOpenImage(path) == 0) {
    return nullptr;
  }
  cookie_io_functions_t io{readPageImage, writePageImage, seekPageImage, closePageImage};
  std::FILE *file = ::fopencookie(new PageImage, "r+", io);
  if (file == nullptr) {
    (void)pageCloseImage();
  }
  return file;
}

// The page's input ends only when the page ends the run, to start another: nothing to wait on.
ConsoleWait awaitConsoleLine(std::FILE * /*in*/) {
  return ConsoleWait::Gone;
}

#else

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

#endif // __EMSCRIPTEN__
#endif // _WIN32
