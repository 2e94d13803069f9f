// RomImage: the one kind of file this tool edits: the file operations that recognise and patch
// it, at the places that RomLayout.h names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "Platform.h"
#include "RomLayout.h"

// The open image file. Made by a successful open(), ended by close() on every path. It owns
// its stream, so it can be moved but not copied: a copy could close the stream twice.
class RomImage {
public:
  // Empty when the file cannot be opened for update; `path` must outlive the image.
  static std::optional<RomImage> open(const PathChar *path);

  RomImage(std::FILE *stream, const PathChar *name) : file(stream), path(name) {}
  RomImage(const RomImage &) = delete;
  RomImage &operator=(const RomImage &) = delete;
  RomImage(RomImage &&other) noexcept;
  RomImage &operator=(RomImage &&) = delete;
  // Runs for every image, and closes a file still held without a word: a moved-from image holds
  // none, nor does one the dialogue closed itself. close() is where a failure can be reported.
  ~RomImage();

  // True only when all SignatureLength bytes at SignatureOffset equal RomSignature. The file's
  // size then is remembered, for writeByte to see whether another program cut it shorter.
  bool hasSignature();

  // Writes the low eight bits of value at offset and makes the byte, and the name that leads to
  // it, durable at once, so that a failure shows here, before the next prompt. False when the
  // byte, or one written before, is not in the file that the path names: the checks before and
  // after the write, against another program changing the file while a prompt waited, are
  // those the user's guide promises ("When the file changes"). The dialogue writes two.
  bool writeByte(long offset, std::uint32_t value);

  // A byte this run wrote: from then on it is part of what the recognised image holds.
  struct Patch {
    long offset;
    unsigned char value;
  };

  // False when the file could not be closed cleanly, which may mean a write was lost.
  bool close();

private:
  std::FILE *file;
  const PathChar *path;
  // The size the file must still have: its size at recognition, or the end of the last byte
  // written if that lies further. Empty until the file is recognised.
  std::optional<std::int64_t> size;
  std::array<Patch, 2> patches{};
  std::size_t patched = 0;
};
