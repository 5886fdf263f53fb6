/*
 * Builds the web server's answers as text: the main page, the list of saved charts, the style and
 * script, the status as JSON and the metrics. The functions read the structures passed in and keep
 * nothing between calls. Small helpers turn a StationStatus into phrases, which MainPage puts into
 * elements with fixed ids. Once a second the script in kScript replaces those phrases with its
 * own, made from the keys StatusJson writes. Wording, ids, keys and limits therefore exist twice,
 * in C++ and in the script, and have to be changed together or the page will change its text a
 * second after loading.
 */
#include "web/WebPages.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "formats/JsonWriter.h"
#include "text/Texts.h"

namespace orvake::web {

namespace {

// Decoding and encoding again turns malformed bytes into the Unicode replacement character, so the
// result is valid UTF-8 whatever bytes a name holds.
std::string Utf8(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()))
      .toUtf8()
      .toStdString();
}

std::string TimeOfDayUtc(TimePoint t) {
  // The time starts at index 11, after the date and a space: "2026-12-16 21:04:05" gives
  // "21:04:05".
  return FormatUtc(t).substr(11);
}

// The order of the tests matters: a lost input comes before staleness, and staleness before
// recording. StatusBoard::Status clears `recording` on a stale status, so without the middle test
// a silent station would read "stopped". The class in MainPage and the script test in the same
// order.
std::string StateText(const StationStatus& s) {
  if (s.inputLostSince) {
    return "input lost since " + FormatUtc(*s.inputLostSince) + " UTC";
  }
  if (s.stale) {
    return "not responding for " + std::to_string(s.lastBlockAge.count()) + " s";
  }
  return s.recording ? "recording" : "stopped";
}

// The demo input plays a simulated sky: the page says so wherever it names
// the station, so that nobody takes its echoes for real ones.
bool SimulatedSky(const StationStatus& s) {
  return s.input.starts_with("demo");
}

// Returns plain text with the class put in as it is, so the caller has to escape it, as MainPage
// does. ClassText, in contrast, returns text already escaped.
std::string LastEchoText(const StationStatus& s) {
  if (!s.lastEcho) {
    return "none yet";
  }
  const LastEcho& e = *s.lastEcho;
  return TimeOfDayUtc(e.start) + " UTC, " + std::to_string(e.durationS) + " s, " +
         OneDecimal(e.peakDb) + " dB, " + std::to_string(e.peakHz) + " Hz" +
         (e.kind.empty() ? std::string() : ", " + e.kind);
}

// An echo's class as the page's table shows it: the class and its
// confidence, or that it is still being decided (a few seconds after it
// ended).
std::string ClassText(const std::string& kind, double confidence) {
  if (kind.empty()) {
    return "deciding";
  }
  char buf[32];
  // Two decimals, as in StatusJson: a confidence of 0.874 in class underdense gives "underdense
  // (0.87)".
  std::snprintf(buf, sizeof buf, "%.2f", confidence);
  return HtmlEscape(kind) + " (" + buf + ")";
}

// Days are counted without limit and the rest wraps: 93784 s gives "1d 02:03:04". The script's
// dur() writes the same form.
std::string Duration(std::int64_t seconds) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lldd %02lld:%02lld:%02lld",
                static_cast<long long>(seconds / 86400),
                static_cast<long long>(seconds / 3600 % 24),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return buf;
}

// The noise floor and its margin below the echo threshold.
std::string NoiseText(const StationStatus& s) {
  if (!s.noiseFloorDb) {
    return "not yet known";
  }
  // The margin is the threshold minus the floor: a floor of 4.2 dB under a threshold of 10 dB
  // reads "4.2 dB, 5.8 dB below the echo threshold". A floor above the threshold gives a negative
  // margin.
  return OneDecimal(*s.noiseFloorDb) + " dB, " + OneDecimal(s.echoThresholdDb - *s.noiseFloorDb) +
         " dB below the echo threshold";
}

bool NoiseLow(const StationStatus& s) {
  // An unknown floor is not called low. Against a threshold of 10 dB, a floor of 7.5 leaves 2.5
  // and is marked, while 7.0 leaves exactly 3.0 and is not. The script applies the same limit of
  // 3.
  return s.noiseFloorDb && s.echoThresholdDb - *s.noiseFloorDb < 3.0;
}

std::string ClockLine(const StationStatus& s) {
  // Two different tests: this one asks whether the state is known at all, the next one what the
  // state is. An unknown state is not shown as a fault.
  if (!s.clockSynchronised) {
    return "clock state unknown";
  }
  if (!*s.clockSynchronised) {
    return "clock not synchronised: echo times and hours may be wrong";
  }
  // The error is rounded to whole milliseconds, so 12.6 shows as 13.
  return "clock synchronised (\u00b1" + std::to_string(std::llround(s.clockMaxErrorMs)) + " ms)";
}

std::string DiskText(const StationStatus& s) {
  // Integer division drops the fraction: 1572864 bytes show as 1 MiB. The script uses Math.floor
  // to get the same number.
  std::string text = s.diskFreeBytes ? std::to_string(*s.diskFreeBytes / (1024 * 1024)) + " MiB free"
                                     : std::string("free space unknown");
  text += ", " + std::to_string(s.charts) + (s.charts == 1 ? " chart (" : " charts (") +
          std::to_string(s.chartsBytes / (1024 * 1024)) + " MiB)";
  return s.diskLow ? "free space low: " + text : text;
}

// The sound received this hour against the hour's time so far. The count
// of blocks can run a second ahead of the clock that measures the hour (the
// block's half second is counted when it arrives): never more than the
// time that has passed is shown.
// What is wrong with the input's sound, or what shows it is fine.
std::string PaceText(const StationStatus& s) {
  // The script holds these two sentences word for word and joins them with the same "; " when both
  // apply.
  constexpr std::string_view kFast =
      "faster than real time: only as much as time goes by is counted";
  constexpr std::string_view kFlat = "one sample value only for a minute: silent, or not connected";
  if (s.inputFast && s.inputFlat) {
    return std::string(kFast) + "; " + std::string(kFlat);
  }
  if (s.inputFast)
    return std::string(kFast);
  if (s.inputFlat)
    return std::string(kFlat);
  return "in time, and varying";
}

// With 1801 s recorded and 1800 s gone by, this reads "1800 s of the 1800 s so far". The status
// itself stays uncapped; the script applies the same minimum to the JSON values.
std::string HourText(const StationStatus& s) {
  return std::to_string(std::min(s.hourRecordedS, s.hourElapsedS)) + " s of the " +
         std::to_string(s.hourElapsedS) + " s so far";
}

// Light by default, dark when the reader's system asks for it; everything
// scales down to a phone's width without sideways scrolling.
constexpr std::string_view kStyle = R"(
:root{color-scheme:light dark;--bg:#fff;--fg:#222;--dim:#666;--link:#05a;--bar:#2a8;--now:#d80;--bad:#c00;--ok:#080}
@media (prefers-color-scheme:dark){:root{--bg:#111;--fg:#ddd;--dim:#999;--link:#8cf;--bar:#4a9;--now:#fc4;--bad:#f66;--ok:#6f6}}
*{box-sizing:border-box}
body{font-family:sans-serif;margin:8px auto;padding:0 8px;max-width:780px;background:var(--bg);color:var(--fg)}
a{color:var(--link)}h1{font-size:1.2em;margin:4px 0}h2{font-size:1em;margin:14px 0 4px}
img,svg{max-width:100%;height:auto;display:block}
#chart{width:629px;aspect-ratio:629/400}
table{border-collapse:collapse;max-width:100%}td,th{padding:2px 6px;text-align:left;vertical-align:top}
th{color:var(--dim);font-weight:normal}.num{text-align:right}.note{color:var(--dim);font-size:.85em}
#fresh{color:var(--dim)}#fresh.stale{color:var(--bad);font-weight:bold}
#state.lost{color:var(--bad);font-weight:bold}#state.rec{color:var(--ok)}
.bad{color:var(--bad);font-weight:bold}
svg text{fill:var(--dim);font-size:10px}svg rect{fill:var(--bar)}svg rect.now{fill:var(--now)}
ul.charts{padding-left:1.2em}ul.charts li{overflow-wrap:anywhere}
)";

// Every second: the chart (one request at a time, so a slow link is never
// flooded) and the facts from /status.json; every minute the sections from
// the page itself. The state shown comes only from a fresh answer: when
// answers fail for 10 s the page says since when the station is silent.
constexpr std::string_view kScript = R"(
(function(){
var img=document.getElementById('chart'),busy=false,last=Date.now(),failingSince=0;
function done(){busy=false;if(img.naturalWidth)img.setAttribute('data-natural-width',img.naturalWidth);}
img.addEventListener('load',done);img.addEventListener('error',function(){busy=false;});
if(img.complete)done();
function set(id,text){var e=document.getElementById(id);if(e)e.textContent=text;}
function hms(iso){return iso?iso.substr(11,8)+' UTC':'';}
function utc(ms){return new Date(ms).toISOString().substr(11,8);}
function dur(s){var d=Math.floor(s/86400),p=function(n){return(n<10?'0':'')+n;};return d+'d '+p(Math.floor(s/3600)%24)+':'+p(Math.floor(s/60)%60)+':'+p(s%60);}
function fresh(){
 var f=document.getElementById('fresh'),st=document.getElementById('state');
 if(failingSince&&Date.now()-failingSince>=10000){
  f.textContent='station not answering since '+utc(last)+' UTC';f.className='stale';
  st.textContent='unknown';st.className='';
 }else{f.textContent='updated '+Math.max(0,Math.round((Date.now()-last)/1000))+' s ago';f.className='';}
}
function failed(){if(!failingSince)failingSince=Date.now();fresh();}
function tick(){
 if(!busy){busy=true;img.src='/chart.png?t='+Date.now();}
 var ctl=window.AbortController?new AbortController():null;
 var timer=setTimeout(function(){if(ctl)ctl.abort();},5000);
 fetch('/status.json',{cache:'no-store',signal:ctl?ctl.signal:undefined}).then(function(r){if(!r.ok)throw r.status;return r.json();}).then(function(s){
  clearTimeout(timer);last=Date.now();failingSince=0;
  set('chart-name',s.chart);set('count',s.meteor_count);set('level',s.level);set('input',s.input);
  var pc=document.getElementById('pace');
  if(pc){var w=[];if(s.input_fast)w.push('faster than real time: only as much as time goes by is counted');
   if(s.input_flat)w.push('one sample value only for a minute: silent, or not connected');
   pc.textContent=w.length?w.join('; '):'in time, and varying';pc.className=w.length?'bad':'';}
  set('uptime',dur(s.uptime_s));set('hour',Math.min(s.hour_recorded_s,s.hour_elapsed_s)+' s of the '+s.hour_elapsed_s+' s so far');
  var st=document.getElementById('state');
  if(s.input_lost_since){st.textContent='input lost since '+s.input_lost_since.replace('T',' ').replace('Z',' UTC');st.className='lost';}
  else if(s.stale){st.textContent='not responding for '+s.last_block_age_s+' s';st.className='lost';}
  else{st.textContent=s.recording?'recording':'stopped';st.className=s.recording?'rec':'';}
  var c=document.getElementById('clock');
  if(c){if(s.clock_synchronised===null){c.textContent='clock state unknown';c.className='';}
   else if(s.clock_synchronised){c.textContent='clock synchronised (\u00b1'+Math.round(s.clock_max_error_ms)+' ms)';c.className='';}
   else{c.textContent='clock not synchronised: echo times and hours may be wrong';c.className='bad';}}
  var n=document.getElementById('noise');
  if(n){if(s.noise_floor_db===null){n.textContent='not yet known';n.className='';}
   else{var m=s.echo_threshold_db-s.noise_floor_db;n.textContent=s.noise_floor_db.toFixed(1)+' dB, '+m.toFixed(1)+' dB below the echo threshold';n.className=m<3?'bad':'';}}
  var k=document.getElementById('disk');
  if(k){var t=(s.disk_free_bytes===null?'free space unknown':Math.floor(s.disk_free_bytes/1048576)+' MiB free')+', '+s.charts+(s.charts===1?' chart (':' charts (')+Math.floor(s.charts_bytes/1048576)+' MiB)';
   k.textContent=s.disk_low?'free space low: '+t:t;k.className=s.disk_low?'bad':'';}
  var e=s.last_echo;set('last-echo',e?hms(e.start_utc)+', '+e.duration_s+' s, '+e.peak_db.toFixed(1)+' dB, '+e.peak_hz+' Hz'+(e['class']?', '+e['class']:''):'none yet');
  fresh();
 }).catch(function(){clearTimeout(timer);failed();});
}
function sections(){
 fetch('/',{cache:'no-store'}).then(function(r){return r.text();}).then(function(t){
  var d=new DOMParser().parseFromString(t,'text/html');
  ['hours','echoes','saved'].forEach(function(id){var n=d.getElementById(id),o=document.getElementById(id);if(n&&o)o.innerHTML=n.innerHTML;});
  var c=document.getElementById('colorgramme');if(c)c.src='/colorgramme.png?t='+Date.now();
 }).catch(function(){});
}
setInterval(tick,1000);setInterval(sections,60000);
})();
)";

// Draws one column of 22 units per entry, oldest at the left if the list is in time order; 24
// entries make a plot 528 wide and 128 high. Bars are scaled to the largest count in the list, so
// heights from two different plots cannot be compared.
std::string HourBars(const std::vector<HourBar>& hours) {
  constexpr int kBarWidth = 18;
  constexpr int kGap = 4;
  constexpr int kPlotHeight = 100;
  // Room above the tallest bar for its number, which is written 2 units over the bar's top.
  constexpr int kTop = 14;
  // Starting at 1 keeps the division below from dividing by zero when no hour has an echo.
  std::int64_t most = 1;
  for (const HourBar& h : hours) {
    most = std::max(most, h.echoes);
  }
  const int width = static_cast<int>(hours.size()) * (kBarWidth + kGap);
  const int height = kTop + kPlotHeight + 14;
  // The viewBox lets the plot shrink with the page's width.
  std::string svg = "<svg viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
                    "\" width=\"" + std::to_string(width) + "\" height=\"" +
                    std::to_string(height) +
                    "\" role=\"img\" aria-label=\"echoes per UTC hour, last 24 hours\">";
  for (std::size_t i = 0; i < hours.size(); ++i) {
    const HourBar& bar = hours[i];
    const int x = static_cast<int>(i) * (kBarWidth + kGap);
    // The product comes before the integer division: 3 echoes with a maximum of 40 give 300 / 40 =
    // 7 units, where dividing first would give 0.
    const int barHeight = static_cast<int>(bar.echoes * kPlotHeight / most);
    const int y = kTop + kPlotHeight - barHeight;
    const std::string hh = FormatUtc(bar.start).substr(11, 2);
    // An hour without data gets neither bar nor number, which sets it apart from a known hour of 0
    // echoes, shown as "0" over a bar of no height.
    if (bar.known) {
      // The last entry is taken for the current hour and gets the "now" colour, so the caller has
      // to pass the hours in time order, ending with the present one.
      svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
             std::to_string(kBarWidth) + "\" height=\"" + std::to_string(barHeight) + "\"" +
             (i + 1 == hours.size() ? " class=\"now\"" : "") + "><title>" +
             FormatUtc(bar.start).substr(0, 13) + ":00 UTC: " + std::to_string(bar.echoes) +
             "</title></rect>";
      svg += "<text x=\"" + std::to_string(x + kBarWidth / 2) + "\" y=\"" + std::to_string(y - 2) +
             "\" text-anchor=\"middle\">" + std::to_string(bar.echoes) + "</text>";
    }
    // Hours 00, 03, 06 and so on are labelled, known or not, so the time axis stays readable
    // across gaps.
    if (std::stoi(hh) % 3 == 0) {
      svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(height - 2) + "\">" +
             hh + "</text>";
    }
  }
  return svg + "</svg>";
}

std::string ChartLinks(const std::vector<std::string>& charts) {
  std::string html = "<ul class=\"charts\">";
  for (const std::string& c : charts) {
    // The link needs both steps in this order: percent-coding for the URL, then escaping for the
    // attribute. The visible name is only escaped, so a space reads as a space there and as %20 in
    // the link.
    html +=
        "<li><a href=\"/charts/" + HtmlEscape(PathSegment(c)) + "\">" + HtmlEscape(c) + "</a></li>";
  }
  return html + "</ul>";
}

// The title is inserted as it is; callers must escape whatever parts of it they did not write
// themselves.
std::string Head(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
         "<meta name=\"color-scheme\" content=\"light dark\"><title>" +
         title + "</title><link rel=\"stylesheet\" href=\"/page.css\"></head><body>\n";
}

}  // namespace

// Both kinds of quote are replaced too, so the result fits in attribute values as well as between
// tags. The bytes of multi-byte characters match no case and are copied whole. Apply it once per
// text: a second pass would escape the ampersands the first one wrote.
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

// Percent-codes every byte except ASCII letters, digits and the four marks - . _ ~, so that a name
// stays a single path segment: a slash in it becomes %2F. Characters outside ASCII are coded byte
// by byte.
std::string PathSegment(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    // Without the cast, a byte of 0x80 or more could be a negative char, and the shift below would
    // index outside kHex. Byte 0xC3 gives 12 and 3, written "%C3".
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

// The view points to a constant that lives as long as the program, so callers may keep it.
std::string_view PageStyle() {
  return kStyle;
}

// The script needs the elements chart, fresh and state to exist; it skips others that are missing.
// Where the browser has AbortController, a status request is given up after 5 s. The first failure
// sets failingSince, and once 10 s have passed since then the state reads "unknown" until an
// answer succeeds. Each minute it fetches the main page and copies the contents of the elements
// hours, echoes and saved, so those ids must stay on whole sections.
std::string_view PageScript() {
  return kScript;
}

// Writes one JSON object in which a value that is not known is null and its key is still there.
// The script relies on that: it compares with null to choose texts such as "free space unknown".
std::string StatusJson(const StationStatus& s) {
  // The levels with one decimal, as the page shows them.
  JsonWriter json;
  json.Object()
      .Key("version")
      .String(s.version)
      .Key("chart")
      .String(s.chart)
      .Key("meteor_count")
      .Integer(s.meteorCount)
      .Key("level")
      .Integer(s.level)
      .Key("recording")
      .Bool(s.recording)
      .Key("input")
      .String(s.input)
      .Key("input_lost_since");
  // The key is already written, so both branches have to write exactly one value. The chain is
  // broken in the same way at each optional field below.
  if (s.inputLostSince) {
    json.String(FormatIsoUtc(*s.inputLostSince));
  } else {
    json.Null();
  }
  json.Key("last_echo");
  if (s.lastEcho) {
    json.Object()
        .Key("start_utc")
        .String(FormatIsoUtc(s.lastEcho->start))
        .Key("duration_s")
        .Integer(s.lastEcho->durationS)
        .Key("peak_db")
        .Fixed(s.lastEcho->peakDb, 1)
        .Key("peak_hz")
        .Integer(s.lastEcho->peakHz)
        .Key("class");
    // Class and confidence become null together while the class is undecided; otherwise the
    // confidence of 0 would look like a result.
    if (s.lastEcho->kind.empty()) {
      json.Null().Key("confidence").Null();
    } else {
      json.String(s.lastEcho->kind).Key("confidence").Fixed(s.lastEcho->confidence, 2);
    }
    json.End();
  } else {
    json.Null();
  }
  json.Key("uptime_s")
      .Integer(s.uptime.count())
      .Key("last_block_age_s")
      .Integer(s.lastBlockAge.count())
      .Key("stale")
      .Bool(s.stale)
      .Key("hour_recorded_s")
      .Integer(s.hourRecordedS)
      .Key("hour_elapsed_s")
      .Integer(s.hourElapsedS)
      .Key("disk_free_bytes");
  if (s.diskFreeBytes) {
    // Sent as plain bytes; the script does the division to MiB.
    json.Integer(*s.diskFreeBytes);
  } else {
    json.Null();
  }
  json.Key("disk_low")
      .Bool(s.diskLow)
      .Key("charts")
      .Integer(s.charts)
      .Key("charts_bytes")
      .Integer(s.chartsBytes)
      .Key("clips")
      .Integer(s.clips)
      .Key("clips_bytes")
      .Integer(s.clipsBytes)
      .Key("clock_synchronised");
  if (s.clockSynchronised) {
    json.Bool(*s.clockSynchronised);
  } else {
    json.Null();
  }
  json.Key("clock_max_error_ms");
  // clockMaxErrorMs is no optional and holds 0 by default, so the known or unknown state of the
  // clock decides whether it is written.
  if (s.clockSynchronised) {
    json.Fixed(s.clockMaxErrorMs, 1);
  } else {
    json.Null();
  }
  json.Key("noise_floor_db");
  if (s.noiseFloorDb) {
    json.Fixed(*s.noiseFloorDb, 1);
  } else {
    json.Null();
  }
  // The threshold is sent along so that the script can work out the noise margin itself.
  json.Key("echo_threshold_db")
      .Fixed(s.echoThresholdDb, 1)
      .Key("input_fast")
      .Bool(s.inputFast)
      .Key("input_flat")
      .Bool(s.inputFlat)
      .Key("echoes_at_hz");
  if (s.echoesAtHz) {
    json.Fixed(*s.echoesAtHz, 1);
  } else {
    json.Null();
  }
  json.Key("echoes_near_edge").Bool(s.echoesNearEdge).Key("iq_shift_hz");
  if (s.iqShiftHz) {
    json.Fixed(*s.iqShiftHz, 1);
  } else {
    json.Null();
  }
  json.End();
  return json.Text() + "\n";
}

// Fills in every fact on the server, so the page is complete before the script's first request,
// one second after loading, and without scripts. Texts that hold names go through HtmlEscape;
// PaceText, HourText, NoiseText, ClockLine, DiskText and Duration are inserted directly because
// they consist of fixed words and numbers.
std::string MainPage(const PageData& d) {
  const StationStatus& s = d.status;
  // The first seven characters are the UTC month, such as "2026-12". The log links below are built
  // from it and so must follow the naming of StationLogs, which also goes by UTC month.
  const std::string month = FormatUtc(d.now).substr(0, 7);
  std::string html =
      Head((SimulatedSky(s) ? "ORVAKE simulated sky " : "ORVAKE ") + HtmlEscape(s.chart)) +
      "<h1>ORVAKE " + HtmlEscape(s.version) +
      (SimulatedSky(s) ? " <span id=\"demo\">simulated sky, not a real station</span>" : "") +
      "</h1>\n<p id=\"fresh\">updated 0 s ago</p>\n<p id=\"state\" class=\"" +
      (s.inputLostSince || s.stale ? "lost"
       : s.recording               ? "rec"
                                   : "") +
      "\">" + HtmlEscape(StateText(s)) +
      "</p>\n<img id=\"chart\" src=\"/chart.png\" width=\"629\" height=\"400\" "
      "alt=\"the live chart\">\n<table id=\"facts\">"
      "<tr><th>Chart</th><td id=\"chart-name\">" +
      HtmlEscape(s.chart) + "</td></tr><tr><th>Echoes on this chart</th><td id=\"count\">" +
      std::to_string(s.meteorCount) + "</td></tr><tr><th>Signal level</th><td><span id=\"level\">" +
      std::to_string(s.level) + "</span> <span class=\"note\">" + std::string(kLevelScale) +
      "</span></td></tr><tr><th>Input</th><td id=\"input\">" + HtmlEscape(s.input) +
      "</td></tr><tr><th>Input's sound</th><td id=\"pace\"" +
      (s.inputFast || s.inputFlat ? " class=\"bad\"" : "") + ">" + PaceText(s) +
      "</td></tr><tr><th>Uptime</th><td id=\"uptime\">" + Duration(s.uptime.count()) +
      "</td></tr><tr><th>Recorded this UTC hour</th><td id=\"hour\">" + HourText(s) +
      "</td></tr><tr><th>Last echo</th><td id=\"last-echo\">" + HtmlEscape(LastEchoText(s)) +
      "</td></tr><tr><th>Noise floor</th><td id=\"noise\"" + (NoiseLow(s) ? " class=\"bad\"" : "") +
      ">" + NoiseText(s) + "</td></tr><tr><th>Clock</th><td id=\"clock\"" +
      (s.clockSynchronised && !*s.clockSynchronised ? " class=\"bad\"" : "") + ">" + ClockLine(s) +
      "</td></tr><tr><th>Disk</th><td id=\"disk\"" + (s.diskLow ? " class=\"bad\"" : "") + ">" +
      DiskText(s) + "</td></tr></table>\n";

  // The script replaces the inside of this section every minute, heading included, so nothing in
  // it may depend on state held in the browser.
  html += "<section id=\"hours\"><h2>Echoes per UTC hour, last 24 hours</h2>" + HourBars(d.last24) +
          "</section>\n";

  html += "<section id=\"echoes\"><h2>Echoes of the last 60 minutes (" +
          std::to_string(d.recentEchoes.size()) + ")</h2>";
  if (d.recentEchoes.empty()) {
    html += "<p>None.</p>";
  } else {
    html +=
        "<table><tr><th>Time (UTC)</th><th class=\"num\">Duration (s)</th>"
        "<th class=\"num\">Peak (dB)</th><th class=\"num\">Hz</th><th>Class</th>"
        "<th>Also heard by</th></tr>";
    // Rows appear in the order given; nothing is sorted here.
    for (const EchoEntry& e : d.recentEchoes) {
      html += "<tr><td>" + TimeOfDayUtc(e.startUtc) + "</td><td class=\"num\">" +
              std::to_string(e.durationS) + "</td><td class=\"num\">" + OneDecimal(e.peakDb) +
              "</td><td class=\"num\">" + std::to_string(e.peakHz) + "</td><td class=\"class\">" +
              ClassText(e.kind, e.confidence) + "</td><td class=\"heard\">";
      // A space goes between station names, not before the first. An echo nobody else heard leaves
      // the cell empty.
      for (std::size_t i = 0; i < e.heardBy.size(); ++i) {
        if (i > 0)
          html += ' ';
        html += HtmlEscape(e.heardBy[i]);
      }
      html += "</td></tr>";
    }
    html += "</table>";
  }
  html += "</section>\n";

  // This section is not among those the script replaces: it reloads just the picture, adding the
  // time to its address so that the browser does not show a cached one.
  html += "<section id=\"month\"><h2>This month (" + month +
          ")</h2><img id=\"colorgramme\" src=\"/colorgramme.png\" width=\"760\" "
          "alt=\"echoes per UTC hour this month, as colours\"><p>Logs: <a href=\"/logs/echoes-" +
          month + ".csv\">echoes-" + month + ".csv</a>, <a href=\"/logs/hourly-" + month +
          ".csv\">hourly-" + month + ".csv</a></p></section>\n";

  // The total comes separately from the list, so the heading can name more charts than are linked
  // below it.
  html += "<section id=\"saved\"><h2>Saved charts (" + std::to_string(d.chartTotal) + ")</h2>" +
          ChartLinks(d.charts) +
          "<p><a href=\"/charts/\">All saved charts, by day</a></p></section>\n";
  // The script looks up its elements as soon as it runs, so its tag has to stand after them at the
  // end of the body.
  html += "<script src=\"/page.js\"></script>\n</body></html>\n";
  return html;
}

// Shows one day's charts and links to earlier days, as put together by StatusBoard::ChartsOfDay.
// That function returns a malformed day just as it was asked for, so day.day can be any text and
// is escaped wherever it is written.
std::string ChartListPage(const ChartDay& day) {
  std::string html = Head("ORVAKE saved charts " + HtmlEscape(day.day)) + "<h1>Saved charts" +
                     (day.day.empty() ? "" : ", " + HtmlEscape(day.day)) +
                     "</h1>\n<p><a href=\"/\">Live page</a> &middot; " + std::to_string(day.total) +
                     " charts in all</p>\n";
  if (day.names.empty()) {
    // An empty day means none was asked for and no chart exists at all; a named day without charts
    // gets the longer sentence.
    html += "<p>No charts" + std::string(day.day.empty() ? "" : " of this day") + ".</p>";
  } else {
    html += ChartLinks(day.names);
  }
  if (!day.before.empty()) {
    html += "<h2>Days before</h2><ul class=\"charts\">";
    // Each link asks for this same page with another day, so a reader can walk back through days
    // that hold charts without meeting empty ones.
    for (const std::string& d : day.before) {
      html += "<li><a href=\"/charts/?day=" + HtmlEscape(d) + "\">" + HtmlEscape(d) + "</a></li>";
    }
    html += "</ul>";
  }
  return html + "\n</body></html>\n";
}

// Writes the status in the Prometheus text format. A value that is not known leaves its whole
// metric out, since a 0 in its place would be taken for a measurement.
std::string MetricsText(const StationStatus& s) {
  std::string out;
  // Adds a help line, a type line and one sample without labels. Name and help text go in
  // unescaped, so they must not contain line breaks.
  const auto metric = [&out](const char* name, const char* type, const char* help,
                             const std::string& value) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" +
           name + " " + value + "\n";
  };
  // The counters start from 0 with the program and are expected to grow until it ends; a drop
  // tells Prometheus that the program was restarted.
  metric("orvake_echoes_total", "counter", "Meteor echoes counted since the program started.",
         std::to_string(s.echoesTotal));
  metric("orvake_meteors_total", "counter",
         "Echoes since the program started that the classifier took for meteors (underdense or "
         "overdense).",
         std::to_string(s.meteorsTotal));
  metric("orvake_echoes_confirmed_total", "counter",
         "Echoes since the program started that another station of the network heard too.",
         std::to_string(s.echoesConfirmed));
  // Half seconds are counted as whole numbers and halved as a double, so 7201 of them give 3600.5
  // and the odd half is not lost.
  metric("orvake_seconds_recorded_total", "counter",
         "Seconds of sound received since the program started.",
         OneDecimal(static_cast<double>(s.halfSecondsTotal) / 2.0));
  // The presence of the time stands for the state; the time itself is not exported.
  metric("orvake_input_lost", "gauge", "1 while the sound input is lost, else 0.",
         s.inputLostSince ? "1" : "0");
  metric("orvake_input_fast", "gauge",
         "1 while the sound input delivers sound faster than real time, else 0.",
         s.inputFast ? "1" : "0");
  metric("orvake_input_flat", "gauge",
         "1 while the sound input has given one sample value only for a minute, else 0.",
         s.inputFlat ? "1" : "0");
  metric("orvake_input_losses_total", "counter",
         "Times the sound input was lost since the program started.",
         std::to_string(s.inputLosses));
  metric("orvake_chart_saves_failed_total", "counter",
         "Chart files whose write failed since the program started.",
         std::to_string(s.chartSavesFailed));
  metric("orvake_charts_pending", "gauge", "Charts waiting to be written after a failed write.",
         std::to_string(s.chartsPending));
  metric("orvake_log_rows_pending", "gauge",
         "Rows of the echo and hourly logs waiting to be written after a failed write.",
         std::to_string(s.logRowsPending));
  metric("orvake_uptime_seconds", "gauge", "Seconds since the program started.",
         std::to_string(s.uptime.count()));
  // The age is counted when the status is read, so it keeps growing while the station publishes
  // nothing.
  metric("orvake_last_block_age_seconds", "gauge",
         "Seconds since the station last handled a block of sound (or its input's state).",
         std::to_string(s.lastBlockAge.count()));
  metric("orvake_level", "gauge",
         "Signal level of the last block: 12.5 times the mean deviation of the 8-bit samples "
         "from silence, 0 to 1600.",
         std::to_string(s.level));
  // A 0 here would read as a full disk, so an unknown size is left out.
  if (s.diskFreeBytes) {
    metric("orvake_disk_free_bytes", "gauge",
           "Bytes free on the file system of the station folder.", std::to_string(*s.diskFreeBytes));
  }
  metric("orvake_charts", "gauge", "Saved charts in the station's chart folder.",
         std::to_string(s.charts));
  metric("orvake_charts_bytes", "gauge", "Bytes of the saved charts in the chart folder.",
         std::to_string(s.chartsBytes));
  metric("orvake_clips", "gauge", "Saved clips of echoes in the clips folder (--clips).",
         std::to_string(s.clips));
  metric("orvake_clips_bytes", "gauge", "Bytes of the saved clips and their pictures.",
         std::to_string(s.clipsBytes));
  // Both clock metrics depend on the same optional, as in StatusJson: without a known state the
  // error figure means nothing.
  if (s.clockSynchronised) {
    metric("orvake_clock_synchronised", "gauge",
           "1 while the system clock is synchronised to a time source, else 0.",
           *s.clockSynchronised ? "1" : "0");
    char error[32];
    // Milliseconds become seconds, and six decimals keep the microseconds: 12.5 ms is written as
    // 0.012500.
    std::snprintf(error, sizeof error, "%.6f", s.clockMaxErrorMs / 1000.0);
    metric("orvake_clock_max_error_seconds", "gauge",
           "The kernel's estimate of the system clock's largest error.", error);
  }
  // Absent until the floor has been measured, that is, before the first second of sound.
  if (s.noiseFloorDb) {
    metric("orvake_noise_floor_db", "gauge",
           "Median band level of the last ten minutes; the echo threshold is 10 dB.",
           OneDecimal(*s.noiseFloorDb));
  }
  if (s.iqShiftHz) {
    metric("orvake_iq_shift_hz", "gauge",
           "The I/Q input's shift: a signal at baseband F is heard at F minus this, in Hz.",
           OneDecimal(*s.iqShiftHz));
  }
  // Nearness to an edge has no meaning until the place is known, so the two metrics appear
  // together. StatusJson differs here: it writes echoes_near_edge in either case.
  if (s.echoesAtHz) {
    metric("orvake_echoes_at_hz", "gauge", "Where the meteor echoes sit in the audio, in Hz.",
           OneDecimal(*s.echoesAtHz));
    metric("orvake_echoes_near_edge", "gauge",
           "1 while the echoes sit within 20 Hz of an edge of the echo band or outside it.",
           s.echoesNearEdge ? "1" : "0");
  }
  return out;
}

}  // namespace orvake::web
