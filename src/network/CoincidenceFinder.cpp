#include "network/CoincidenceFinder.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>

#include "network/Json.h"

namespace orvake {

namespace {

bool Earlier(const CoincidenceMember& a, const CoincidenceMember& b) {
  return std::tie(a.startUtc, a.id) < std::tie(b.startUtc, b.id);
}

void Keep(std::map<std::string, CoincidenceMember>& byStation, const CoincidenceMember& m) {
  auto [it, added] = byStation.emplace(m.station, m);
  if (!added && Earlier(m, it->second)) {
    it->second = m;
  }
}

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

std::string CoincidenceJson(const Coincidence& c) {
  std::string stations;
  std::string members;
  for (const CoincidenceMember& m : c.members) {
    stations += (stations.empty() ? "" : ",") + JsonQuote(m.station);
    members += std::string(members.empty() ? "" : ",") + "{\"station\":" + JsonQuote(m.station) +
               ",\"id\":" + JsonQuote(m.id) + ",\"start_utc\":\"" + IsoUtc(m.startUtc) +
               "\",\"peak_db\":" + PeakDbText(m.peakDb) +
               ",\"peak_hz\":" + std::to_string(m.peakHz) + "}";
  }
  return "{\"start_utc\":\"" + IsoUtc(c.startUtc) +
         "\",\"station_count\":" + std::to_string(c.members.size()) + ",\"stations\":[" + stations +
         "],\"members\":[" + members + "]}";
}

Coincidence ParseCoincidence(std::string_view message) {
  JsonValue root;
  try {
    root = ParseJsonObject(message, kMostCoincidenceMessageBytes);
  } catch (const JsonError& e) {
    Refuse(e.what());
  }
  for (const JsonMember& m : root.members) {
    if (m.key != "start_utc" && m.key != "station_count" && m.key != "stations" &&
        m.key != "members") {
      Refuse("unknown field \"" + m.key + "\"");
    }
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
    for (const JsonMember& m : item.members) {
      if (m.key != "station" && m.key != "id" && m.key != "start_utc" && m.key != "peak_db" &&
          m.key != "peak_hz") {
        Refuse("unknown member field \"" + m.key + "\"");
      }
    }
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
    if (!ValidStationId(m.station) || !seen.insert(m.station).second) {
      Refuse("a member's station is not a station id, or given twice");
    }
    const auto start = ParseIsoUtc(text("start_utc"));
    if (!start) {
      Refuse("a member's \"start_utc\" is not a time");
    }
    m.startUtc = *start;
    m.id = text("id");
    if (m.id != EchoId(m.station, m.startUtc)) {
      Refuse("a member's \"id\" is not its station and start");
    }
    const JsonValue peak = number("peak_db");
    if (peak.number < kLowestPeakDb || peak.number > kHighestPeakDb) {
      Refuse("a member's \"peak_db\" is out of range");
    }
    m.peakDb = std::round(peak.number * 10.0) / 10.0;
    const JsonValue hz = number("peak_hz");
    if (!hz.integral || hz.number < 0 || hz.number > kHighestPeakHz) {
      Refuse("a member's \"peak_hz\" is out of range");
    }
    m.peakHz = static_cast<int>(hz.number);
    c.members.push_back(std::move(m));
  }
  std::sort(
      c.members.begin(), c.members.end(),
      [](const CoincidenceMember& a, const CoincidenceMember& b) { return a.station < b.station; });
  c.startUtc = c.members.front().startUtc;
  for (const CoincidenceMember& m : c.members) {
    c.startUtc = std::min(c.startUtc, m.startUtc);
  }
  // The summary fields must agree with the members.
  const JsonValue* start = root.Find("start_utc");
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

CoincidenceFinder::CoincidenceFinder(double windowS, std::int64_t horizonS)
    : windowS_(windowS), horizonS_(horizonS) {}

std::vector<std::string> CoincidenceFinder::MemberIds(const Group& g) {
  std::vector<std::string> ids;
  for (const auto& [station, m] : g.byStation) {
    ids.push_back(m.id);
  }
  return ids;
}

std::vector<Coincidence> CoincidenceFinder::Held() const {
  std::vector<Coincidence> held;
  for (const auto& [key, g] : groups_) {
    if (g.byStation.size() >= 2) {
      held.push_back(Describe(g));
    }
  }
  std::sort(held.begin(), held.end(), [](const Coincidence& a, const Coincidence& b) {
    return std::tie(a.startUtc, a.members.front().id) < std::tie(b.startUtc, b.members.front().id);
  });
  return held;
}

Coincidence CoincidenceFinder::Describe(const Group& g) const {
  Coincidence c;
  for (const auto& [station, m] : g.byStation) {
    c.members.push_back(m);
  }
  c.startUtc = c.members.front().startUtc;
  for (const CoincidenceMember& m : c.members) {
    c.startUtc = std::min(c.startUtc, m.startUtc);
  }
  return c;
}

void CoincidenceFinder::Forget(std::int64_t before) {
  while (!byStart_.empty() && byStart_.begin()->first < before) {
    const auto node = byId_.find(byStart_.begin()->second);
    const auto group = groups_.find(node->second.group);
    group->second.ids.erase(node->first);
    if (group->second.ids.empty()) {
      groups_.erase(group);
    }
    byId_.erase(node);
    byStart_.erase(byStart_.begin());
  }
}

CoincidenceFinder::Outcome CoincidenceFinder::Add(const EchoEvent& echo,
                                                  std::vector<Coincidence>& out) {
  const std::string id = EchoId(echo);
  if (byId_.count(id) != 0) {
    return Outcome::kDuplicate;
  }
  if (latest_ && echo.startUtc < *latest_ - horizonS_) {
    return Outcome::kLate;
  }
  if (!latest_ || echo.startUtc > *latest_) {
    latest_ = echo.startUtc;
    Forget(*latest_ - horizonS_);
  }
  if (byId_.size() >= kMostHeldEchoes) {
    return Outcome::kFull;
  }

  // The groups this echo links to.
  const auto reach = static_cast<std::int64_t>(std::floor(windowS_));
  std::set<std::size_t> linked;
  for (auto it = byStart_.lower_bound(echo.startUtc - reach);
       it != byStart_.end() && it->first <= echo.startUtc + reach; ++it) {
    const Node& other = byId_.at(it->second);
    if (other.member.station != echo.station) {
      linked.insert(other.group);
    }
  }

  // Before: the coincidences already reported among them.
  std::size_t reportedBefore = 0;
  std::vector<std::string> membersBefore;
  std::size_t target = nextGroup_;
  std::size_t largest = 0;
  for (std::size_t g : linked) {
    const Group& group = groups_.at(g);
    if (group.reported) {
      ++reportedBefore;
      membersBefore = MemberIds(group);
    }
    if (group.ids.size() > largest) {
      largest = group.ids.size();
      target = g;
    }
  }
  if (linked.empty()) {
    groups_[nextGroup_++];
  }
  Group& into = groups_.at(target);
  for (std::size_t g : linked) {
    if (g == target) {
      continue;
    }
    Group& from = groups_.at(g);
    for (const std::string& member : from.ids) {
      byId_.at(member).group = target;
      into.ids.insert(member);
    }
    for (const auto& [station, m] : from.byStation) {
      Keep(into.byStation, m);
    }
    groups_.erase(g);
  }

  CoincidenceMember m{echo.station, id, echo.startUtc, echo.peakDb, echo.peakHz};
  Keep(into.byStation, m);
  into.ids.insert(id);
  byId_.emplace(id, Node{m, target});
  byStart_.emplace(echo.startUtc, id);

  if (into.byStation.size() >= 2) {
    const bool same = reportedBefore == 1 && membersBefore == MemberIds(into);
    into.reported = true;
    if (!same) {
      out.push_back(Describe(into));
    }
  }
  return Outcome::kAdded;
}

}  // namespace orvake
