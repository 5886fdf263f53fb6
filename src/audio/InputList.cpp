#include "audio/InputList.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <unistd.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <cstdlib>
#include <mutex>
#include <set>

#include "audio/CaptureBackend.h"
#include "audio/SoundLibraries.h"

namespace orvake {

namespace {

using Clock = std::chrono::steady_clock;

// Line breaks and control characters of a description as spaces, runs of
// blanks as one.
std::string OneLine(const char* text) {
  // A null text gives an empty string. The loop drops a blank at the start or after another blank,
  // so "USB\n  Audio " becomes "USB Audio". The unsigned cast keeps UTF-8 bytes from 0x80 up out
  // of the control range where plain char is signed.
  std::string out;
  for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    const char put = c < 0x20 || c == 0x7F ? ' ' : *p;
    if (put == ' ' && (out.empty() || out.back() == ' ')) {
      continue;
    }
    out += put;
  }
  while (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  return out;
}

// The sound server's sources through libpulse's asynchronous API, on a main
// loop driven here until the answer is complete or the time is up.
class PulseLister {
 public:
  explicit PulseLister(Clock::time_point deadline) : deadline_(deadline) {}
  // Release happens here, so each early return in List needs no cleanup of its own. The callbacks
  // hold a pointer to this object, which therefore has to outlive the context.
  ~PulseLister() { sound::ReleasePulse(context_, loop_); }

  // The sources; `problem` set when there is no answer.
  std::vector<ListedInput> List(std::string& problem) {
    // Meant for one call per object: loop, context and results are members that a second call
    // would overwrite or add to.
    loop_ = pa_mainloop_new();
    context_ = loop_ != nullptr ? pa_context_new(pa_mainloop_get_api(loop_), "ORVAKE") : nullptr;
    if (context_ == nullptr) {
      problem = "pulse: cannot make a context";
      return {};
    }
    pa_context_set_state_callback(context_, &PulseLister::OnState, this);
    // With NOAUTOSPAWN the listing doesn't start a sound server that isn't running.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      problem = std::string("pulse: ") + pa_strerror(pa_context_errno(context_));
      return {};
    }
    // The callbacks run inside pa_mainloop_dispatch on this thread, so done_ and failure_ need no
    // lock.
    while (!done_ && failure_.empty()) {
      const auto now = Clock::now();
      if (now >= deadline_) {
        problem = ready_ ? "pulse: the sound server answered but did not list its sources in time"
                         : "pulse: the sound server did not answer within 2 s";
        return {};
      }
      // The cast drops the fraction of a millisecond, so 1 is added: with 0.4 ms left the poll
      // waits 1 ms instead of spinning on 0. The cap of 100 ms has the deadline looked at
      // regularly, and prepare takes microseconds, hence the factor 1000.
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
      const int slice = static_cast<int>(std::min<long long>(wait.count() + 1, 100));
      if (pa_mainloop_prepare(loop_, slice * 1000) < 0 || pa_mainloop_poll(loop_) < 0 ||
          pa_mainloop_dispatch(loop_) < 0) {
        problem = "pulse: the main loop failed";
        return {};
      }
    }
    if (!failure_.empty()) {
      problem = failure_;
      return {};
    }
    for (ListedInput& input : sources_) {
      input.isDefault = input.spec == "pulse:" + defaultSource_;
    }
    return sources_;
  }

 private:
  // The query is a chain: a ready context asks for the server info, OnServer asks for the sources,
  // and OnSource ends the wait. Dropping the reference to an operation doesn't cancel it.
  static void OnState(pa_context* context, void* self) {
    auto* me = static_cast<PulseLister*>(self);
    switch (pa_context_get_state(context)) {
      case PA_CONTEXT_READY:
        me->ready_ = true;
        pa_operation_unref(pa_context_get_server_info(context, &PulseLister::OnServer, me));
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        me->failure_ = std::string("pulse: ") + pa_strerror(pa_context_errno(context));
        break;
      default:
        break;
    }
  }

  static void OnServer(pa_context* context, const pa_server_info* info, void* self) {
    auto* me = static_cast<PulseLister*>(self);
    // Without server info or a default name the sources are still requested; then none gets marked
    // as default.
    if (info != nullptr && info->default_source_name != nullptr) {
      me->defaultSource_ = info->default_source_name;
    }
    pa_operation_unref(pa_context_get_source_info_list(context, &PulseLister::OnSource, me));
  }

  static void OnSource(pa_context*, const pa_source_info* info, int eol, void* self) {
    auto* me = static_cast<PulseLister*>(self);
    // The closing call carries no source, so info must not be read here.
    if (eol != 0) {
      me->done_ = true;
      return;
    }
    if (info != nullptr && info->name != nullptr) {
      me->sources_.push_back(
          {std::string("pulse:") + info->name,
           OneLine(info->description != nullptr ? info->description : info->name), false});
    }
  }

  Clock::time_point deadline_;
  pa_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool ready_ = false;
  bool done_ = false;
  std::string failure_;
  std::string defaultSource_;
  std::vector<ListedInput> sources_;
};

// Capture devices by card and device number: "hw:1,0" and "plughw:1,0".
void AddCardDevices(std::vector<ListedInput>& out) {
  // Starting from -1 makes snd_card_next give the first card; it sets -1 again after the last one,
  // which ends the loop.
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) {
    snd_ctl_t* ctl = nullptr;
    const std::string hw = "hw:" + std::to_string(card);
    // Non-blocking, so a control device in use makes the open fail instead of holding up the
    // listing. Such a card is skipped.
    if (snd_ctl_open(&ctl, hw.c_str(), SND_CTL_NONBLOCK) < 0) {
      continue;
    }
    snd_ctl_card_info_t* cardInfo = nullptr;
    snd_ctl_card_info_alloca(&cardInfo);
    std::string cardName = hw;
    if (snd_ctl_card_info(ctl, cardInfo) == 0) {
      cardName = OneLine(snd_ctl_card_info_get_name(cardInfo));
    }
    int device = -1;
    while (snd_ctl_pcm_next_device(ctl, &device) == 0 && device >= 0) {
      snd_pcm_info_t* info = nullptr;
      snd_pcm_info_alloca(&info);
      // Device, subdevice and stream select what snd_ctl_pcm_info looks up, so they must be set
      // before that call.
      snd_pcm_info_set_device(info, static_cast<unsigned>(device));
      snd_pcm_info_set_subdevice(info, 0);
      snd_pcm_info_set_stream(info, SND_PCM_STREAM_CAPTURE);
      if (snd_ctl_pcm_info(ctl, info) < 0) {
        continue;  // no capture on this device
      }
      const std::string where = std::to_string(card) + "," + std::to_string(device);
      const std::string what = cardName + ", " + OneLine(snd_pcm_info_get_name(info));
      // Each capture device yields two entries: card 1, device 0 becomes "alsa:hw:1,0" and
      // "alsa:plughw:1,0".
      out.push_back({"alsa:hw:" + where, what + " (the device as it is)", false});
      out.push_back({"alsa:plughw:" + where, what + " (converted by ALSA)", false});
    }
    snd_ctl_close(ctl);
  }
}

// Whether ALSA's device `name` opens for capture: plugins that only play,
// that need a slave device named for them (rate converters, upmix,
// downmix) or whose server is absent refuse here. A device another program
// holds is listed all the same. The open runs with a time limit, for
// plugins whose server hangs; one that does not answer is not listed.
bool OpensForCapture(const std::string& name) {
  auto result = std::make_shared<std::atomic<int>>(1);
  const bool answered = RunWithin(std::chrono::milliseconds(2000), nullptr, [name, result] {
    snd_pcm_t* pcm = nullptr;
    const int rc = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (rc == 0)
      snd_pcm_close(pcm);
    result->store(rc);
  });
  return answered && (result->load() == 0 || result->load() == -EBUSY);
}

std::vector<ListedInput> AlsaInputs(bool soundServerAnswers) {
  sound::SilenceAlsaMessages();
  std::vector<ListedInput> out;
  AddCardDevices(out);
  // Probing must not start a sound server as a side effect, and the JACK
  // library writes its own complaints straight to standard error: it gets
  // no server to start and its words go nowhere while the devices are tried.
  ::setenv("JACK_NO_START_SERVER", "1", 0);
  std::fflush(stderr);
  const int savedStderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (savedStderr >= 0 && devNull >= 0)
    ::dup2(devNull, STDERR_FILENO);
  void** hints = nullptr;
  if (snd_device_name_hint(-1, "pcm", &hints) == 0 && hints != nullptr) {
    for (void** hint = hints; *hint != nullptr; ++hint) {
      char* name = snd_device_name_get_hint(*hint, "NAME");
      char* description = snd_device_name_get_hint(*hint, "DESC");
      char* direction = snd_device_name_get_hint(*hint, "IOID");
      // No direction means both; "Output" only plays.
      // "null" opens for capture but only ever gives silence; "pulse" needs
      // the sound server, which did not answer.
      const std::string pcm = name != nullptr ? name : "";
      if (name != nullptr && (direction == nullptr || std::string(direction) == "Input") &&
          pcm != "null" && (soundServerAnswers || pcm != "pulse") && OpensForCapture(pcm)) {
        out.push_back({std::string("alsa:") + name, OneLine(description), false});
      }
      std::free(name);
      std::free(description);
      std::free(direction);
    }
    snd_device_name_free_hint(hints);
  }
  if (savedStderr >= 0 && devNull >= 0)
    ::dup2(savedStderr, STDERR_FILENO);
  if (savedStderr >= 0)
    ::close(savedStderr);
  if (devNull >= 0)
    ::close(devNull);
  // Each device once, in the order found.
  std::set<std::string> seen;
  std::erase_if(out, [&](const ListedInput& i) { return !seen.insert(i.spec).second; });
  return out;
}

}  // namespace

ListedGroup ListPulseSources(InputListing& listing) {
  ListedGroup group;
  std::string problem;
  {
    PulseLister lister(Clock::now() + std::chrono::seconds(2));
    group.inputs = lister.List(problem);
  }
  listing.soundServerAnswers = problem.empty();
  if (!problem.empty()) {
    group.none = "no sound server sources (" + problem + ")";
  } else {
    group.none = "no sound server sources (the sound server has none)";
  }
  return group;
}

ListedGroup ListAlsaDevices(InputListing& listing) {
  return {AlsaInputs(listing.soundServerAnswers), "no ALSA capture devices"};
}

InputList ListInputs() {
  InputList list;
  InputListing listing;
  for (const InputKind* kind : InputKinds()) {
    if (kind->list != nullptr) {
      list.groups.push_back(kind->list(listing));
    }
  }
  return list;
}

std::string FormatInputList(const InputList& list) {
  std::size_t width = 0;
  for (const ListedGroup& group : list.groups) {
    for (const ListedInput& input : group.inputs) {
      width = std::max(width, input.spec.size());
    }
  }
  std::string text;
  for (const ListedGroup& group : list.groups) {
    if (group.inputs.empty()) {
      text += group.none + '\n';
    }
    for (const ListedInput& input : group.inputs) {
      text += input.spec;
      text.append(width - input.spec.size() + 2, ' ');
      text += input.description.empty() ? std::string("-") : input.description;
      if (input.isDefault) {
        text += " (default)";
      }
      text += '\n';
    }
  }
  return text;
}

}  // namespace orvake
