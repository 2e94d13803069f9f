// Platform, the web page (Emscripten): the image is the file the user gave the page, held by
// the page's script. With a handle to the file, it is read and written in place, each write
// awaited so that a byte is in the file before the next prompt; without one, the page's copy
// is read and written and offered as a download when the file closes. The page starts no
// process of its own, so prepareProcess is never called here.
#include "Platform.h"

#include <emscripten.h>

#include <new>

EM_ASYNC_JS(int, pageOpenImage, (), { return await Module.rurarove.openImage(); });
EM_ASYNC_JS(int, pageReadImage, (double at, char *buffer, int size),
            { return await Module.rurarove.readImage(at, buffer, size); });
EM_ASYNC_JS(int, pageWriteImage, (double at, const char *buffer, int size),
            { return await Module.rurarove.writeImage(at, HEAPU8.slice(buffer, buffer + size)); });
EM_ASYNC_JS(int, pageCloseImage, (), { return await Module.rurarove.closeImage(); });
// A double holds every size a file can have; -1 when the page cannot read the file.
EM_ASYNC_JS(double, pageImageSize, (), { return await Module.rurarove.imageSize(); });

namespace {

struct PageImage {
  double position = 0;
};

ssize_t readPageImage(void *cookie, char *buffer, std::size_t size) {
  auto *image = static_cast<PageImage *>(cookie);
  const int read = pageReadImage(image->position, buffer, static_cast<int>(size));
  if (read < 0) {
    return -1;
  }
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

// The image is only ever positioned from its start or from where it stands.
int seekPageImage(void *cookie, off_t *offset, int whence) {
  auto *image = static_cast<PageImage *>(cookie);
  if (whence != SEEK_SET && whence != SEEK_CUR) {
    return -1;
  }
  const double position = (whence == SEEK_CUR ? image->position : 0) + static_cast<double>(*offset);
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

// A second look at the file, while it is still open for the dialogue: the page takes its
// close as the program closing the file, so this one leaves the page alone.
int closePageReading(void *cookie) {
  delete static_cast<PageImage *>(cookie);
  return 0;
}

} // namespace

// The page gives the dialogue only the file it was given, under that file's name.
std::FILE *openForUpdate(const PathChar * /*path*/) {
  if (pageOpenImage() == 0) {
    return nullptr;
  }
  cookie_io_functions_t io{readPageImage, writePageImage, seekPageImage, closePageImage};
  // Built without exceptions: an allocation that fails must give null, as fopencookie does.
  auto *image = new (std::nothrow) PageImage;
  std::FILE *file = image == nullptr ? nullptr : ::fopencookie(image, "r+", io);
  if (file == nullptr) {
    delete image;
    (void)pageCloseImage();
  }
  return file;
}

// Through its handle, the file as it is now; without one, the page's copy. The page holds the
// file itself, not a name, so there is no other file a name could lead to.
std::FILE *openForReading(const PathChar * /*path*/, std::FILE * /*held*/) {
  cookie_io_functions_t io{readPageImage, nullptr, seekPageImage, closePageReading};
  auto *image = new (std::nothrow) PageImage;
  std::FILE *file = image == nullptr ? nullptr : ::fopencookie(image, "r", io);
  if (file == nullptr) {
    delete image;
  }
  return file;
}

std::optional<std::int64_t> fileSize(std::FILE * /*file*/) {
  const double size = pageImageSize();
  if (size < 0) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(size);
}

// A browser offers a page no sync: each write in place ends when the browser has put its change
// into the file (Chromium writes a copy beside it and renames that over the file), and what
// reaches the disk, and when, is the browser's and the system's affair.
bool syncFile(std::FILE * /*file*/) {
  return true;
}

// Nor a folder, which a page never sees.
bool syncFolder(const PathChar * /*path*/) {
  return true;
}

// Nor a file's identity: the handle is all the page holds. Each check before a write, and each
// read-back, reads the file as the handle gives it now, so a file replaced or rewritten under the
// handle is judged by what it holds.
bool isStillAt(std::FILE * /*file*/, const PathChar * /*path*/) {
  return true;
}

// The page's input ends only when the page ends the run, to start another: nothing to wait on.
ConsoleWait awaitConsoleLine(std::FILE * /*in*/) {
  return ConsoleWait::Gone;
}
