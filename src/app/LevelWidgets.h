#pragma once

#include <QLineEdit>
#include <QProgressBar>
#include <QString>
#include <algorithm>
#include <string>

#include "chart/LevelSinks.h"

namespace orvake {

// levelBar as the chart's level bar. Its range follows what the input gives:
// from 0 … 100 it grows, in steps of 100, to the highest level seen (at most
// 1600), so a strong input does not hold the bar full; the position is
// limited to the range before Qt sees it.
class ProgressBarLevel final : public LevelBar {
 public:
  static constexpr int kHighestLevel = 1600;
  static constexpr int kStep = 100;
  explicit ProgressBarLevel(QProgressBar& bar) : bar_(bar) {}
  void SetPosition(int position) override {
    if (position > bar_.maximum() && bar_.maximum() < kHighestLevel) {
      bar_.setMaximum(std::min(kHighestLevel, (position + kStep - 1) / kStep * kStep));
    }
    bar_.setValue(std::clamp(position, bar_.minimum(), bar_.maximum()));
  }

 private:
  QProgressBar& bar_;
};

// levelText as the chart's level text: shows the text unchanged.
class LineEditLevel final : public LevelText {
 public:
  explicit LineEditLevel(QLineEdit& edit) : edit_(edit) {}
  void SetText(const std::string& text) override {
    edit_.setText(QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())));
  }

 private:
  QLineEdit& edit_;
};

}  // namespace orvake
