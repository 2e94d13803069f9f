// TemporaryPath: a name for a test's own files in the temporary folder that TMPDIR names
// (Windows' own under Wine), never /tmp alone, where on some machines only root may write.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

// `kind`, the time and the running test's name: no other test, nor a run before, has it.
inline std::filesystem::path temporaryPath(const std::string &kind) {
  return std::filesystem::temp_directory_path() /
         (kind + "-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
          "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
}
