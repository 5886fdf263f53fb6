#include "network/NetworkSettings.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "files/PasswordFile.h"
#include "formats/IniFile.h"
#include "network/EchoEvent.h"

namespace orvake {

namespace {

std::string Key(const QSettings& ini, const char* key) {
  const QVariant value = ini.value(QStringLiteral("network/") + QLatin1String(key));
  // The INI reader turns a value with a comma into a list, which would read
  // as nothing: the text as written, for the checks to refuse.
  if (value.typeId() == QMetaType::QStringList) {
    return value.toStringList().join(QLatin1Char(',')).trimmed().toStdString();
  }
  return value.toString().trimmed().toStdString();
}

std::filesystem::path FromStationFolder(const std::filesystem::path& observerIni,
                                        const std::string& name) {
  std::filesystem::path p(name);
  return p.is_relative() ? observerIni.parent_path() / p : p;
}

}  // namespace

std::optional<NetworkSettings> ReadNetworkSettings(const std::filesystem::path& observerIni) {
  const std::string name = observerIni.string();
  // Read as the [upload] group is: the file names where the password is read
  // and where the echoes go, so it must be the station's own regular file (a
  // FIFO under its name is refused, not waited on).
  const IniFile file(observerIni, "");
  if (!file.Present()) {
    return std::nullopt;
  }
  const QSettings& ini = file.Settings();
  const std::string broker = Key(ini, "broker");
  if (broker.empty()) {
    return std::nullopt;
  }
  NetworkSettings s;
  try {
    s.broker = ParseBrokerUrl(broker);
  } catch (const Error& e) {
    throw Error(name + ": the key 'network/broker': " + e.what());
  }
  s.user = Key(ini, "user");
  if (!ValidStationId(s.user)) {
    throw Error(name +
                ": the key 'network/user' must be the station's id: 1 to 32 letters, digits, _ "
                "and -, and not \"coincidence\"");
  }
  const std::string password = Key(ini, "password_file");
  if (password.empty()) {
    throw Error(name + ": the key 'network/password_file' is missing");
  }
  s.folder = StationFolderOf(observerIni);
  s.passwordFile = PasswordFileInFolder(observerIni, "network/password_file", password);
  const std::string ca = Key(ini, "ca_file");
  if (!ca.empty()) {
    s.caFile = FromStationFolder(observerIni, ca);
  }
  return s;
}

}  // namespace orvake
