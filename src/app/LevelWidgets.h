#pragma once

#include <QLineEdit>
#include <QProgressBar>
#include <QString>
#include <algorithm>
#include <string>

#include "chart/LevelSinks.h"

namespace orvake {

// levelBar as the chart's level bar: the position is limited to the bar's
// range before Qt sees it, so every level from 100 up shows a full bar.
class ProgressBarLevel final : public LevelBar {
 public:
  explicit ProgressBarLevel(QProgressBar& bar) : bar_(bar) {}
  void SetPosition(int position) override {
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
