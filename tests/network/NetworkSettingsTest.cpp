#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "network/EchoPublisher.h"
#include "network/NetworkSettings.h"
#include "rmob/Upload.h"

namespace orvake {
namespace {

namespace fs = std::filesystem;

class NetworkSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("orvake-netset-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    station_ = dir_ / "station";
    fs::create_directories(station_ / "keys");
  }
  void TearDown() override { fs::remove_all(dir_); }
  static void Write(const fs::path& file, const std::string& text, fs::perms mode) {
    std::ofstream(file, std::ios::binary) << text;
    fs::permissions(file, mode);
  }
  // Each file of a test a length of its own: the INI reader keeps what it
  // read of a file by its name, and takes a file of the same size and time
  // as unchanged.
  fs::path Ini(const std::string& text) {
    const fs::path ini = station_ / "Observer.ini";
    Write(ini, "; " + std::string(40 + written_++, '-') + "\n" + text,
          fs::perms::owner_read | fs::perms::owner_write);
    return ini;
  }
  int written_ = 0;
  // The error of `read`, or "" when it succeeded.
  static std::string ErrorOf(const std::function<void()>& read) {
    try {
      read();
    } catch (const Error& e) {
      return e.what();
    }
    return "";
  }
  fs::path dir_;
  fs::path station_;
};

// One broker per station: a list of them (which the INI reader splits at the
// comma) is refused naming the key, never read as no broker at all.
TEST_F(NetworkSettingsTest, ABrokerListIsRefusedNamingTheKey) {
  for (const char* broker :
       {"mqtt://a,b", "mqtts://a:8883, b:8883", "\"mqtt://a,b\"", "mqtt://a,"}) {
    SCOPED_TRACE(broker);
    const fs::path ini =
        Ini(std::string("[network]\nbroker=") + broker + "\nuser=A\npassword_file=pw\n");
    const std::string error = ErrorOf([&] { ReadNetworkSettings(ini); });
    EXPECT_NE(error.find("the key 'network/broker'"), std::string::npos) << error;
    EXPECT_NE(error.find("one broker only, without a comma"), std::string::npos) << error;
  }
  EXPECT_THROW(ParseBrokerUrl("mqtt://a,b:1883"), Error);
}

// [network]'s password_file follows [upload]'s rule: inside the station
// folder by a relative name, with no link on the way; what the settings let
// through, the read refuses when a link is on the way.
TEST_F(NetworkSettingsTest, PasswordFileRuleIsUploadsForBothGroups) {
  const auto secret = fs::perms::owner_read | fs::perms::owner_write;
  Write(dir_ / "outside-password", "pw-outside\n", secret);
  Write(station_ / "keys" / "password", "pw-inside\n", secret);
  fs::create_directory_symlink(station_ / "keys", station_ / "linked");
  fs::create_symlink(station_ / "keys" / "password", station_ / "password-link");

  struct Group {
    const char* name;
    std::string keys;  // the group's other keys
    // The password as the group's reader reads it (throws as it does).
    std::function<std::string(const fs::path& ini)> read;
  };
  const std::vector<Group> groups = {
      {"upload", "url=ftp://127.0.0.1/in/\nuser=me\n",
       [](const fs::path& ini) {
         const auto s = rmob::ReadUploadSettings(ini);
         return rmob::ReadPassword(s->passwordFile, s->folder);
       }},
      {"network", "broker=mqtt://127.0.0.1:1\nuser=A\n",
       [](const fs::path& ini) {
         const auto s = ReadNetworkSettings(ini);
         // The publisher reads the password when it is made, as the station does.
         EchoPublisher publisher(ini.parent_path(), *s, {}, {}, [](const std::string&) {});
         return rmob::ReadPassword(s->passwordFile, s->folder);
       }},
  };
  struct Case {
    std::string file;
    std::string error;  // empty: read
  };
  const std::vector<Case> cases = {
      {"keys/password", ""},
      {"./keys/password", ""},
      {(dir_ / "outside-password").string(), "must name a file inside the station folder"},
      {(station_ / "keys" / "password").string(), "must name a file inside the station folder"},
      {"../outside-password", "must name a file inside the station folder"},
      {"keys/../../outside-password", "must name a file inside the station folder"},
      {"linked/password", "with no link on the way"},
      {"password-link", "with no link on the way"},
  };
  for (const Group& g : groups) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(g.name) + ": " + c.file);
      const fs::path ini =
          Ini(std::string("[") + g.name + "]\n" + g.keys + "password_file=" + c.file + "\n");
      std::string password;
      const std::string error = ErrorOf([&] { password = g.read(ini); });
      if (c.error.empty()) {
        EXPECT_EQ(error, "");
        EXPECT_EQ(password, "pw-inside");
      } else {
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        if (c.error.starts_with("must name")) {
          EXPECT_NE(error.find(std::string("the key '") + g.name + "/password_file'"),
                    std::string::npos)
              << error;
        }
        EXPECT_EQ(error.find("pw-"), std::string::npos) << error;
      }
    }
  }
}

}  // namespace
}  // namespace orvake
