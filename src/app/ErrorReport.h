#pragma once

#include <functional>
#include <string>
#include <string_view>

class QWidget;

namespace orvake {

// The application's title: the program file's name without its folder, cut
// at the first full stop, every letter after the first in lower case
// ("/opt/x/ORVAKE.EXE" and "/usr/bin/orvake" give "Orvake"). The first letter is
// written as a capital.
std::string ApplicationTitle(std::string_view programPath);

// The text of an error box: the message with a full stop appended, unless it
// is empty or ends in "." or in a character whose code is below that of ".".
std::string WithFullStop(std::string_view message);

// Runs one handler of the window. An exception that escapes it ends the
// handler there and is shown in a modal box: stop icon, one OK button, the
// application's name as caption, the message by WithFullStop. The program
// then carries on. The box runs the event loop inside itself, so events (and
// further handlers) are still handled while it is open; an error raised while
// a box is open is written to standard error instead of opening a second box.
// `parent` is the window the box belongs to (may be null or hidden).
// Returns false when the handler ended with an error.
bool RunHandler(QWidget* parent, const std::function<void()>& handler);

// Runs one handler where nobody can answer a box (headless, or shutting down
// on a signal): an exception that escapes it ends the handler and is written
// as one line "orvake: <message by WithFullStop>" on standard error. Returns
// false when the handler ended with an error. With `lastMessage`, a message
// equal to the one it holds is not written again (a save retried block after
// block), and it is cleared when the handler succeeds.
bool RunReported(const std::function<void()>& handler, std::string* lastMessage = nullptr);

// True while an error box is open.
bool ErrorBoxOpen();

}  // namespace orvake
