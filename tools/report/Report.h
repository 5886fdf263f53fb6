#pragma once

#include <atomic>

#include "report/CommandLine.h"
#include "rmob/MonthFiles.h"

namespace orvake::report {

// What a run did: the files it wrote, every problem it met and every remark
// that is no failure, one line each.
using ReportOutcome = rmob::MonthFilesOutcome;

// `rmob`: the month's files as rmob::MakeMonthFiles makes them, asked for by
// the command line. Needs a QGuiApplication.
// A set `cancel` stops an upload under way (see rmob::UploadLimits).
ReportOutcome RunRmob(const CommandLine& cl, const std::atomic<bool>* cancel = nullptr);

// `plot`: the bar chart of echoes per hour as PNG. Needs a QApplication.
ReportOutcome RunPlot(const CommandLine& cl);

// The command `cl` names.
ReportOutcome RunReport(const CommandLine& cl);

}  // namespace orvake::report
