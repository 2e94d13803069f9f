// RomImage: recognising the target image and writing its bytes through a stdio stream.
#include "RomImage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace {

// Reads `size` bytes at `offset`. A read that was interrupted (a signal, or a file server that
// answers so) is made again, a bounded number of times; a file that ends first reads short.
bool readAt(std::FILE *file, long offset, unsigned char *into, std::size_t size) {
  for (int again = 0; again <= InterruptedCallRetries; ++again) {
    if (std::fseek(file, offset, SEEK_SET) != 0) {
      return false;
    }
    if (std::fread(into, 1, size, file) == size) {
      return true;
    }
    if (std::ferror(file) == 0 || errno != EINTR) {
      return false;
    }
    std::clearerr(file);
  }
  return false;
}

// Whether `file` holds the signature block at its offset. A file that ends inside the block
// reads short and is never recognised.
bool holdsSignature(std::FILE *file) {
  unsigned char block[SignatureLength];
  return readAt(file, SignatureOffset, block, SignatureLength) &&
         std::memcmp(block, RomSignature, SignatureLength) == 0;
}

// Whether `file` is still the image this run recognised and patched: the signature block, and
// each byte written so far where it was written. A file rewritten in place between two writes
// (copied over, saved by an editor) keeps its header but not the first byte.
bool holdsPatches(std::FILE *file, const RomImage::Patch *patches, std::size_t count) {
  if (!holdsSignature(file)) {
    return false;
  }
  for (std::size_t i = 0; i < count; ++i) {
    unsigned char found = 0;
    if (!readAt(file, patches[i].offset, &found, 1) || found != patches[i].value) {
      return false;
    }
  }
  return true;
}

// Whether the file that `path` leads to now holds the image with every byte in `patches`, read
// through a second open of the name, as the next program to open it will read it.
bool readsBack(const PathChar *path, std::FILE *held, const RomImage::Patch *patches,
               std::size_t count) {
  std::FILE *named = openForReading(path, held);
  if (named == nullptr) {
    return false;
  }
  // Unbuffered, as the image is: reads of exactly what is compared, nothing read ahead.
  (void)std::setvbuf(named, nullptr, _IONBF, 0);
  const bool holds = holdsPatches(named, patches, count);
  // It was only read from: whatever its close says, nothing was lost.
  (void)std::fclose(named);
  return holds;
}

} // namespace

std::optional<RomImage> RomImage::open(const PathChar *path) {
  std::FILE *file = openForUpdate(path);
  if (file == nullptr) {
    return std::nullopt;
  }
  // Unbuffered, each byte goes straight to the system and the 42 bytes are read in one
  // request, with no read-ahead. Should this fail, a buffered stream works just the same.
  (void)std::setvbuf(file, nullptr, _IONBF, 0);
  return RomImage{file, path};
}

RomImage::RomImage(RomImage &&other) noexcept
    : file(std::exchange(other.file, nullptr)), path(other.path), size(other.size),
      patches(other.patches), patched(other.patched) {}

RomImage::~RomImage() {
  (void)close();
}

bool RomImage::hasSignature() {
  if (!holdsSignature(file)) {
    return false;
  }
  size = fileSize(file);
  return true;
}

bool RomImage::writeByte(long offset, std::uint32_t value) {
  // A file truncated or overwritten meanwhile no longer holds the block, nor one rewritten in
  // place the byte written before. One cut shorter may still hold them, but writing past its new
  // end would fill what was cut with zero bytes; a file that was short when it was recognised is
  // lengthened so, and growth is harmless.
  if (patched == patches.size() || !holdsPatches(file, patches.data(), patched)) {
    return false;
  }
  const std::optional<std::int64_t> before = fileSize(file);
  if (!size || !before || *before < *size || !isStillAt(file, path)) {
    return false;
  }
  const auto byte = static_cast<unsigned char>(value & 0xFFU);
  if (std::fseek(file, offset, SEEK_SET) != 0 || std::fputc(byte, file) == EOF ||
      std::fflush(file) != 0 || !syncFile(file)) {
    return false;
  }
  patches[patched++] = Patch{offset, byte};
  size = std::max(*size, std::int64_t{offset} + 1);
  if (!syncFolder(path)) {
    return false;
  }
  // A cut made as the byte went in, after the check above, shows now: no program can stop one
  // (nothing locks a file against it), but what it cut away is not in the file the user named.
  const std::optional<std::int64_t> after = fileSize(file);
  if (!after || *after < *size) {
    return false;
  }
  // Where the system cannot tell which file a name leads to (FUSE, network file systems, a
  // file server changed from its own side), the byte may have gone into a file the name has
  // left: only what the name gives back shows that it is in the file the user named.
  return readsBack(path, file, patches.data(), patched);
}

bool RomImage::close() {
  if (file == nullptr) {
    return true;
  }
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  return closed;
}
