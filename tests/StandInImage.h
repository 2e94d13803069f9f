// StandInImage: the image that the unit tests, the fuzz target and the benchmark stand in for the
// game's, made as tests/dialogue_cases.py makes it for the end-to-end tests.
#pragma once

#include "RomLayout.h"

#include <cstddef>
#include <vector>

// A byte pattern that is never zero where it matters, with the signature on top at
// `signatureAt` (as much of it as `size` holds).
inline std::vector<unsigned char> makeImage(std::size_t size, long signatureAt = SignatureOffset) {
  std::vector<unsigned char> image(size);
  for (std::size_t i = 0; i < size; ++i) {
    image[i] = static_cast<unsigned char>(i * 7 + 1);
  }
  for (std::size_t i = 0; i < SignatureLength; ++i) {
    const std::size_t at = static_cast<std::size_t>(signatureAt) + i;
    if (at < size) {
      image[at] = RomSignature[i];
    }
  }
  return image;
}
