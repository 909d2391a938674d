#include "app/modbus/request_memory.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct SetStep {
  std::uint16_t key;
  Bytes frame;
};

TEST(RequestMemoryTest, FindsTheLastFrameSetUnderEachKey) {
  // Keys out of order; replaced by frames of the same length, and of others,
  // so the bytes of the frames after them move.
  const std::vector<SetStep> steps = {
      {0x0103, {1, 3, 0, 0x11, 0, 1, 0xAA, 0xBB}},
      {0x0203, {2, 3, 0, 0x20, 0, 1, 0xCC, 0xDD}},
      {0x0110, {1, 0x10, 0, 1, 0, 1, 2, 0, 9, 0xEE, 0xFF}},
      {0x0010, {0, 0x10, 9}},
      {0x0103, {1, 3, 0, 0x40, 0, 2, 0x11, 0x22}},
      {0x0110, {1, 0x10, 0, 1, 0, 2, 4, 0, 9, 0, 8, 0x33, 0x44}},
      {0x0010, {0, 0x10}},
      {0x0203, {2, 3, 0, 0x50, 0, 1, 0x55, 0x66}},
  };
  modbus::RequestMemory memory;
  std::map<std::uint16_t, Bytes> expected;
  for (size_t i = 0; i < steps.size(); ++i) {
    memory.Set(steps[i].key, steps[i].frame);
    expected[steps[i].key] = steps[i].frame;
    for (const auto& [key, frame] : expected) {
      const auto found = memory.Find(key);
      EXPECT_EQ(Bytes(found.begin(), found.end()), frame) << "step " << i << ", key " << key;
    }
    EXPECT_TRUE(memory.Find(0x0104).empty());
  }
}

}  // namespace
