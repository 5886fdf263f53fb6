#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "echo/EchoSink.h"
#include "files/StationFolder.h"
#include "logs/LogTime.h"

namespace orvake {

class EchoPublisher;

// The station's link to the network of stations, when Observer.ini has a
// [network] group: the publisher's threads, and its lines and confirmations
// brought back to the station's thread. A fault in the settings is one line
// and no link; the observation goes on either way.
//
// A sink of the station's events that needs none of them: its publisher
// follows the echo log on its own thread and sends only rows the log holds,
// remembering what the broker acknowledged, so every echo reaches the
// network at least once, across outages and restarts.
class NetworkLink final : public QObject, public EchoSink {
 public:
  using Report = std::function<void(const std::string& line)>;
  // Other stations heard the echo that started at `start` too.
  using Confirmed = std::function<void(TimePoint start, const std::vector<std::string>& others)>;
  NetworkLink(const StationFolder& folder, Report report, Confirmed confirmed);
  ~NetworkLink() override;

  void Start();
  void Stop();

 private:
  std::filesystem::path folder_;
  Report report_;
  Confirmed confirmed_;
  std::unique_ptr<EchoPublisher> publisher_;
};

}  // namespace orvake
