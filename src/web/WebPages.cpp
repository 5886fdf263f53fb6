#include "web/WebPages.h"

#include <QString>
#include <algorithm>
#include <charconv>
#include <cstdio>

namespace orvake::web {

namespace {

std::string Utf8(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
      .toUtf8()
      .toStdString();
}

std::string OneDecimal(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(buf, end) : std::string("0.0");
}

std::string TimeOfDayUtc(TimePoint t) {
  return FormatUtc(t).substr(11);
}

std::string StateText(const StationStatus& s) {
  if (s.inputLostSince) {
    return "input lost since " + FormatUtc(*s.inputLostSince) + " UTC";
  }
  return s.recording ? "recording" : "stopped";
}

std::string LastEchoText(const StationStatus& s) {
  if (!s.lastEcho) {
    return "none yet";
  }
  const LastEcho& e = *s.lastEcho;
  return TimeOfDayUtc(e.start) + " UTC, " + std::to_string(e.durationS) + " s, " +
         OneDecimal(e.peakDb) + " dB, " + std::to_string(e.peakHz) + " Hz";
}

constexpr std::string_view kStyle = R"(
body{font-family:sans-serif;margin:8px;background:#111;color:#ddd}
a{color:#8cf}h1{font-size:1.2em;margin:4px 0}h2{font-size:1em;margin:12px 0 4px}
.chart{overflow-x:auto}#chart{width:629px;height:400px;display:block}
table{border-collapse:collapse}td,th{padding:2px 8px;text-align:left}
th{color:#999;font-weight:normal}.num{text-align:right}
#state.lost{color:#f66;font-weight:bold}#state.rec{color:#6f6}
svg text{fill:#999;font-size:10px}svg rect{fill:#4a9}svg rect.now{fill:#fc4}
)";

// Updates the chart every second (one request at a time, so a slow link is
// never flooded), the facts from /status.json, and the sections from the page
// itself every minute. The loaded chart's natural width is kept in the DOM.
constexpr std::string_view kScript = R"(
(function(){
var img=document.getElementById('chart'),busy=false;
function done(){busy=false;if(img.naturalWidth)img.setAttribute('data-natural-width',img.naturalWidth);}
img.addEventListener('load',done);img.addEventListener('error',function(){busy=false;});
if(img.complete)done();
function set(id,text){var e=document.getElementById(id);if(e)e.textContent=text;}
function hms(iso){return iso?iso.substr(11,8)+' UTC':'';}
function tick(){
 if(!busy){busy=true;img.src='/chart.png?t='+Date.now();}
 fetch('/status.json',{cache:'no-store'}).then(function(r){return r.json();}).then(function(s){
  set('chart-name',s.chart);set('count',s.meteor_count);set('level',s.level);set('input',s.input);
  var st=document.getElementById('state');
  if(s.input_lost_since){st.textContent='input lost since '+s.input_lost_since.replace('T',' ').replace('Z',' UTC');st.className='lost';}
  else{st.textContent=s.recording?'recording':'stopped';st.className=s.recording?'rec':'';}
  var e=s.last_echo;set('last-echo',e?hms(e.start_utc)+', '+e.duration_s+' s, '+e.peak_db.toFixed(1)+' dB, '+e.peak_hz+' Hz':'none yet');
 }).catch(function(){});
}
function sections(){
 fetch('/',{cache:'no-store'}).then(function(r){return r.text();}).then(function(t){
  var d=new DOMParser().parseFromString(t,'text/html');
  ['hours','echoes','saved'].forEach(function(id){var n=d.getElementById(id),o=document.getElementById(id);if(n&&o)o.innerHTML=n.innerHTML;});
 }).catch(function(){});
}
setInterval(tick,1000);setInterval(sections,60000);
})();
)";

std::string HourBars(const DayHours& hours) {
  constexpr int kBarWidth = 18;
  constexpr int kGap = 4;
  constexpr int kPlotHeight = 100;
  constexpr int kTop = 14;
  const int most = std::max(1, *std::max_element(hours.echoes.begin(), hours.echoes.end()));
  const int width = 24 * (kBarWidth + kGap);
  std::string svg = "<svg width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(kTop + kPlotHeight + 14) +
                    "\" role=\"img\" aria-label=\"echoes per UTC hour today\">";
  for (int h = 0; h < 24; ++h) {
    const int x = h * (kBarWidth + kGap);
    const int n = hours.echoes[h];
    const int barHeight = n * kPlotHeight / most;
    const int y = kTop + kPlotHeight - barHeight;
    if (hours.known[h]) {
      svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
             std::to_string(kBarWidth) + "\" height=\"" + std::to_string(barHeight) + "\"" +
             (h == hours.currentHour ? " class=\"now\"" : "") + "><title>" + (h < 10 ? "0" : "") +
             std::to_string(h) + ":00 UTC: " + std::to_string(n) + "</title></rect>";
      svg += "<text x=\"" + std::to_string(x + kBarWidth / 2) + "\" y=\"" + std::to_string(y - 2) +
             "\" text-anchor=\"middle\">" + std::to_string(n) + "</text>";
    }
    if (h % 3 == 0) {
      svg += "<text x=\"" + std::to_string(x) + "\" y=\"" +
             std::to_string(kTop + kPlotHeight + 12) + "\">" + std::to_string(h) + "</text>";
    }
  }
  return svg + "</svg>";
}

std::string ChartLinks(const std::vector<ChartEntry>& charts) {
  std::string html = "<ul>";
  for (const ChartEntry& c : charts) {
    html += "<li><a href=\"/charts/" + HtmlEscape(PathSegment(c.name)) + "\">" +
            HtmlEscape(c.name) + "</a></li>";
  }
  return html + "</ul>";
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : Utf8(text)) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : Utf8(text)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string PathSegment(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string StatusJson(const StationStatus& s) {
  std::string json = "{\"version\":" + JsonString(s.version) + ",\"chart\":" + JsonString(s.chart) +
                     ",\"meteor_count\":" + std::to_string(s.meteorCount) +
                     ",\"level\":" + std::to_string(s.level) +
                     ",\"recording\":" + (s.recording ? "true" : "false") +
                     ",\"input\":" + JsonString(s.input) + ",\"input_lost_since\":" +
                     (s.inputLostSince ? JsonString(FormatIsoUtc(*s.inputLostSince)) : "null") +
                     ",\"last_echo\":";
  if (s.lastEcho) {
    json += "{\"start_utc\":" + JsonString(FormatIsoUtc(s.lastEcho->start)) +
            ",\"duration_s\":" + std::to_string(s.lastEcho->durationS) +
            ",\"peak_db\":" + OneDecimal(s.lastEcho->peakDb) +
            ",\"peak_hz\":" + std::to_string(s.lastEcho->peakHz) + "}";
  } else {
    json += "null";
  }
  return json + ",\"uptime_s\":" + std::to_string(s.uptime.count()) + "}\n";
}

std::string MainPage(const PageData& d) {
  const StationStatus& s = d.status;
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>ORVAKE " +
      HtmlEscape(s.chart) + "</title><style>" + std::string(kStyle) +
      "</style></head><body>\n<h1>ORVAKE " + HtmlEscape(s.version) +
      "</h1>\n<p id=\"state\" class=\"" +
      (s.inputLostSince ? "lost"
       : s.recording    ? "rec"
                        : "") +
      "\">" + HtmlEscape(StateText(s)) +
      "</p>\n<div class=\"chart\"><img id=\"chart\" src=\"/chart.png\" width=\"629\" "
      "height=\"400\" alt=\"the live chart\"></div>\n<table id=\"facts\">"
      "<tr><th>Chart</th><td id=\"chart-name\">" +
      HtmlEscape(s.chart) + "</td></tr><tr><th>Echoes</th><td id=\"count\">" +
      std::to_string(s.meteorCount) + "</td></tr><tr><th>Signal level</th><td id=\"level\">" +
      std::to_string(s.level) + "</td></tr><tr><th>Input</th><td id=\"input\">" +
      HtmlEscape(s.input) + "</td></tr><tr><th>Last echo</th><td id=\"last-echo\">" +
      HtmlEscape(LastEchoText(s)) + "</td></tr></table>\n";

  html += "<section id=\"hours\"><h2>Today's echoes per UTC hour</h2>" + HourBars(d.hours) +
          "</section>\n";

  html += "<section id=\"echoes\"><h2>Echoes of the last hour (" +
          std::to_string(d.recentEchoes.size()) + ")</h2>";
  if (d.recentEchoes.empty()) {
    html += "<p>None.</p>";
  } else {
    html +=
        "<table><tr><th>Time (UTC)</th><th class=\"num\">Duration (s)</th>"
        "<th class=\"num\">Peak (dB)</th><th class=\"num\">Hz</th></tr>";
    for (const EchoRow& e : d.recentEchoes) {
      html += "<tr><td>" + TimeOfDayUtc(e.startUtc) + "</td><td class=\"num\">" +
              std::to_string(e.durationS) + "</td><td class=\"num\">" + OneDecimal(e.peakDb) +
              "</td><td class=\"num\">" + std::to_string(e.peakHz) + "</td></tr>";
    }
    html += "</table>";
  }
  html += "</section>\n";

  html += "<section id=\"saved\"><h2>Saved charts (" + std::to_string(d.chartTotal) + ")</h2>" +
          ChartLinks(d.charts) + "<p><a href=\"/charts/\">All saved charts</a></p></section>\n";
  html += "<script>" + std::string(kScript) + "</script>\n</body></html>\n";
  return html;
}

std::string ChartListPage(const std::vector<ChartEntry>& charts, std::size_t total) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<title>ORVAKE saved charts</title><style>" +
      std::string(kStyle) +
      "</style></head><body>\n<h1>Saved charts</h1>\n<p><a href=\"/\">Live page</a></p>\n" +
      ChartLinks(charts);
  if (total > charts.size()) {
    html += "<p>" + std::to_string(total - charts.size()) + " older charts not listed.</p>";
  }
  return html + "\n</body></html>\n";
}

}  // namespace orvake::web
