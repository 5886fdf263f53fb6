#pragma once

#include <string>

namespace orvake {

// levelBar: shows a position within 0..100; larger positions show full.
class LevelBar {
 public:
  virtual ~LevelBar() = default;
  virtual void SetPosition(int position) = 0;
};

// levelText: shows the text it is given.
class LevelText {
 public:
  virtual ~LevelText() = default;
  virtual void SetText(const std::string& text) = 0;
};

// For programs without a window (headless, replay): sinks that show nothing.
class NullBar final : public LevelBar {
 public:
  void SetPosition(int) override {}
};
class NullText final : public LevelText {
 public:
  void SetText(const std::string&) override {}
};

}  // namespace orvake
