// Tests of the console reader: typed text in, the numbers the two prompts would read out.
#include "Console.h"
#include "TemporaryPath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;
using Value = std::optional<std::uint32_t>;

// The typed text lies in a real file of the test's own: tmpfile() would make it in /tmp,
// whatever TMPDIR says.
class ConsoleTest : public ::testing::Test {
protected:
  void SetUp() override {
    path = temporaryPath("rurarove-console");
  }
  void TearDown() override {
    fs::remove(path);
  }

  // The file opened anew for update, empty; the test closes it.
  std::FILE *typedFile() const {
    return std::fopen(path.string().c_str(), "w+b");
  }

  fs::path path;
};

struct TypedCase {
  const char *typed;
  Value zone; // what the first prompt reads
  Value act;  // what the second prompt reads, after the rest of the first line is dropped
};

// Each prompt drops the unread rest of the line before it reads, as the dialogue does.
TEST_F(ConsoleTest, ReadsHexNumbersAsTyped) {
  const TypedCase cases[] = {
      {"5\n2\n", 0x5, 0x2},
      {"05\n0x05\n", 0x05, 0x05},
      {"1a\n1A\n", 0x1A, 0x1A},
      {"1ff\n0X7\n", 0x1FF, 0x7},
      {"123\n", 0x123, std::nullopt},
      {"12 34\n56\n", 0x12, 0x56},       // the 34 is never the second answer
      {"12\r\n34\r\n", 0x12, 0x34},      // CR LF reads like LF
      {"  \t7\n\t 8\n", 0x7, 0x8},       // leading white space
      {"\v\f7\n\f \v8\n", 0x7, 0x8},     // vertical tab and form feed are white space too
      {"\n\r\n \n9\n\n\nA\n", 0x9, 0xA}, // empty lines are passed over
      {"7", 0x7, std::nullopt},          // last line without a line end
      {"123456789ab\n", 0x456789AB, std::nullopt},
      {"0x\n0xg\n", 0x0, 0x0}, // a bare prefix is the zero that was typed
      {"0x1G\n", 0x1, std::nullopt},
      {"zz\n5\n", std::nullopt, 0x5},
      {"-1\n+1\n", std::nullopt, std::nullopt},
      {"x5\n", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"   \n\r\n", std::nullopt, std::nullopt},
  };
  for (const TypedCase &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.typed)));
    std::FILE *in = typedFile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(std::fputs(c.typed, in), EOF);
    std::rewind(in);
    Console console{in, nullptr};
    discardLine(console);
    EXPECT_EQ(scanHex(console), c.zone);
    discardLine(console);
    EXPECT_EQ(scanHex(console), c.act);
    EXPECT_EQ(std::fclose(in), 0);
  }
}

// After the input has ended, every read answers at once: nothing waits on a closed input.
TEST_F(ConsoleTest, EndedInputIsNeverReadAgain) {
  std::FILE *in = typedFile();
  ASSERT_NE(in, nullptr);
  Console console{in, nullptr};
  EXPECT_EQ(scanHex(console), std::nullopt);
  EXPECT_TRUE(console.ended);
  // Anything that arrives later is not looked at.
  ASSERT_NE(std::fputs("5\n", in), EOF);
  std::rewind(in);
  EXPECT_EQ(scanHex(console), std::nullopt);
  awaitCharacter(console);
  EXPECT_EQ(std::ftell(in), 0L);
  EXPECT_EQ(std::fclose(in), 0);
}

} // namespace
