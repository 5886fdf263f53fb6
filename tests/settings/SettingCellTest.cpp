/*
 * Checks the text box behind a numeric setting: it keeps text, and a number is read out of that
 * text on demand. Writing a number clamps it and replaces the text, while typed text is stored as
 * it is and may read outside the range until a commit or a step clamps it. The tests follow both
 * ways in, then the steps and the commit that build on them, and last the same box seen through
 * its base interface.
 */
#include "settings/SettingCell.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace orvake {
namespace {

// The window's three boxes: gain 1..100 (15), band edges 565..1200 (1000, 800).
SettingCell Gain() {
  // The arguments are minimum, maximum and starting value, in that order.
  return SettingCell(1, 100, 15);
}
SettingCell Edge(int value) {
  return SettingCell(565, 1200, value);
}

TEST(SettingCell, StoredValuesLieInTheirRanges) {
  EXPECT_EQ(Gain().Value(), 15);
  EXPECT_EQ(Gain().Text(), "15");
  EXPECT_EQ(Edge(1000).Value(), 1000);
  EXPECT_EQ(Edge(800).Text(), "800");
  EXPECT_EQ(Edge(800).MinValue(), 565);
  EXPECT_EQ(Edge(800).MaxValue(), 1200);
}

struct WriteCase {
  int min, max, written;
  const char* shown;
};

TEST(SettingCell, WriteClampsAndShowsDecimalText) {
  const WriteCase cases[] = {
      {1, 100, 0, "1"},
      {1, 100, -5, "1"},
      {1, 100, 5000, "100"},
      {1, 100, 100, "100"},
      {1, 100, 1, "1"},
      {565, 1200, 300, "565"},
      {565, 1200, 1500, "1200"},
      {565, 1200, 565, "565"},
      {1, 100, INT_MIN, "1"},
      {-10, 10, -7, "-7"},
      {INT_MIN, INT_MAX, INT_MIN, "-2147483648"},
      // a box whose minimum equals its maximum does not clamp
      {0, 0, 42, "42"},
      {0, 0, -3, "-3"},
  };
  for (const WriteCase& c : cases) {
    // The box starts at its minimum, so the rows that expect another text show that the write took
    // effect.
    SettingCell cell(c.min, c.max, c.min);
    cell.SetValue(c.written);
    EXPECT_EQ(cell.Text(), c.shown) << c.written << " into " << c.min << ".." << c.max;
  }
}

struct ReadCase {
  const char* typed;
  int read;
};

TEST(SettingCell, ReadConvertsTypedTextUnclampedOrGivesMinimum) {
  // Text that makes the conversion stop reads as the minimum, even if digits came first: "12a"
  // gives 1, not 12. Loading a file differs, as there the digits before a stop count.
  const ReadCase gainCases[] = {
      {"150", 150},  // typed, not yet left: outside the range, unclamped
      {"-5", -5},
      {" 20", 20},
      {"$32", 50},
      {"+7", 7},
      {"0", 0},
      {"", 1},
      {"-", 1},
      {" ", 1},
      {"12a", 1},
      {"20 ", 1},
      {"-5 ", 1},
      {"abc", 1},
      {"$", 1},
      {"2147483648", 1},
      {"-2147483649", 1},
      {"99999999999", 1},
      {"2147483647", INT_MAX},
  };
  for (const ReadCase& c : gainCases) {
    SettingCell cell = Gain();
    cell.SetText(c.typed);
    EXPECT_EQ(cell.Value(), c.read) << '"' << c.typed << '"';
  }
  // A second range shows that the fallback is the box's own minimum and not a fixed 1.
  SettingCell edge = Edge(800);
  edge.SetText("x");
  EXPECT_EQ(edge.Value(), 565);
}

TEST(SettingCell, StepsMoveByOneAndClamp) {
  SettingCell cell = Gain();
  cell.StepUp();
  EXPECT_EQ(cell.Text(), "16");
  cell.StepDown();
  cell.StepDown();
  EXPECT_EQ(cell.Text(), "14");

  cell.SetValue(100);
  cell.StepUp();
  EXPECT_EQ(cell.Text(), "100");
  cell.SetValue(1);
  cell.StepDown();
  EXPECT_EQ(cell.Text(), "1");

  // Steps start from the value read, so typed text counts.
  cell.SetText("150");
  // 150 reads unclamped, steps to 151 and is clamped to 100.
  cell.StepUp();
  EXPECT_EQ(cell.Text(), "100");
  cell.SetText("abc");
  cell.StepUp();
  EXPECT_EQ(cell.Text(), "2");
  // -40 steps to -41, which clamps to 1.
  cell.SetText("-40");
  cell.StepDown();
  EXPECT_EQ(cell.Text(), "1");
}

TEST(SettingCell, StepsAtTheIntEdgesDoNotOverflow) {
  // Adding 1 to INT_MAX is undefined behaviour for a signed int, so the edge needs care even in a
  // box that spans the whole range.
  SettingCell wide(INT_MIN, INT_MAX, INT_MAX);
  wide.StepUp();
  EXPECT_EQ(wide.Value(), INT_MAX);
  wide.SetValue(INT_MIN);
  wide.StepDown();
  EXPECT_EQ(wide.Value(), INT_MIN);

  SettingCell gain = Gain();
  gain.SetText("2147483647");
  // A sum that wrapped to INT_MIN before clamping would show 1 here instead of 100.
  gain.StepUp();
  EXPECT_EQ(gain.Text(), "100");

  // An unclamped box wraps like 32-bit arithmetic.
  SettingCell open(0, 0, INT_MAX);
  open.StepUp();
  EXPECT_EQ(open.Value(), INT_MIN);
}

TEST(SettingCell, CommitClampsOnlyWhenClampingChangesTheValue) {
  const struct {
    const char* typed;
    const char* afterCommit;
  } cases[] = {
      {"150", "100"}, {"0", "1"},
      {"-5", "1"},    {"$32", "$32"},  // in range: the typed text stays
      {" 20", " 20"}, {"abc", "abc"},  // reads as the minimum, which clamping keeps
      {"", ""},       {"007", "007"},
  };
  // Commit compares numbers, not text: "$32" reads 50 and clamps to 50, so the hexadecimal
  // spelling survives.
  for (const auto& c : cases) {
    SettingCell cell = Gain();
    cell.SetText(c.typed);
    cell.Commit();
    EXPECT_EQ(cell.Text(), c.afterCommit) << '"' << c.typed << '"';
  }
}

TEST(SettingCell, WorksThroughTheSettingBoxInterface) {
  SettingCell cell = Edge(1000);
  SettingBox& box = cell;
  box.SetValue(1500);
  EXPECT_EQ(box.Value(), 1200);
  // Typing through the cell and reading through the base reference shows that both see one state.
  cell.SetText("300");
  EXPECT_EQ(box.Value(), 300);
}

}  // namespace
}  // namespace orvake
