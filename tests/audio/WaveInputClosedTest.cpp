#include "audio/WaveInput.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace orvake {
namespace {

// A window whose start-up failed before the device was opened still takes
// Start, Stop, recycles and the close at shut-down without harm.
TEST(AudioWaveInputClosed, EveryOperationIsHarmlessWithoutAnOpenDevice) {
  WaveInput input(nullptr);
  EXPECT_FALSE(input.IsOpen());
  input.StartRecording();
  input.StopRecording();
  EXPECT_EQ(input.BufferIndex(), 0);
  const auto block = input.RecycleWaveBuffer();
  EXPECT_EQ(block.size(), static_cast<std::size_t>(kWaveBufferBytes));
  EXPECT_EQ(input.BufferIndex(), 1);
  input.RecycleWaveBuffer();
  EXPECT_EQ(input.BufferIndex(), 0);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](std::uint8_t s) { return s == 0; }));
  input.CloseWaveInput();
  input.CloseWaveInput();
  EXPECT_FALSE(input.IsOpen());
}

}  // namespace
}  // namespace orvake
