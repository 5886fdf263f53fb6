/*
 * Reads a station's description from an INI file into an Observer, or throws an RmobError at the
 * first key that is missing or unfit. ReadObserver takes each value through Text, which trims it
 * and undoes the list splitting of QSettings. The observer and the two coordinates are required
 * and checked; the other keys may be absent.
 */
#include "rmob/Observer.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "formats/IniFile.h"
#include "rmob/AsRmobError.h"
#include "rmob/RmobError.h"

namespace orvake::rmob {

namespace {

// A comma in an INI value makes QSettings read a list; the text is the list
// joined again.
QString Text(const QSettings& ini, const char* key) {
  const QVariant value = ini.value(key);
  // "Dish,north" arrives as two items and becomes "Dish, north": the blank after the comma is
  // added whether or not the file had one.
  if (value.typeId() == QMetaType::QStringList)
    return value.toStringList().join(QStringLiteral(", ")).trimmed();
  return value.toString().trimmed();
}

std::string Utf8(const QString& s) {
  return s.toUtf8().toStdString();
}

// The observer names the report files, so it must stay one plain name in the
// output folder: no separators, blanks or control characters, not "." or "..".
bool IsSingleWord(const QString& word) {
  if (word.isEmpty() || word == QStringLiteral(".") || word == QStringLiteral(".."))
    return false;
  for (const QChar c : word) {
    if (c.isSpace() || c.category() == QChar::Other_Control || c == u'/' || c == u'\\')
      return false;
  }
  return true;
}

}  // namespace

Observer ReadObserver(const std::filesystem::path& path) {
  const std::string name = path.string();
  const IniFile file =
      AsRmobError([&] { return IniFile(path, "the station description is missing"); });
  const QSettings& ini = file.Settings();

  // Text has trimmed the value, so a key holding only blanks counts as missing too.
  auto required = [&](const char* key) {
    const QString value = Text(ini, key);
    if (value.isEmpty())
      throw RmobError(name + ": the key '" + key + "' is missing");
    return value;
  };
  auto coordinate = [&](const char* key, double limit) {
    const QString text = required(key);
    bool ok = false;
    // Needs a decimal point: "51,4772" comes out of Text as "51, 4772", which is no number and is
    // refused.
    const double value = text.toDouble(&ok);
    if (!ok || !(value >= -limit && value <= limit)) {
      throw RmobError(name + ": the key '" + key + "' is '" + Utf8(text) +
                      "', not decimal degrees from " + std::to_string(int(-limit)) + " to " +
                      std::to_string(int(limit)));
    }
    return value;
  };

  Observer o;
  const QString observer = required("observer");
  if (!IsSingleWord(observer)) {
    throw RmobError(name + ": the key 'observer' is '" + Utf8(observer) + "', not a single word");
  }
  o.observer = Utf8(observer);
  o.latitude = coordinate("latitude", 90.0);
  o.longitude = coordinate("longitude", 180.0);
  // From here on nothing is checked. A character outside Latin-1 is accepted now and refused only
  // when RmobText writes the month file.
  o.country = Utf8(Text(ini, "country"));
  o.city = Utf8(Text(ini, "city"));
  o.frequencies = Utf8(Text(ini, "frequencies"));
  o.antenna = Utf8(Text(ini, "antenna"));
  o.azimuth = Utf8(Text(ini, "azimuth"));
  o.elevation = Utf8(Text(ini, "elevation"));
  o.preamplifier = Utf8(Text(ini, "preamplifier"));
  o.receiver = Utf8(Text(ini, "receiver"));
  o.method = Utf8(Text(ini, "method"));
  o.computer = Utf8(Text(ini, "computer"));
  o.remarks = Utf8(Text(ini, "remarks"));
  o.email = Utf8(Text(ini, "email"));
  return o;
}

}  // namespace orvake::rmob
