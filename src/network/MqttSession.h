#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "error/Error.h"

struct mosquitto;
struct mosquitto_message;

namespace orvake {

// A connection to an MQTT broker, kept up by a thread of its own: it connects,
// and after an outage or a refused login connects again with the sound
// input's back-off (2 s for the first five attempts, then doubling up to
// 30 s). Nothing here waits for the network on the caller's thread: Publish
// and Subscribe hand the message to the session and return.
//
// Each attempt starts from a fresh client, so nothing queued for a connection
// that was lost is sent twice by the library: whoever publishes resends what
// was not acknowledged, from its own record.

// How long a session's goodbye (and the last messages before it) may take.
inline constexpr std::chrono::milliseconds kGoodbyeLimit{1000};

// broker=mqtt://HOST[:PORT] (1883 by default) or mqtts://HOST[:PORT] (8883).
struct BrokerAddress {
  bool tls = false;
  std::string host;
  int port = 0;
  std::string Text() const;  // as the user wrote it, without a password
};
// Throws Error naming `url` (which never holds a password: a user in the URL
// is refused) when it is not of that form; a comma (a list of brokers) is
// refused too: a session has one broker.
BrokerAddress ParseBrokerUrl(std::string_view url);

struct MqttLogin {
  BrokerAddress broker;
  std::string user;
  std::string password;  // never in a message
  // Empty: with TLS, the system's certificate authorities. Each attempt
  // checks that it is a regular file it can read before the library opens
  // it (a FIFO under its name is refused, not waited on).
  std::string caFile;
  std::string clientId;
  bool cleanSession = true;
  // Sent by the broker when the connection ends without a goodbye.
  std::string willTopic;  // empty: no will
  std::string willPayload;
  bool willRetain = false;
};

struct MqttHandlers {
  // The broker accepted the login (session thread): subscribe, publish the status.
  std::function<void()> connected;
  // The connection is gone (session thread): what was sent and not yet
  // acknowledged must be sent again.
  std::function<void()> disconnected;
  // A line for the log, without the program's prefix: the loss, the reminder
  // every 10 minutes, the return.
  std::function<void(const std::string& line)> status;
  // A QoS 1 message was acknowledged by the broker (PUBACK).
  std::function<void(int messageId)> acknowledged;
  std::function<void(const std::string& topic, std::string_view payload)> message;
  // The broker refused the login (session thread), `inARow` times in a row
  // since the last accepted one: whoever runs the session may give up.
  std::function<void(int inARow)> refused;
};

class MqttSession {
 public:
  MqttSession(MqttLogin login, MqttHandlers handlers);
  ~MqttSession();
  MqttSession(const MqttSession&) = delete;
  MqttSession& operator=(const MqttSession&) = delete;

  void Start();
  // Says goodbye to the broker and ends the thread: by `until`, or within
  // kGoodbyeLimit when it is not given (and never less than a short slice,
  // so the goodbye gets out). `lastTopic`, when given, is published first
  // (retained, QoS 1): the station's offline status.
  void Stop(const std::string& lastTopic = {}, const std::string& lastPayload = {},
            std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);

  // The message id, or nothing when there is no connection.
  std::optional<int> Publish(const std::string& topic, std::string_view payload, int qos,
                             bool retain);
  // Only from `connected` (the session thread) or while connected.
  bool Subscribe(const std::string& topic, int qos);
  bool Connected() const { return connected_; }

 private:
  void Run();
  bool Attempt();  // one connection, until it fails or Stop; true when it was up
  void Lost(const std::string& reason);
  void Wait(std::chrono::steady_clock::duration d);
  std::string TlsReason(const std::string& line) const;

  static void OnConnect(struct mosquitto*, void* self, int rc);
  static void OnDisconnect(struct mosquitto*, void* self, int rc);
  static void OnPublish(struct mosquitto*, void* self, int mid);
  static void OnMessage(struct mosquitto*, void* self, const struct mosquitto_message* m);
  static void OnLog(struct mosquitto*, void* self, int level, const char* text);

  const MqttLogin login_;
  const MqttHandlers handlers_;
  std::thread thread_;
  std::mutex mutex_;  // guards client_ for callers on other threads
  std::condition_variable wake_;
  struct mosquitto* client_ = nullptr;
  std::atomic<bool> stop_{false};
  std::chrono::steady_clock::time_point goodbyeUntil_{};  // set with stop_
  std::atomic<bool> connected_{false};
  std::string refusal_;    // the broker's answer to a refused login
  std::string lastError_;  // the library's last error line (TLS faults)
  // The loss under way.
  bool lost_ = false;
  bool everUp_ = false;
  int failedAttempts_ = 0;
  int refusedInARow_ = 0;
  std::chrono::steady_clock::time_point lostAt_{};
  std::chrono::steady_clock::time_point nextReminder_{};
};

}  // namespace orvake
