/*
 * Runs text::SplitAfterLf on a table of byte strings and compares the piece ends it returns.
 */
#include "app/text/split_after_lf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct SplitCase {
  const char* name;
  std::string bytes;
  // Each end is the offset just past a piece: "a\nb" gives 2, behind the LF, and 3, the size, for
  // the unended tail.
  std::vector<std::size_t> ends;
};

TEST(SplitAfterLfTest, EndsOfThePieces) {
  const std::vector<SplitCase> cases = {
      {"empty", "", {}},
      {"no lf", "abc", {3}},
      {"ended line", "abc\n", {4}},
      {"lf alone", "\n", {1}},
      {"two lfs", "\n\n", {1, 2}},
      {"unended tail", "a\nb", {2, 3}},
      {"crlf lines", "a\r\nb\r\n", {3, 6}},
      {"cr does not cut", "a\rb", {3}},
      {"tail after lfs", "\n\nxy", {1, 2, 4}},
      {"nul is data", std::string("\0\n\0", 3), {2, 3}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(
        text::SplitAfterLf(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()),
        c.ends)
        << c.name;
  }
}

}  // namespace
