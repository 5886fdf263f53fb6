/*
 * Keeps libasound quiet for the whole process and tears libpulse objects down in one fixed order.
 */
#include "audio/SoundLibraries.h"

#include <alsa/asoundlib.h>

#include <mutex>

namespace orvake::sound {

namespace {

void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void SilenceAlsaMessages() {
  static std::once_flag quiet;
  std::call_once(quiet, [] { snd_lib_error_set_handler(&QuietAlsa); });
}

void ReleasePulse(pa_context* context, pa_mainloop* loop) {
  if (context != nullptr) {
    // Disconnecting changes the context's state, which would otherwise call back into an owner
    // that is being destroyed.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  // The context runs on the loop's API, so the loop goes last.
  if (loop != nullptr) {
    pa_mainloop_free(loop);
  }
}

}  // namespace orvake::sound
