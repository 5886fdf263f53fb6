/*
 * Groups echoes that different stations heard within one time window, and writes and reads the
 * messages that tell of such a group. The rule is greedy: in order of start and station, each echo
 * not yet taken anchors a group and takes the first free echo of each other station within reach;
 * two stations make a coincidence. FindCoincidences applies it to a whole list at once.
 * CoincidenceFinder applies it to echoes as they arrive, also out of order: Add files each echo
 * and regroups where needed, and Advance hands out the groups that no later echo can change.
 * Finish hands out the rest.
 */
#include "network/CoincidenceFinder.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "formats/Json.h"
#include "formats/JsonWriter.h"

namespace orvake {

namespace {

// Joins one text per member with spaces, in member order, so that the nth item of each joined
// column belongs to the same station. The space depends on `out` being non-empty, so `f` must not
// return an empty text.
std::string Joined(const Coincidence& c,
                   const std::function<std::string(const CoincidenceMember&)>& f) {
  std::string out;
  for (const CoincidenceMember& m : c.members) {
    if (!out.empty()) {
      out += ' ';
    }
    out += f(m);
  }
  return out;
}

// Never returns, which lets the checks below use a pointer right after the test that refuses null.
[[noreturn]] void Refuse(const std::string& reason) {
  throw NetworkMessageError("coincidence message: " + reason);
}

}  // namespace

std::string CoincidenceRow(const Coincidence& c) {
  return LogUtc(c.startUtc) + "," + std::to_string(c.members.size()) + "," +
         Joined(c, [](const CoincidenceMember& m) { return m.station; }) + "," +
         Joined(c, [](const CoincidenceMember& m) { return PeakDbText(m.peakDb); }) + "," +
         Joined(c, [](const CoincidenceMember& m) { return std::to_string(m.peakHz); }) + "," +
         Joined(c, [](const CoincidenceMember& m) { return m.id; }) + "\n";
}

// The stations are listed twice, alone and within the members, in the same order; ParseCoincidence
// checks that the two lists agree.
std::string CoincidenceJson(const Coincidence& c) {
  JsonWriter json;
  json.Object()
      .Key("start_utc")
      .String(IsoUtc(c.startUtc))
      .Key("station_count")
      .Integer(c.members.size())
      .Key("stations")
      .Array();
  for (const CoincidenceMember& m : c.members) {
    json.String(m.station);
  }
  json.End().Key("members").Array();
  for (const CoincidenceMember& m : c.members) {
    json.Object()
        .Key("station")
        .String(m.station)
        .Key("id")
        .String(m.id)
        .Key("start_utc")
        .String(IsoUtc(m.startUtc))
        .Key("peak_db");
    WritePeakDb(json, m.peakDb);
    json.Key("peak_hz").Integer(m.peakHz).End();
  }
  return json.End().End().Text();
}

// Accepts a message only if each field is known, in range and in agreement with the others;
// anything else throws NetworkMessageError. Members may come in any order and are returned sorted
// by station.
Coincidence ParseCoincidence(std::string_view message) {
  JsonValue root;
  try {
    root = ParseJsonObject(message, kMostCoincidenceMessageBytes);
  } catch (const JsonError& e) {
    // A JSON error is rethrown as the same type as the other refusals, so callers need to catch
    // only one.
    Refuse(e.what());
  }
  if (const JsonMember* unknown =
          UnknownMember(root, {"start_utc", "station_count", "stations", "members"})) {
    Refuse("unknown field \"" + unknown->key + "\"");
  }
  const JsonValue* members = root.Find("members");
  if (members == nullptr || members->kind != JsonValue::Kind::kArray) {
    Refuse("\"members\" is not a list");
  }
  if (members->items.size() < 2 || members->items.size() > kMostCoincidenceMembers) {
    Refuse("\"members\" does not hold 2 to " + std::to_string(kMostCoincidenceMembers) +
           " stations");
  }
  Coincidence c;
  std::set<std::string> seen;
  for (const JsonValue& item : members->items) {
    if (item.kind != JsonValue::Kind::kObject) {
      Refuse("a member is not an object");
    }
    if (const JsonMember* unknown =
            UnknownMember(item, {"station", "id", "start_utc", "peak_db", "peak_hz"})) {
      Refuse("unknown member field \"" + unknown->key + "\"");
    }
    // The reference points into `root`, which outlives the loop.
    auto text = [&](const char* key) -> const std::string& {
      const JsonValue* v = item.Find(key);
      if (v == nullptr || v->kind != JsonValue::Kind::kString) {
        Refuse(std::string("a member's \"") + key + "\" is not a string");
      }
      return v->text;
    };
    auto number = [&](const char* key) {
      const JsonValue* v = item.Find(key);
      if (v == nullptr || v->kind != JsonValue::Kind::kNumber) {
        Refuse(std::string("a member's \"") + key + "\" is not a number");
      }
      return *v;
    };
    CoincidenceMember m;
    m.station = text("station");
    // The insert fails for a station seen before, so a group holds one echo per station.
    if (!ValidStationId(m.station) || !seen.insert(m.station).second) {
      Refuse("a member's station is not a station id, or given twice");
    }
    const auto start = ParseIsoUtc(text("start_utc"));
    if (!start) {
      Refuse("a member's \"start_utc\" is not a time");
    }
    m.startUtc = *start;
    m.id = text("id");
    // The id is derived from station and start, so it is recomputed and compared rather than
    // believed.
    if (m.id != EchoId(m.station, m.startUtc)) {
      Refuse("a member's \"id\" is not its station and start");
    }
    const JsonValue peak = number("peak_db");
    if (peak.number < kLowestPeakDb || peak.number > kHighestPeakDb) {
      Refuse("a member's \"peak_db\" is out of range");
    }
    // Kept to one decimal: 12.34 becomes 12.3.
    m.peakDb = std::round(peak.number * 10.0) / 10.0;
    const JsonValue hz = number("peak_hz");
    if (!hz.integral || hz.number < 0 || hz.number > kHighestPeakHz) {
      Refuse("a member's \"peak_hz\" is out of range");
    }
    m.peakHz = static_cast<int>(hz.number);
    c.members.push_back(std::move(m));
  }
  // Sorted before the summary is checked, because "stations" is compared position by position with
  // this order.
  std::sort(
      c.members.begin(), c.members.end(),
      [](const CoincidenceMember& a, const CoincidenceMember& b) { return a.station < b.station; });
  c.startUtc = c.members.front().startUtc;
  for (const CoincidenceMember& m : c.members) {
    c.startUtc = std::min(c.startUtc, m.startUtc);
  }
  // The summary fields must agree with the members.
  const JsonValue* start = root.Find("start_utc");
  // A text that is no time parses to an empty optional, which equals no start, so it is refused
  // here too.
  if (start == nullptr || start->kind != JsonValue::Kind::kString ||
      ParseIsoUtc(start->text) != c.startUtc) {
    Refuse("\"start_utc\" is not the earliest member's start");
  }
  const JsonValue* count = root.Find("station_count");
  if (count == nullptr || count->kind != JsonValue::Kind::kNumber ||
      count->number != static_cast<double>(c.members.size())) {
    Refuse("\"station_count\" is not the number of members");
  }
  const JsonValue* stations = root.Find("stations");
  if (stations == nullptr || stations->kind != JsonValue::Kind::kArray ||
      stations->items.size() != c.members.size()) {
    Refuse("\"stations\" does not list the members' stations");
  }
  for (std::size_t i = 0; i < c.members.size(); ++i) {
    if (stations->items[i].kind != JsonValue::Kind::kString ||
        stations->items[i].text != c.members[i].station) {
      Refuse("\"stations\" does not list the members' stations");
    }
  }
  return c;
}

// With a window of 2.5 s and echoes A at 10, A at 12, B at 12 and B at 13, the anchor A 10 passes
// over A 12 and takes B 12; B 13 is 3 s away. A 12 then anchors and takes B 13, giving two
// coincidences.
std::vector<Coincidence> FindCoincidences(std::vector<EchoEvent> echoes, double windowS) {
  std::sort(echoes.begin(), echoes.end(), [](const EchoEvent& a, const EchoEvent& b) {
    return std::tie(a.startUtc, a.station) < std::tie(b.startUtc, b.station);
  });
  // The sort has put equal start and station side by side, as std::unique needs.
  echoes.erase(std::unique(echoes.begin(), echoes.end(),
                           [](const EchoEvent& a, const EchoEvent& b) {
                             return a.startUtc == b.startUtc && a.station == b.station;
                           }),
               echoes.end());
  std::vector<bool> grouped(echoes.size(), false);
  std::vector<Coincidence> found;
  for (std::size_t anchor = 0; anchor < echoes.size(); ++anchor) {
    if (grouped[anchor]) {
      continue;
    }
    grouped[anchor] = true;
    std::map<std::string, CoincidenceMember> byStation;
    auto take = [&](std::size_t i) {
      const EchoEvent& e = echoes[i];
      byStation.emplace(e.station,
                        CoincidenceMember{e.station, EchoId(e), e.startUtc, e.peakDb, e.peakHz});
    };
    take(anchor);
    for (std::size_t i = anchor + 1;
         i < echoes.size() &&
         static_cast<double>(echoes[i].startUtc - echoes[anchor].startUtc) <= windowS;
         ++i) {
      // A second echo of a station already in the group stays free and may anchor or join a later
      // group.
      if (!grouped[i] && byStation.count(echoes[i].station) == 0) {
        grouped[i] = true;
        take(i);
      }
    }
    if (byStation.size() >= 2) {
      Coincidence c;
      c.startUtc = echoes[anchor].startUtc;
      // The map hands the members out by station name, the order Describe gives too.
      for (auto& [station, m] : byStation) {
        c.members.push_back(std::move(m));
      }
      found.push_back(std::move(c));
    }
  }
  return found;
}

// Starts are whole seconds, so rounding the window down changes nothing: a difference is within
// 2.5 exactly when it is within 2.
CoincidenceFinder::CoincidenceFinder(double windowS, std::int64_t horizonS)
    : windowS_(windowS),
      reachS_(static_cast<std::int64_t>(std::floor(windowS))),
      horizonS_(horizonS) {}

// `members` must not be empty and must begin with the anchor, the earliest start; both places that
// fill a group append in key order.
Coincidence CoincidenceFinder::Describe(const std::vector<Key>& members) const {
  Coincidence c;
  c.startUtc = members.front().first;
  for (const Key& k : members) {
    c.members.push_back(echoes_.at(k).member);
  }
  std::sort(
      c.members.begin(), c.members.end(),
      [](const CoincidenceMember& a, const CoincidenceMember& b) { return a.station < b.station; });
  return c;
}

// Groups as they stand, oldest anchor first. Nothing is removed, and a later echo may still change
// them.
std::vector<Coincidence> CoincidenceFinder::Held() const {
  std::vector<Coincidence> held;
  for (const auto& [anchor, group] : groups_) {
    if (group.members.size() >= 2) {
      held.push_back(Describe(group.members));
    }
  }
  return held;
}

// Hands out and drops the groups anchored before `before`. The groups go first, because Describe
// looks their members up in echoes_.
void CoincidenceFinder::Forget(std::int64_t before, std::vector<Coincidence>& out) {
  // A group goes with its anchor; its later members stay taken by it.
  const Key edge{before, std::string()};
  const auto groupsEnd = groups_.lower_bound(edge);
  for (auto g = groups_.begin(); g != groupsEnd; ++g) {
    if (g->second.members.size() >= 2) {
      out.push_back(Describe(g->second.members));
    }
  }
  groups_.erase(groups_.begin(), groupsEnd);
  echoes_.erase(echoes_.begin(), echoes_.lower_bound(edge));
}

// Time only moves forward here. With a horizon of 60 and a reach of 5, now = 1000 drops what
// starts before 935: the oldest echo still taken starts at 940 and reaches back to 935.
void CoincidenceFinder::Advance(std::int64_t nowUtc, std::vector<Coincidence>& out) {
  if (latest_ && nowUtc <= *latest_) {
    return;
  }
  latest_ = nowUtc;
  // An echo taken from now on starts at latest - horizon or later, and can
  // change only the groups anchored at most the window before it.
  Forget(*latest_ - horizonS_ - reachS_, out);
}

// Ends the run: open groups with two or more stations are handed out and the rest dropped. latest_
// stays, so the horizon still holds for echoes added afterwards.
void CoincidenceFinder::Finish(std::vector<Coincidence>& out) {
  for (const auto& [anchor, group] : groups_) {
    if (group.members.size() >= 2) {
      out.push_back(Describe(group.members));
    }
  }
  groups_.clear();
  echoes_.clear();
}

CoincidenceFinder::Outcome CoincidenceFinder::Add(const EchoEvent& echo,
                                                  std::vector<Coincidence>& out) {
  const Key key{echo.startUtc, echo.station};
  // Tested before lateness, so an echo still held is reported as a duplicate even when it is older
  // than the horizon.
  if (echoes_.count(key) != 0) {
    return Outcome::kDuplicate;
  }
  if (latest_ && echo.startUtc < *latest_ - horizonS_) {
    return Outcome::kLate;
  }
  // Done before the size check, since it may free room. An echo refused as kFull has still moved
  // the time forward.
  Advance(echo.startUtc, out);
  if (echoes_.size() >= kMostHeldEchoes) {
    return Outcome::kFull;
  }
  // Must be asked before the echo is inserted, or it would be compared with itself.
  const bool last = echoes_.empty() || echoes_.rbegin()->first < key;
  HeldEcho& held =
      echoes_
          .emplace(key,
                   HeldEcho{{echo.station, EchoId(echo), echo.startUtc, echo.peakDb, echo.peakHz},
                            std::nullopt})
          .first->second;
  if (!last) {
    Regroup(key);
    return Outcome::kAdded;
  }
  // After every echo held, as echoes mostly come: the first group that
  // reaches it and has no echo of its station takes it, else it anchors a
  // group of its own. No other echo moves.
  for (auto g = groups_.lower_bound(Key{echo.startUtc - reachS_, std::string()});
       g != groups_.end(); ++g) {
    // The insert both tests for the station and claims its place in the group.
    if (g->second.stations.insert(echo.station).second) {
      g->second.members.push_back(key);
      held.anchor = g->first;
      break;
    }
  }
  if (!held.anchor) {
    held.anchor = key;
    groups_.emplace(key, Group{{key}, {echo.station}});
  }
  return Outcome::kAdded;
}

// Repeats the greedy scan around an echo that arrived out of order. With a reach of 2 and a group
// of A 12 and B 14, a new B 11 anchors first and takes A 12; B 14 is out of its reach and is left
// to anchor alone.
void CoincidenceFinder::Regroup(const Key& key) {
  // Groups anchored before `from` cannot reach the new echo: they keep their
  // members. The scan regroups the rest from there.
  const auto from = echoes_.lower_bound(Key{key.first - reachS_, std::string()});
  const Key fromKey = from->first;
  // Taken by a group anchored before the span. This includes members of groups already handed out,
  // whose anchor is gone from groups_ but still marks them as taken. The new echo has no anchor
  // yet, so it is never stable.
  auto stable = [&](const HeldEcho& e) { return e.anchor && *e.anchor < fromKey; };

  std::map<Key, Key> regrouped;  // echo: its new anchor
  auto stop = echoes_.end();
  for (auto x = from; x != echoes_.end(); ++x) {
    if (stable(x->second) || regrouped.count(x->first) != 0) {
      continue;
    }
    const std::int64_t reach = x->first.first + reachS_;
    // Past the new echo, an old anchor whose window the regrouped groups took
    // exactly what the old ones took from starts the old grouping again.
    if (key < x->first && x->second.anchor == x->first) {
      bool same = true;
      // Checking up to the reach of `x` is enough, because groups anchored earlier end no later
      // than that.
      for (auto y = std::next(x); y != echoes_.end() && y->first.first <= reach; ++y) {
        const bool before = y->second.anchor && *y->second.anchor < x->first;
        const bool now = stable(y->second) || regrouped.count(y->first) != 0;
        if (before != now) {
          same = false;
          break;
        }
      }
      if (same) {
        stop = x;
        break;
      }
    }
    // No earlier group took `x`, so it anchors one and collects free echoes just as
    // FindCoincidences does.
    regrouped.emplace(x->first, x->first);
    std::set<std::string> stations{x->first.second};
    for (auto y = std::next(x); y != echoes_.end() && y->first.first <= reach; ++y) {
      if (stable(y->second) || regrouped.count(y->first) != 0 ||
          !stations.insert(y->first.second).second) {
        continue;
      }
      regrouped.emplace(y->first, x->first);
    }
  }

  // The old groups anchored in the regrouped span give way to the new ones.
  groups_.erase(groups_.lower_bound(fromKey),
                stop == echoes_.end() ? groups_.end() : groups_.lower_bound(stop->first));
  // The map runs in key order, so each group receives its anchor first and then its members by
  // start.
  for (const auto& [member, anchor] : regrouped) {
    echoes_.at(member).anchor = anchor;
    Group& g = groups_[anchor];
    g.members.push_back(member);
    g.stations.insert(member.second);
  }
}

}  // namespace orvake
