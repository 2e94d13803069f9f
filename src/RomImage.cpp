// RomImage: recognising the target image and writing its bytes through a stdio stream.
#include "RomImage.h"

#include <cstring>
#include <utility>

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
    : file(std::exchange(other.file, nullptr)), path(other.path) {}

RomImage::~RomImage() {
  (void)close();
}

bool RomImage::hasSignature() {
  unsigned char block[SignatureLength];
  if (std::fseek(file, SignatureOffset, SEEK_SET) != 0) {
    return false;
  }
  // A file that ends inside the block reads short and is never recognised.
  return std::fread(block, 1, SignatureLength, file) == SignatureLength &&
         std::memcmp(block, RomSignature, SignatureLength) == 0;
}

bool RomImage::writeByte(long offset, std::uint32_t value) {
  // A file truncated or overwritten meanwhile no longer holds the block; a short file that
  // still does may be lengthened, and positioning past its end fills the gap with zero bytes.
  if (!hasSignature() || !isStillAt(file, path)) {
    return false;
  }
  return std::fseek(file, offset, SEEK_SET) == 0 &&
         std::fputc(static_cast<int>(value & 0xFFU), file) != EOF && std::fflush(file) == 0 &&
         syncFile(file);
}

bool RomImage::close() {
  if (file == nullptr) {
    return true;
  }
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  return closed;
}
