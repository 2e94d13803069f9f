// Platform, POSIX systems (Linux on every processor): process start-up, opening, sizing,
// syncing and checking the image file and its folder, and waiting on a terminal.
#include "Platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

// Images larger than 2 GiB must open, be sized and be looked up on 32-bit boards as well: the
// build asks for 64-bit file offsets, and a 32-bit off_t would make those calls fail on them.
static_assert(sizeof(off_t) == 8, "64-bit file offsets are needed (_FILE_OFFSET_BITS=64)");

namespace {

// Makes `call` (a system call that gives -1 on failure) again while it is interrupted, up to
// the bound; its last result, with errno as it left it.
template <typename Call> int retried(Call call) {
  int result = call();
  for (int again = 0; result == -1 && errno == EINTR && again < InterruptedCallRetries; ++again) {
    result = call();
  }
  return result;
}

// Whether the system's answers about which file a name leads to can be trusted: network and
// FUSE file systems answer for whatever their server finds now, or from a cache of it.
bool vouchesForIdentity(int fd) {
  struct statfs system {};
  if (::fstatfs(fd, &system) != 0) {
    return false;
  }
  // f_type is a 32-bit int on 32-bit boards, where the CIFS and SMB2 numbers read as negative.
  switch (static_cast<std::uint32_t>(system.f_type)) {
  case FUSE_SUPER_MAGIC:
  case NFS_SUPER_MAGIC:
  case SMB_SUPER_MAGIC:
  case CIFS_SUPER_MAGIC:
  case SMB2_SUPER_MAGIC:
    return false;
  default:
    return true;
  }
}

// A stream that reads `fd` (which it takes) from the file system rather than from pages the
// system cached earlier: a caching FUSE mount would otherwise show the old file's pages.
std::FILE *uncachedStream(int fd) {
  // It gives an error number instead of setting errno; where pages cannot be dropped, the read
  // goes on as the system allows.
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  std::FILE *stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    (void)::close(fd);
  }
  return stream;
}

} // namespace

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

std::FILE *openForReading(const PathChar *path, std::FILE *held) {
  // Without O_NONBLOCK, a pipe (FIFO) put at the name would keep the open waiting for a writer.
  const int fd = retried([path] { return ::open(path, O_RDONLY | O_NONBLOCK); });
  if (fd == -1) {
    // A file whose owner took away read permission meanwhile still holds what was written: where
    // the system can vouch that the name leads to the held file, that file is read instead.
    // Anything else stays unseen: out of descriptors, or interrupted past the retries, the
    // program cannot look, and it claims nothing it has not seen.
    const bool refused = errno == EACCES || errno == EPERM;
    const int heldFd = ::fileno(held);
    if (!refused || !vouchesForIdentity(heldFd) || !isStillAt(held, path)) {
      return nullptr;
    }
    const int again = ::dup(heldFd);
    return again == -1 ? nullptr : uncachedStream(again);
  }
  struct stat named {};
  if (::fstat(fd, &named) != 0 || !S_ISREG(named.st_mode)) {
    (void)::close(fd);
    return nullptr;
  }
  return uncachedStream(fd);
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
  // The byte's data is what must survive; the file's times need not be written with it.
  const int fd = ::fileno(file);
#if defined(_POSIX_SYNCHRONIZED_IO) && _POSIX_SYNCHRONIZED_IO > 0
  return retried([fd] { return ::fdatasync(fd); }) == 0;
#else
  return retried([fd] { return ::fsync(fd); }) == 0;
#endif
}

// fdatasync writes the file's bytes but not the entry that names it: a file just saved the way
// editors save (written aside, then renamed over) or copied up by overlayfs would lose its name,
// and with it the bytes, in a power cut. The folder of the resolved path holds that entry.
bool syncFolder(const PathChar *path) {
  char resolved[PATH_MAX];
  if (::realpath(path, resolved) == nullptr) {
    return false;
  }
  char *const slash = std::strrchr(resolved, '/');
  slash[slash == resolved ? 1 : 0] = '\0'; // the root keeps its slash
  const int folder = retried(
      [&resolved] { return ::open(resolved, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); });
  const int synced = folder == -1 ? -1 : retried([folder] { return ::fsync(folder); });
  // No permission to open it, a read-only file system, or one that cannot sync a folder (proc,
  // sysfs): nothing written was lost there. An I/O error, or anything else, may have lost it.
  const bool nothingLost = synced == 0 || errno == EACCES || errno == EINVAL || errno == EROFS;
  if (folder != -1) {
    (void)::close(folder);
  }
  return nothingLost;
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
