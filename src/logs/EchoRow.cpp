/*
 * Formats one echo as a line of the echo log, and without a verdict still writes the comma between
 * class and confidence, so the row keeps its seven columns.
 */
#include "logs/EchoRow.h"

#include "logs/LogTime.h"
#include "text/Texts.h"

namespace orvake {

std::string EchoRow(const Echo& echo, const std::optional<EchoVerdict>& verdict) {
  return FormatDateTime(LocalFields(echo.start)) + "," + std::to_string(echo.seconds) + "," +
         OneDecimal(echo.peakLevel) + "," + std::to_string(PeakHz(echo)) + "," +
         FormatDateTime(UtcFields(echo.start)) + "," +
         (verdict ? std::string(EchoClassName(verdict->kind)) + "," +
                        ConfidenceText(verdict->confidence)
                  : std::string(",")) +
         "\n";
}

}  // namespace orvake
