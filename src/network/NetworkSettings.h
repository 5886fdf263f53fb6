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
//   password_file as [upload]'s (one rule for both): a regular file, mode
//                 0600 or 0400, inside the station folder by a relative
//                 name, with no link on the way
//   ca_file       optional: the authority that signed the broker's
//                 certificate (mqtts), else the system's
struct NetworkSettings {
  BrokerAddress broker;
  std::string user;
  std::filesystem::path passwordFile;
  // The station folder, which passwordFile lies beneath (read with
  // ReadPassword(passwordFile, folder), files/PasswordFile.h).
  std::filesystem::path folder;
  std::filesystem::path caFile;  // empty: the system's
};

// Nothing when the group has no broker. Throws Error naming the file and the
// key at fault.
std::optional<NetworkSettings> ReadNetworkSettings(const std::filesystem::path& observerIni);

}  // namespace orvake
