// Platform, POSIX systems (Linux on every processor): process start-up, opening, sizing,
// syncing and checking the image file, and waiting on a terminal.
#include "Platform.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Images larger than 2 GiB must open, be sized and be looked up on 32-bit boards as well: the
// build asks for 64-bit file offsets, and a 32-bit off_t would make those calls fail on them.
static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed (_FILE_OFFSET_BITS=64)");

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

std::FILE *openForReading(const PathChar *path) {
  return std::fopen(path, "rb");
}

std::optional<std::int64_t> fileSize(std::FILE *file) {
  struct stat open {};
  if (::fstat(::fileno(file), &open) != 0) {
    return std::nullopt;
  }
  return std::int64_t{open.st_size};
}

bool syncFile(std::FILE *file) {
  // A sync interrupted by a signal has not failed, only stopped: asked again, it writes what
  // is still unwritten. Any other error is final: the system may have dropped the unwritten
  // data with it, and a second sync would then succeed over the loss.
  int synced = 0;
  do {
    // The byte's data is what must survive; the file's times need not be written with it.
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
    synced = ::fdatasync(::fileno(file));
#else
    synced = ::fsync(::fileno(file));
#endif
  } while (synced != 0 && errno == EINTR);
  return synced == 0;
}

// The same device and inode: the name leads to this very file, whatever was done meanwhile.
bool isStillAt(std::FILE *file, const PathChar *path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(::fileno(file), &open) == 0 && ::stat(path, &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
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
