/*
 * Keeps one MQTT connection to a broker alive on a thread of its own, and turns a broker URL into
 * an address. Run repeats Attempt, which makes a fresh library client, connects, and drives the
 * library's loop until Stop or a failure; a growing count of failures sets the pause between
 * attempts. The library calls the static On... functions from inside that loop, and they pass
 * events to the handlers. Other threads reach the client only under mutex_, and only while it is
 * connected. Loss and return of the broker are reported sparingly through the status handler.
 */
#include "network/MqttSession.h"

#include <mosquitto.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "clock/RetryDelay.h"
#include "files/RegularFile.h"
#include "text/Texts.h"

namespace orvake {

namespace {

using SteadyClock = std::chrono::steady_clock;

// In MQTT a broker may count a client as gone after one and a half times this without a packet,
// here 45 s, and then publishes its will. The library sends pings to keep a quiet connection
// within it.
constexpr int kKeepAliveS = 30;
// The longest the session thread waits in the library before it looks at
// Stop again.
constexpr int kLoopSliceMs = 100;
// Lost speaks at the first failure, then at most once per interval, and only when an attempt
// fails.
constexpr std::chrono::seconds kReminderInterval{600};
// The least a goodbye is given, however late Stop comes.
constexpr std::chrono::milliseconds kShortestGoodbye{200};
// The largest certificate-authority file read (a system bundle is ~200 KB).
constexpr std::uint64_t kMostCaFileBytes = 16 * 1024 * 1024;
// How long a connection may take to be accepted before it counts as failed.
constexpr std::chrono::seconds kConnectLimit{10};

struct LibraryInit {
  LibraryInit() { mosquitto_lib_init(); }
};

void InitialiseOnce() {
  // A function's static is built exactly once, even when several threads arrive together;
  // mosquitto_lib_init is not thread-safe itself.
  static LibraryInit init;
}

std::string LibraryReason(int rc) {
  // This code means that the detail is in errno, so the text must be made before any other call
  // can change errno.
  if (rc == MOSQ_ERR_ERRNO) {
    return std::strerror(errno);
  }
  return mosquitto_strerror(rc);
}

}  // namespace

std::string BrokerAddress::Text() const {
  return std::string(tls ? "mqtts://" : "mqtt://") + host + ":" + std::to_string(port);
}

BrokerAddress ParseBrokerUrl(std::string_view url) {
  const std::string shown(url);
  // Always throws; the return type only lets the callers write "return refuse(...)" and end their
  // branch there.
  auto refuse = [&](const std::string& why) -> BrokerAddress {
    throw Error("broker '" + shown + "' is not mqtt://HOST:PORT or mqtts://HOST:PORT (" + why +
                ")");
  };
  BrokerAddress a;
  std::string_view rest;
  if (url.starts_with("mqtt://")) {
    rest = url.substr(7);
    a.port = 1883;
  } else if (url.starts_with("mqtts://")) {
    rest = url.substr(8);
    a.tls = true;
    a.port = 8883;
  } else {
    return refuse("unknown scheme");
  }
  if (rest.ends_with('/')) {
    rest.remove_suffix(1);
  }
  if (rest.find(',') != std::string_view::npos) {
    return refuse("one broker only, without a comma");
  }
  if (rest.find_first_of("@/?#") != std::string_view::npos) {
    // A user and password belong in user= and password_file=, never in the URL.
    return refuse("only a host and a port");
  }
  std::string_view host = rest;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) {
      return refuse("unended [");
    }
    host = rest.substr(1, close - 1);
    rest = rest.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      return refuse("text after ]");
    }
  } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    rest = rest.substr(colon);
  } else {
    rest = {};
  }
  if (!rest.empty()) {
    const std::string_view port = rest.substr(1);
    int value = 0;
    // The whole text must be the number: "18x" stops before the end, "+1883" does not parse, and a
    // number too large for int sets ec. "-1" parses but fails the range.
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value < 1 ||
        value > 65535) {
      return refuse("a port from 1 to 65535");
    }
    a.port = value;
  }
  for (char c : host) {
    // The cast keeps bytes from 0x80 up out of this test; with a signed char they would be
    // negative and count as control characters.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) {
      return refuse("a blank or control character in the host");
    }
  }
  if (host.empty()) {
    return refuse("no host");
  }
  a.host = host;
  return a;
}

MqttSession::MqttSession(MqttLogin login, MqttHandlers handlers)
    : login_(std::move(login)), handlers_(std::move(handlers)) {
  InitialiseOnce();
}

MqttSession::~MqttSession() {
  Stop();
}

void MqttSession::Start() {
  if (!thread_.joinable()) {
    if (!login_.broker.tls && !login_.password.empty() && handlers_.status) {
      handlers_.status("the connection to " + login_.broker.Text() +
                       " is not encrypted: the password of '" + login_.user +
                       "' crosses the network in the clear (mqtts:// encrypts it)");
    }
    // Cleared before the thread exists: after an earlier Stop it is still true, and Run would end
    // at once.
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
  }
}

void MqttSession::Stop(const std::string& lastTopic, const std::string& lastPayload,
                       std::optional<SteadyClock::time_point> until) {
  if (!thread_.joinable()) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    const auto now = SteadyClock::now();
    // A deadline already past still leaves 200 ms for the goodbye.
    goodbyeUntil_ = std::max(until.value_or(now + kGoodbyeLimit), now + kShortestGoodbye);
    if (client_ != nullptr && connected_) {
      if (!lastTopic.empty()) {
        // Queued before stop_ is set, so the last message is in the library's hands before Attempt
        // sends the disconnect. It goes with QoS 1 and retained, and replaces an earlier retained
        // message on the topic.
        mosquitto_publish(client_, nullptr, lastTopic.c_str(), static_cast<int>(lastPayload.size()),
                          lastPayload.data(), 1, true);
      }
    }
    // Set under the mutex so that Wait cannot test it, miss the notification and then sleep its
    // full time.
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::optional<int> MqttSession::Publish(const std::string& topic, std::string_view payload, int qos,
                                        bool retain) {
  std::lock_guard lock(mutex_);
  if (client_ == nullptr || !connected_) {
    return std::nullopt;
  }
  // The library's id for this message; OnPublish later gives the same id to the acknowledged
  // handler.
  int mid = 0;
  const int rc = mosquitto_publish(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                   payload.data(), qos, retain);
  if (rc != MOSQ_ERR_SUCCESS) {
    return std::nullopt;
  }
  return mid;
}

// Reads client_ without the lock, which holds only because the session thread alone changes it.
bool MqttSession::Subscribe(const std::string& topic, int qos) {
  // Called from `connected`, on the session thread, with client_ set.
  return client_ != nullptr &&
         mosquitto_subscribe(client_, nullptr, topic.c_str(), qos) == MOSQ_ERR_SUCCESS;
}

void MqttSession::Wait(SteadyClock::duration d) {
  std::unique_lock lock(mutex_);
  wake_.wait_for(lock, d, [this] { return stop_.load(); });
}

// Called for each failed attempt, but lost_ stays set until OnConnect clears it, so one outage has
// one start time. With retries failing from 0 s on, the first line comes at 0 s and the next at
// the first failure from 600 s on.
void MqttSession::Lost(const std::string& reason) {
  const auto now = SteadyClock::now();
  if (!lost_) {
    lost_ = true;
    lostAt_ = now;
    nextReminder_ = now + kReminderInterval;
    if (handlers_.status) {
      handlers_.status((everUp_ ? "broker " + login_.broker.Text() + " lost ("
                                : "no connection to the broker " + login_.broker.Text() + " (") +
                       reason + "); retrying");
    }
  } else if (now >= nextReminder_) {
    nextReminder_ = now + kReminderInterval;
    if (handlers_.status) {
      const auto lostFor = std::chrono::duration_cast<std::chrono::seconds>(now - lostAt_);
      handlers_.status("broker " + login_.broker.Text() + " still lost after " +
                       HoursMinutesSeconds(lostFor.count()) + "; retrying");
    }
  }
}

void MqttSession::Run() {
  while (!stop_) {
    // True when the connection was up at some time. The count then restarts, and the next pause is
    // RetryDelay(1); attempts that never got up go on to 2, 3 and so on.
    if (Attempt()) {
      failedAttempts_ = 0;
    }
    if (stop_) {
      break;
    }
    if (!refusal_.empty()) {
      // Only an accepted login resets this. A refusal, a network failure and another refusal count
      // as 2.
      ++refusedInARow_;
      if (handlers_.refused) {
        handlers_.refused(refusedInARow_);
      }
    }
    ++failedAttempts_;
    Wait(RetryDelay(failedAttempts_));
  }
}

bool MqttSession::Attempt() {
  refusal_.clear();
  lastError_.clear();
  // A null id makes the library choose one, which it allows only with a clean session. `this`
  // comes back as `self` in the callbacks.
  struct mosquitto* m = mosquitto_new(login_.clientId.empty() ? nullptr : login_.clientId.c_str(),
                                      login_.cleanSession, this);
  if (m == nullptr) {
    Lost(std::string("cannot make a client: ") + std::strerror(errno));
    return false;
  }
  // Other threads publish while this one runs the loop: the library then
  // only queues their packets, and this thread alone reads and writes the
  // connection (a TLS connection written from two threads at once breaks).
  mosquitto_threaded_set(m, true);
  // The login codes that OnConnect reads, 4 and 5 among them, are those of this protocol version.
  mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_connect_callback_set(m, &MqttSession::OnConnect);
  mosquitto_disconnect_callback_set(m, &MqttSession::OnDisconnect);
  mosquitto_publish_callback_set(m, &MqttSession::OnPublish);
  mosquitto_message_callback_set(m, &MqttSession::OnMessage);
  mosquitto_log_callback_set(m, &MqttSession::OnLog);
  // EchoPublisher keeps at most 20 echoes unacknowledged, well below this. Its hour rows have no
  // such limit; what exceeds 100 waits in the library's queue.
  mosquitto_max_inflight_messages_set(m, 100);
  auto fail = [&](const std::string& reason) {
    {
      std::lock_guard lock(mutex_);
      // Taken away under the lock before the client is destroyed, so a Publish on another thread
      // either finishes first or finds no client.
      client_ = nullptr;
    }
    mosquitto_destroy(m);
    Lost(reason);
    return false;
  };
  mosquitto_username_pw_set(m, login_.user.c_str(), login_.password.c_str());
  if (!login_.willTopic.empty()) {
    // The will travels in the connect packet, so it must be set before connecting.
    mosquitto_will_set(m, login_.willTopic.c_str(), static_cast<int>(login_.willPayload.size()),
                       login_.willPayload.data(), 1, login_.willRetain);
  }
  if (login_.broker.tls) {
    int rc = MOSQ_ERR_SUCCESS;
    if (login_.caFile.empty()) {
      rc = mosquitto_int_option(m, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    } else if (const RegularFileText ca = ReadRegularFile(login_.caFile, kMostCaFileBytes);
               !ca.Ok()) {
      // The library would open it and wait there for a FIFO's writer.
      return fail("cannot use the certificate authority " + login_.caFile + ": it " + ca.problem);
    } else {
      rc = mosquitto_tls_set(m, login_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
      return fail("cannot use the certificate authority " +
                  (login_.caFile.empty() ? std::string("of the system") : login_.caFile) + ": " +
                  LibraryReason(rc));
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Set before connecting because the connected handler calls Subscribe, which needs it. Publish
    // still refuses until connected_ is true.
    client_ = m;
  }
  // Success means only that the attempt has begun; acceptance comes through OnConnect during the
  // loop, within kConnectLimit.
  int rc = mosquitto_connect_async(m, login_.broker.host.c_str(), login_.broker.port, kKeepAliveS);
  if (rc != MOSQ_ERR_SUCCESS) {
    return fail(rc == MOSQ_ERR_TLS && !lastError_.empty() ? lastError_ : LibraryReason(rc));
  }
  const auto deadline = SteadyClock::now() + kConnectLimit;
  // Remembers that the login was accepted, since OnDisconnect may clear connected_ before the loop
  // call returns.
  bool wasUp = false;
  while (true) {
    if (stop_) {
      // Goodbye: the broker drops the will, and what Stop published goes out.
      mosquitto_disconnect(m);
      SteadyClock::time_point until;
      {
        std::lock_guard lock(mutex_);
        until = goodbyeUntil_;
      }
      // Sends what is queued and takes late acknowledgements until the connection closes, which
      // makes the loop return an error, or the time is up.
      while (SteadyClock::now() < until && mosquitto_loop(m, kLoopSliceMs, 1) == MOSQ_ERR_SUCCESS) {
      }
      break;
    }
    // The callbacks run inside this call, so mutex_ must not be held here. EchoPublisher calls
    // Publish with its own mutex locked, and its handlers lock that mutex on this thread: holding
    // both in the opposite order could deadlock.
    rc = mosquitto_loop(m, kLoopSliceMs, 1);
    if (connected_) {
      wasUp = true;
    }
    if (rc != MOSQ_ERR_SUCCESS || !refusal_.empty()) {
      // The most telling reason wins: a refused login, then the first library error if the
      // connection never got up, then the return code. After a refusal the code may even be
      // success. The text is made before the handler runs, which could change errno.
      std::string reason = !refusal_.empty()               ? refusal_
                           : !lastError_.empty() && !wasUp ? lastError_
                                                           : LibraryReason(rc);
      if (rc == MOSQ_ERR_CONN_LOST && !refusal_.empty()) {
        reason = refusal_;
      }
      connected_ = false;
      if (wasUp && handlers_.disconnected) {
        handlers_.disconnected();
      }
      // fail itself returns false, so the result is wasUp.
      return fail(reason) || wasUp;
    }
    if (!wasUp) {
      // Under TLS the library keeps waiting on a connection that was refused;
      // only the socket shows it.
      const int fd = mosquitto_socket(m);
      pollfd p{fd, POLLOUT, 0};
      if (fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0) {
        int error = 0;
        socklen_t size = sizeof error;
        // Fetches the socket's pending error, such as a refused connection; zero means that it was
        // closed without one.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
        return fail(error != 0 ? std::strerror(error) : "the connection was refused or closed");
      }
    }
    if (!wasUp && SteadyClock::now() > deadline) {
      return fail(lastError_.empty() ? "no answer from the broker" : lastError_);
    }
  }
  // The disconnected handler is not called after a goodbye. EchoPublisher's would clear its list
  // of sent echoes, and the acknowledgements that came with the goodbye would not reach the saved
  // position.
  connected_ = false;
  {
    std::lock_guard lock(mutex_);
    client_ = nullptr;
  }
  mosquitto_destroy(m);
  return wasUp;
}

void MqttSession::OnConnect(struct mosquitto* m, void* self, int rc) {
  auto* s = static_cast<MqttSession*>(self);
  if (rc != 0) {
    // 4 and 5: mosquitto answers a wrong password with "not authorised".
    s->refusal_ = rc == 4 || rc == 5 ? "the broker refused the login of '" + s->login_.user +
                                           "': a wrong password, or a user it does not know"
                                     : "the broker refused the login of '" + s->login_.user +
                                           "': " + mosquitto_connack_string(rc);
    mosquitto_disconnect(m);
    return;
  }
  // Must come before the connected handler: that wakes EchoPublisher's thread, which tries its
  // online status once per connection, and Publish would refuse it while this is false.
  s->connected_ = true;
  s->refusedInARow_ = 0;
  const auto now = SteadyClock::now();
  // The first connection of the run is told once, so the operator knows the
  // settings work; later ones only after a loss.
  if (!s->everUp_ && s->handlers_.status) {
    s->handlers_.status("connected to broker " + s->login_.broker.Text() + " as '" +
                        s->login_.user + "'");
  }
  if (s->lost_ && s->handlers_.status) {
    const auto lostFor = std::chrono::duration_cast<std::chrono::seconds>(now - s->lostAt_);
    s->handlers_.status("broker " + s->login_.broker.Text() + " back after " +
                        HoursMinutesSeconds(lostFor.count()));
  }
  // Changed only after both reports above have read the old values. A first connection after
  // failed attempts therefore gives both lines.
  s->lost_ = false;
  s->everUp_ = true;
  if (s->handlers_.connected) {
    s->handlers_.connected();
  }
}

void MqttSession::OnDisconnect(struct mosquitto*, void* self, int) {
  // The handler is left to Attempt, which knows whether the connection had been up.
  static_cast<MqttSession*>(self)->connected_ = false;
}

void MqttSession::OnPublish(struct mosquitto*, void* self, int mid) {
  auto* s = static_cast<MqttSession*>(self);
  if (s->handlers_.acknowledged) {
    s->handlers_.acknowledged(mid);
  }
}

void MqttSession::OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* m) {
  auto* s = static_cast<MqttSession*>(self);
  if (s->handlers_.message && m->topic != nullptr && m->payloadlen >= 0) {
    // The view points into the library's memory, which is freed after the callback; a handler must
    // copy what it keeps.
    s->handlers_.message(m->topic, std::string_view(static_cast<const char*>(m->payload),
                                                    static_cast<std::size_t>(m->payloadlen)));
  }
}

std::string MqttSession::TlsReason(const std::string& line) const {
  if (line.find("certificate verify failed") != std::string::npos) {
    return "the broker's certificate is not signed by " +
           (login_.caFile.empty() ? std::string("a certificate authority of the system")
                                  : "the certificate authority in " + login_.caFile) +
           ", or does not name " + login_.broker.host + " (certificate verify failed)";
  }
  // "OpenSSL Error[0]: error:0A000086:SSL routines::reason": the reason.
  const auto at = line.rfind("::");
  // "error:0A00010B:SSL routines::wrong version number" becomes "TLS: wrong version number"; a
  // line without "::" is kept whole.
  return "TLS: " + (at == std::string::npos ? line : line.substr(at + 2));
}

void MqttSession::OnLog(struct mosquitto*, void* self, int level, const char* text) {
  // The library's own error lines name TLS faults (an unknown certificate
  // authority, a name that does not match); they never hold the password.
  if ((level & MOSQ_LOG_ERR) != 0 && text != nullptr) {
    auto* s = static_cast<MqttSession*>(self);
    // The first error of an attempt is kept, and later lines do not replace it; Attempt clears it
    // at its start.
    if (s->lastError_.empty()) {
      s->lastError_ = s->TlsReason(text);
    }
  }
}

}  // namespace orvake
