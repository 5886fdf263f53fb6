/*
 * Ties an EchoPublisher to the station: settings and station description come from one ini file,
 * and the publisher is built with two callbacks that post their work to this object's thread.
 * Holding a publisher is what marks the link as started, so Start and Stop both test it first.
 */
#include "app/NetworkLink.h"

#include <QMetaObject>
#include <QPointer>

#include "app/StandardError.h"
#include "network/EchoPublisher.h"
#include "network/NetworkSettings.h"
#include "rmob/Observer.h"
#include "version/Version.h"

namespace orvake {

NetworkLink::NetworkLink(const StationFolder& folder, Report report, Confirmed confirmed)
    : folder_(folder.Dir()),
      report_(std::move(report)),
      confirmed_(std::move(confirmed)) {}

// Stopped here, while the members and the QObject base that the publisher's callbacks use still
// exist.
NetworkLink::~NetworkLink() {
  Stop();
}

void NetworkLink::Start() {
  if (publisher_) {
    return;
  }
  const auto ini = folder_ / rmob::kObserverFile;
  try {
    const auto settings = ReadNetworkSettings(ini);
    // An ini file without network settings is no fault, so nothing is reported.
    if (!settings) {
      return;
    }
    StationDescription description;
    description.version = kOrvakeVersion;
    // Has its own try, so that an unreadable observer costs only these fields and not the whole
    // link.
    try {
      const rmob::Observer o = rmob::ReadObserver(ini);
      description.observer = o.observer;
      description.latitude = o.latitude;
      description.longitude = o.longitude;
      description.frequency = o.frequencies;
    } catch (const std::exception&) {
      // The status then names the station only; the RMOB upload reports the file.
    }
    // The publisher's lines come from its threads: written at once, shown on
    // the station's thread.
    auto report = [this](const std::string& line) {
      ReportToStandardError(line);
      QMetaObject::invokeMethod(
          this, [this, line] { report_("orvake: " + line); }, Qt::QueuedConnection);
    };
    // The inner lambda copies its values, because it runs after this call has returned.
    auto confirmed = [this](std::int64_t startUtc, const std::vector<std::string>& others) {
      const TimePoint start{std::chrono::seconds(startUtc)};
      QMetaObject::invokeMethod(
          this, [this, start, others] { confirmed_(start, others); }, Qt::QueuedConnection);
    };
    publisher_ = std::make_unique<EchoPublisher>(folder_, *settings, description,
                                                 &ReadKernelClockQuality, report, confirmed);
    publisher_->Start();
  } catch (const std::exception& e) {
    const std::string line = std::string("network: ") + e.what() + "; echoes are not published";
    ReportToStandardError(line);
    report_("orvake: " + line);
  }
}

void NetworkLink::Stop() {
  if (publisher_) {
    publisher_->Stop();
    publisher_.reset();
  }
}

}  // namespace orvake
