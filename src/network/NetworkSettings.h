#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "network/MqttSession.h"

namespace orvake {

// The [network] group of Observer.ini: where the station publishes its echoes.
//   broker        mqtt://HOST:PORT or mqtts://HOST:PORT
//   user          the station's id in the network (letters, digits, _ and -);
//                 the broker lets it write only under orvake/v1/<user>/
//   password_file as [upload]'s: a regular file, mode 0600 or 0400, relative
//                 names from the station folder
//   ca_file       optional: the authority that signed the broker's
//                 certificate (mqtts), else the system's
struct NetworkSettings {
  BrokerAddress broker;
  std::string user;
  std::filesystem::path passwordFile;
  std::filesystem::path caFile;  // empty: the system's
};

// Nothing when the group has no broker. Throws Error naming the file and the
// key at fault.
std::optional<NetworkSettings> ReadNetworkSettings(const std::filesystem::path& observerIni);

}  // namespace orvake
