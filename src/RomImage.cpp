// RomImage: recognising the target image and writing its bytes through a stdio stream.
#include "RomImage.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Whether `file` holds the signature block at its offset. A file that ends inside the block
// reads short and is never recognised.
bool holdsSignature(std::FILE *file) {
  unsigned char block[SignatureLength];
  return std::fseek(file, SignatureOffset, SEEK_SET) == 0 &&
         std::fread(block, 1, SignatureLength, file) == SignatureLength &&
         std::memcmp(block, RomSignature, SignatureLength) == 0;
}

// Whether the file that `path` leads to now is the recognised image holding `value` at
// `offset`, read through a second open of the name, as the next program to open it will.
bool readsBack(const PathChar *path, long offset, unsigned char value) {
  std::FILE *named = openForReading(path);
  if (named == nullptr) {
    return false;
  }
  // Unbuffered, as the image is: two reads of exactly what is compared, nothing read ahead.
  (void)std::setvbuf(named, nullptr, _IONBF, 0);
  unsigned char found = 0;
  const bool holds = holdsSignature(named) && std::fseek(named, offset, SEEK_SET) == 0 &&
                     std::fread(&found, 1, 1, named) == 1 && found == value;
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
    : file(std::exchange(other.file, nullptr)), path(other.path), size(other.size) {}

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
  // A file truncated or overwritten meanwhile no longer holds the block. One cut shorter may
  // still hold it, but writing past its new end would fill what was cut with zero bytes; a
  // file that was short when it was recognised is lengthened so, and growth is harmless.
  if (!holdsSignature(file)) {
    return false;
  }
  const std::optional<std::int64_t> now = fileSize(file);
  if (!size || !now || *now < *size || !isStillAt(file, path)) {
    return false;
  }
  const auto byte = static_cast<unsigned char>(value & 0xFFU);
  if (std::fseek(file, offset, SEEK_SET) != 0 || std::fputc(byte, file) == EOF ||
      std::fflush(file) != 0 || !syncFile(file)) {
    return false;
  }
  size = std::max(*size, std::int64_t{offset} + 1);
  // Where the system cannot tell which file a name leads to (FUSE, network file systems, a
  // file server changed from its own side), the byte may have gone into a file the name has
  // left: only what the name gives back shows that it is in the file the user named.
  return readsBack(path, offset, byte);
}

bool RomImage::close() {
  if (file == nullptr) {
    return true;
  }
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  return closed;
}
