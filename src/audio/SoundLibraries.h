#pragma once

#include <pulse/context.h>
#include <pulse/mainloop.h>

// What every user of libasound and libpulse in this library does the same way.
namespace orvake::sound {

// libasound prints its own complaints on standard error; a device that is
// retried every few seconds would fill it. Its errors reach the lost line
// instead. Installed once per process; safe from any thread.
void SilenceAlsaMessages();

// Disconnects and frees a libpulse context and the main loop it ran on
// (either may be null). Only local work and unanswered messages: nothing
// here waits on the server.
void ReleasePulse(pa_context* context, pa_mainloop* loop);

}  // namespace orvake::sound
