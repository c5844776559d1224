/*
 * Turns a request path into a finished page, built as strings from what the store holds at that
 * moment. leaguePage picks the builder; most builders put together an HTML body, and html() and
 * page() wrap it in the shared head, style and navigation. Text from the store is escaped where it
 * enters the markup, and page() inserts the body as it stands, so a builder must escape before it
 * calls html(). Nothing is kept between requests except the live page's text. The Plackett–Luce
 * fit is not made here: the caller passes in the newest one, or null.
 */
#include "arena/league_web/league_pages.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <stdexcept>

#include "arena/record/replay_reader.h"
#include "arena/ladder/stored_replay.h"
#include "arena/viewer/viewer.h"

namespace arena::ladder {
namespace {

using nlohmann::json;

// How much one page holds, so that a league of any age serves pages of a bounded size.
constexpr std::size_t kChartGames = 500;  // the newest games drawn on an entry's chart
// The list is cut from the games already read for the chart, so this must stay at or below
// kChartGames for the list to fill.
constexpr std::size_t kRecentGames = 30;  // listed on an entry's page
constexpr std::size_t kTrendGames = 10;   // the leaderboard's trend: the rating's move over these
constexpr std::size_t kOutputsShown = 5;  // outputs on an entry's page; each game's page has its own
// Nine digits reach at most 999,999,999, which fits a 32-bit int, so an id of this length cannot
// overflow.
constexpr std::size_t kMaxIdDigits = 9;

// The class names, the leaderboard id and the data-label attributes are the ones the functions
// below write, so a change to either side needs the other. Up to 760px wide the leaderboard loses
// its header and each row becomes a card, where the ::before rule prints a cell's data-label in
// front of its value. Up to 600px, cells marked "wide" are hidden.
constexpr const char* kStyle = R"css(
body{font:15px/1.4 system-ui,sans-serif;margin:0 auto;max-width:60em;padding:1em;color:#222;background:#fafafa}
h1{font-size:1.4em;margin:.2em 0 .6em}h2{font-size:1.1em;margin:1.4em 0 .4em}
a{color:#1f5fa8}nav{margin-bottom:1em}nav a{margin-right:1em}
.scroll{overflow-x:auto}table{border-collapse:collapse;width:100%;background:#fff}
th,td{padding:.3em .6em;border-bottom:1px solid #ddd;text-align:right;white-space:nowrap}
th{background:#eee}td.name,th.name{text-align:left;white-space:normal;overflow-wrap:anywhere;min-width:7em}
@media (max-width:600px){body{padding:.5em;font-size:14px}th,td{padding:.3em .4em}.wide{display:none}}
@media (max-width:760px){#leaderboard thead{display:none}#leaderboard,#leaderboard tbody,#leaderboard tr{display:block}
#leaderboard tr{display:flex;flex-wrap:wrap;gap:.1em 1em;padding:.4em .2em;border-bottom:1px solid #ddd}
#leaderboard td{display:block;border:0;padding:0;text-align:left}#leaderboard td.name{flex:1 0 80%;font-weight:600}
#leaderboard td[data-label]::before{content:attr(data-label) " ";color:#666;font-weight:normal}}
.up{color:#19791f}.down{color:#b3261e}.muted{color:#777}code{word-break:break-all}
svg{max-width:100%;height:auto;background:#fff;border:1px solid #ddd}
details.output{margin:.4em 0;background:#fff;border:1px solid #ddd;padding:.3em .6em}
details.output summary{cursor:pointer;padding:.4em 0}
pre{white-space:pre-wrap;overflow-wrap:anywhere;font-size:13px;max-height:30em;overflow-y:auto;margin:.3em 0}
)css";

std::string number(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Puts the title through escapeMarkup but inserts the body as it is, so the title must come as
// plain text and the body as finished markup. The policy in the head refuses scripts and anything
// loaded from elsewhere, and lets through inline styles and data: images; a page that needs more
// has to change it here.
std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "img-src data:\"><title>" +
         escapeMarkup(title) + "</title><style>" + kStyle +
         "</style></head><body><nav><a href=\"/\">Leaderboard</a><a href=\"/fit\">Plackett–Luce fit</a>"
         "<a href=\"/now\">The game now</a></nav>" +
         body + "</body></html>\n";
}

ServedPage html(const std::string& title, const std::string& body, int status = 200) {
  return {status, "text/html; charset=utf-8", page(title, body)};
}

ServedPage notFound(const std::string& what) {
  return html("Not found", "<h1>Not found</h1><p>" + escapeMarkup(what) + "</p>", 404);
}

// The id after `prefix` in the path, digits only.
std::optional<int> idAfter(std::string_view path, std::string_view prefix) {
  if (path.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view digits = path.substr(prefix.size());
  // The length is checked before parsing, so a long run of digits is turned away rather than
  // overflowing.
  if (digits.empty() || digits.size() > kMaxIdDigits) return std::nullopt;
  int id = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // The parse must use up the whole rest of the path. For "/game/12/replay" it stops at the second
  // slash, so the result is nullopt, and leaguePage can go on to try the replay address.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return id;
}

// Returns markup with the label already escaped; escaping the result again would show the tags as
// text.
std::string entryLink(const Entry& e) {
  return "<a href=\"/entry/" + std::to_string(e.id) + "\">" + escapeMarkup(e.label) + "</a>";
}

std::string kindOf(const Entry& e) { return e.program ? "program" : "built-in"; }

std::string trendCell(const std::vector<EntryGame>& recent) {
  if (recent.empty()) return "<td class=\"trend muted\" data-label=\"trend\">–</td>";
  // The games come oldest first, so this is the whole move across them, from before the first to
  // after the last. From 1500.0 to 1512.3 the cell reads "▲ +12.3". The plus is written by hand
  // because number() gives a sign to negative values alone.
  const double move = recent.back().after.rating - recent.front().before.rating;
  // The limit is half of the last decimal shown, so a move that would round to zero gets neither
  // colour nor arrow.
  const char* way = move > 0.05 ? "up" : move < -0.05 ? "down" : "muted";
  const char* arrow = move > 0.05 ? "▲ +" : move < -0.05 ? "▼ " : "";
  return std::string("<td class=\"trend ") + way + "\" data-label=\"trend\" title=\"over its last " +
         std::to_string(recent.size()) + " games\">" + arrow + number(move, 1) + "</td>";
}

// The stable sort keeps entries of equal rating in the store's order, and they still get ranks of
// their own, as the rank counts rows. Each row asks the store for that entry's last games to make
// its trend, so the page costs one more query per entry.
ServedPage leaderboard(LadderStore& store) {
  std::vector<Entry> entries = store.entries();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.rating.rating > b.rating.rating; });
  std::string rows;
  int rank = 0;
  for (const Entry& e : entries) {
    // Each cell names its column, for the phone's layout, where a row is a card of its facts.
    rows += "<tr data-entry=\"" + std::to_string(e.id) + "\"><td class=\"rank\" data-label=\"#\">" +
            std::to_string(++rank) + "</td><td class=\"name\">" + entryLink(e) +
            "</td><td class=\"kind\" data-label=\"kind\">" + kindOf(e) +
            "</td><td class=\"state\" data-label=\"state\">" + stateName(e.state) +
            "</td><td class=\"rating\" data-label=\"rating\">" + number(e.rating.rating, 1) + " ± " +
            number(2 * e.rating.deviation, 1) + "</td><td class=\"games\" data-label=\"games\">" +
            std::to_string(e.games) + "</td><td class=\"wins\" data-label=\"wins\">" + std::to_string(e.wins) +
            "</td><td class=\"place\" data-label=\"mean place\">" + (e.games > 0 ? number(e.meanPlace, 2) : "–") +
            "</td>" + trendCell(store.gamesOf(e.id, kTrendGames)) + "</tr>";
  }
  const std::string body =
      "<h1>Leaderboard</h1><p>" + std::to_string(store.games()) +
      " games recorded. Ratings move game by game (Weng and Lin's Bayesian Bradley–Terry: every pair of a game is "
      "a match, a shared place a draw), shown ± 2 RD (the true rating lies within it 95 % of the time); "
      "the trend is the rating's move over an entry's last " +
      std::to_string(kTrendGames) +
      " games.</p><div class=\"scroll\"><table id=\"leaderboard\"><thead><tr><th>#</th><th class=\"name\">entry</th>"
      "<th>kind</th><th>state</th><th>rating</th><th>games</th><th>wins</th><th>mean place</th><th>trend</th>"
      "</tr></thead><tbody>" +
      rows + "</tbody></table></div><p><a href=\"/table.json\">The table as JSON</a></p>";
  return html("League leaderboard", body);
}

// The rating after each game, with its ±2 RD band, as an SVG of its own.
std::string ratingChart(const std::vector<EntryGame>& games) {
  constexpr double kWidth = 640, kHeight = 240, kLeft = 52, kRight = 12, kTop = 12, kBottom = 30;
  if (games.empty()) return "<p class=\"muted\">No games yet.</p>";
  // Both ends start at the lower edge of the first band. The loop also looks at the first game's
  // "before", so high is raised to a true upper edge there.
  double low = games.front().before.rating - 2 * games.front().before.deviation, high = low;
  for (const EntryGame& g : games) {
    low = std::min({low, g.after.rating - 2 * g.after.deviation, g.before.rating - 2 * g.before.deviation});
    high = std::max({high, g.after.rating + 2 * g.after.deviation, g.before.rating + 2 * g.before.deviation});
  }
  // A flat history would leave a range of zero, and y() divides by the range.
  if (high - low < 1) high = low + 1;
  // One game gives two points, so a first game already draws a line: its ends lie at x = 52 and x
  // = 52 + 576 = 628.
  const std::size_t points = games.size() + 1;  // the rating before the first game, then after each
  const auto x = [&](std::size_t i) {
    return kLeft +
           (kWidth - kLeft - kRight) * (points == 1 ? 0.5 : static_cast<double>(i) / static_cast<double>(points - 1));
  };
  // SVG counts y downwards, hence high - r. The plot is 240 - 12 - 30 = 198 tall, so with a range
  // of 1400 to 1600 the rating 1600 lies at 12, 1500 at 111 and 1400 at 210.
  const auto y = [&](double r) { return kTop + (kHeight - kTop - kBottom) * (high - r) / (high - low); };
  // Point 0 is the rating before the first game, and point i is the rating after games[i - 1]. The
  // spelled-out return type makes it give a reference into games rather than a copy.
  const auto at = [&](std::size_t i) -> const Rating& { return i == 0 ? games.front().before : games[i - 1].after; };
  std::string line, upper, lower;
  for (std::size_t i = 0; i < points; ++i) {
    line += number(x(i), 1) + "," + number(y(at(i).rating), 1) + " ";
    upper += number(x(i), 1) + "," + number(y(at(i).rating + 2 * at(i).deviation), 1) + " ";
  }
  // The lower edge is walked from right to left, so that upper followed by lower goes once round
  // the band as a single polygon. Left to right, the outline would cross itself. The test comes
  // before the decrement, so the unsigned index covers points - 1 down to 0 and the loop ends
  // without using a wrapped value.
  for (std::size_t i = points; i-- > 0;) {
    lower += number(x(i), 1) + "," + number(y(at(i).rating - 2 * at(i).deviation), 1) + " ";
  }
  const std::string w = number(kWidth, 0), h = number(kHeight, 0);
  return "<svg id=\"rating-chart\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + w + " " + h + "\" width=\"" +
         w + "\" height=\"" + h + "\" role=\"img\" aria-label=\"rating over its games\">" +
         "<polygon fill=\"#1f77b4\" fill-opacity=\"0.15\" points=\"" + upper + lower + "\"/>" +
         "<polyline fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"2\" points=\"" + line + "\"/>" +
         "<g font-size=\"11\" fill=\"#555\"><text x=\"4\" y=\"" + number(y(high) + 4, 1) + "\">" + number(high, 0) +
         "</text><text x=\"4\" y=\"" + number(y(low), 1) + "\">" + number(low, 0) + "</text><text x=\"" +
         number(kLeft, 0) + "\" y=\"" + number(kHeight - 8, 0) + "\">game " + std::to_string(games.front().game) +
         "</text><text x=\"" + number(kWidth - kRight, 0) + "\" y=\"" + number(kHeight - 8, 0) +
         "\" text-anchor=\"end\">game " + std::to_string(games.back().game) + "</text></g></svg>";
}

// Takes games oldest first and lists them newest first. The id goes into the markup unescaped, so
// it has to be a plain literal, as entryPage passes. A "wide" cell needs the same class on its
// header, or the columns shift on a narrow screen.
std::string gamesTable(const std::vector<EntryGame>& games, const std::string& id) {
  std::string rows;
  for (auto g = games.rbegin(); g != games.rend(); ++g) {
    rows += "<tr><td><a href=\"/game/" + std::to_string(g->game) + "\">" + std::to_string(g->game) +
            "</a></td><td class=\"wide\">" + std::to_string(g->seed) + "</td><td>" + std::to_string(g->place) + " of " +
            std::to_string(g->seats) + "</td><td class=\"wide\">" + number(g->finalMass, 1) + "</td><td>" +
            number(g->after.rating, 1) + " ± " + number(2 * g->after.deviation, 1) + "</td><td class=\"name\">" +
            (g->forfeit.empty() ? "" : escapeMarkup(g->forfeit)) + "</td></tr>";
  }
  return "<div class=\"scroll\"><table id=\"" + id +
         "\"><thead><tr><th>game</th><th class=\"wide\">seed</th><th>place</th><th class=\"wide\">final mass</th>"
         "<th>rating after</th>"
         "<th class=\"name\">lost by default</th></tr></thead><tbody>" +
         rows + "</tbody></table></div>";
}

// What programs printed, each in a box of its own that opens on a click.
std::string outputBlock(const ProgramOutput& o, const std::string& title) {
  // The size is all that the program printed, kept or not: 3000 bytes kept and 500 dropped show as
  // 3500 bytes, with a note that the first 500 are gone. The title is inserted as markup, because
  // printedSection passes a link; a caller with plain text must escape it first, as gamePage does
  // with a label.
  const std::string size = std::to_string(o.text.size() + o.dropped) + " bytes";
  std::string block = "<details class=\"output\" data-entry=\"" + std::to_string(o.entry) + "\" data-game=\"" +
                      std::to_string(o.game) + "\"><summary>" + title + " (" + size + ")</summary>";
  if (o.dropped > 0) {
    block += "<p class=\"muted\">Its first " + std::to_string(o.dropped) + " bytes are not kept; the last " +
             std::to_string(o.text.size()) + " are:</p>";
  }
  if (o.text.empty()) return block + "<p class=\"muted\">It printed nothing.</p></details>";
  return block + "<pre>" + escapeMarkup(o.text) + "</pre></details>";
}

// What a program printed in its newest games, the newest first.
std::string printedSection(LadderStore& store, int id) {
  std::string outputs;
  for (const ProgramOutput& o : store.outputsOfEntry(id, kOutputsShown)) {
    outputs +=
        outputBlock(o, "<a href=\"/game/" + std::to_string(o.game) + "\">game " + std::to_string(o.game) + "</a>");
  }
  // The two limits in the sentence are the store's own constants, so the text follows them if they
  // change. The number of boxes here is set apart from them, by kOutputsShown.
  return "<h2>What it printed</h2>" +
         (outputs.empty() ? std::string("<p class=\"muted\">Nothing kept.</p>")
                          : "<p class=\"muted\">In its newest games (its last " + std::to_string(kOutputKept / 1024) +
                                " KiB of each, for its newest " + std::to_string(kOutputsKept) +
                                " games, on their pages).</p>" + outputs);
}

ServedPage entryPage(LadderStore& store, int id) {
  const std::vector<Entry> entries = store.entries();
  const auto e = std::find_if(entries.begin(), entries.end(), [id](const Entry& x) { return x.id == id; });
  // An unknown id ends here with a 404, before the entry is dereferenced or its games are read.
  if (e == entries.end()) return notFound("The league has no entry " + std::to_string(id) + ".");
  std::string facts =
      "<p>" + kindOf(*e) + ", " + stateName(e->state) + ": <code>" + escapeMarkup(e->command) + "</code>";
  if (e->parent) {
    const auto parent = std::find_if(entries.begin(), entries.end(), [&](const Entry& x) { return x.id == *e->parent; });
    // A parent that is not among the entries just leaves this line out.
    if (parent != entries.end()) facts += "<br>a new version of " + entryLink(*parent);
  }
  if (!e->pausedWhy.empty()) facts += "<br><span id=\"paused-why\">Paused: " + escapeMarkup(e->pausedWhy) + "</span>";
  facts += "</p><p>Rating <b id=\"rating\">" + number(e->rating.rating, 1) + " ± " + number(2 * e->rating.deviation, 1) +
           "</b> after " + std::to_string(e->games) + " games, " + std::to_string(e->wins) + " won" +
           (e->games > 0 ? ", mean place " + number(e->meanPlace, 2) : std::string()) + ".</p>";
  const std::vector<EntryGame> chart = store.gamesOf(id, kChartGames);
  // The newest games are the tail of the chart's, which saves a second query. The min keeps the
  // start inside the vector: with 12 games it takes all 12, with 500 the last 30.
  const std::vector<EntryGame> recent(chart.end() - static_cast<std::ptrdiff_t>(std::min(kRecentGames, chart.size())),
                                      chart.end());
  // Forfeits are asked for on their own, because an entry's latest ones may be older than the
  // recent games, or even than the chart.
  const std::vector<EntryGame> forfeits = store.gamesOf(id, kRecentGames, true);
  const std::string body = "<h1 id=\"entry-label\">" + escapeMarkup(e->label) + "</h1>" + facts +
                           "<h2>Rating over its last " + std::to_string(chart.size()) + " games</h2>" +
                           ratingChart(chart) + "<h2>Recent games</h2>" + gamesTable(recent, "recent-games") +
                           "<h2>Forfeits</h2>" +
                           (forfeits.empty() ? "<p class=\"muted\">None.</p>" : gamesTable(forfeits, "forfeits")) +
                           (e->program ? printedSection(store, id) : std::string());
  // The label goes in raw here because page() escapes titles, while the heading in the body is
  // escaped above.
  return html(e->label + " — league entry", body);
}

// A game: who placed where, how the ratings moved, what each program printed, and its replay.
ServedPage gamePage(LadderStore& store, int id) {
  const std::optional<StoredGame> game = store.game(id);
  if (!game) return notFound("The league has no game " + std::to_string(id) + ".");
  std::map<int, Entry> byId;
  // The entries are moved into a map by id once, so each placing and each output finds its label
  // without searching the list again.
  for (Entry& e : store.entries()) byId.emplace(e.id, std::move(e));
  const auto nameOf = [&byId](int entry) {
    const auto e = byId.find(entry);
    // An entry the store no longer lists is shown by its bare number. Either way the result is
    // markup, ready to insert.
    return e != byId.end() ? entryLink(e->second) : std::to_string(entry);
  };
  std::string rows;
  for (const Placed& p : game->placed) {
    rows += "<tr><td>" + std::to_string(p.place) + "</td><td class=\"name\">" + nameOf(p.entry) + "</td><td>" +
            number(p.finalMass, 1) + "</td><td>" + number(p.before.rating, 1) + " → " + number(p.after.rating, 1) +
            "</td><td class=\"name\">" + escapeMarkup(p.forfeit) + "</td></tr>";
  }
  std::string outputs;
  for (ProgramOutput& o : store.outputsOf(id)) {
    const auto e = byId.find(o.entry);
    // Escaped here because outputBlock takes its title as markup.
    outputs += outputBlock(o, e != byId.end() ? escapeMarkup(e->second.label) : std::to_string(o.entry));
  }
  const std::string title = "Game " + std::to_string(game->id);
  return html(title,
              "<h1>" + title + ", seed " + std::to_string(game->seed) + "</h1><p>" +
                  (game->replay.empty()
                       ? std::string("<span class=\"muted\">No replay was kept of this game.</span>")
                       : "<a id=\"replay\" href=\"/game/" + std::to_string(id) + "/replay\">Watch its replay</a>") +
                  "</p><div class=\"scroll\"><table id=\"placings\"><thead><tr><th>place</th><th class=\"name\">"
                  "entry</th><th>final mass</th><th>rating</th><th class=\"name\">lost by default</th></tr></thead>"
                  "<tbody>" +
                  rows + "</tbody></table></div><h2>What the programs printed</h2>" +
                  (outputs.empty() ? "<p class=\"muted\">Nothing kept of this game.</p>" : outputs));
}

// A game's replay, on the replay page.
ServedPage replayPage(LadderStore& store, int id) {
  const std::optional<StoredGame> game = store.game(id);
  if (!game) return notFound("The league has no game " + std::to_string(id) + ".");
  // A game can be on record without a replay. That is answered with a 404 of its own, and gamePage
  // offers no link in that case.
  if (game->replay.empty()) return notFound("No replay was kept of game " + std::to_string(id) + ".");
  try {
    // Read twice, as the arena draws a replay: the page grows a piece at a time, never
    // the whole game's frames nor the tree of its data.
    std::istringstream replay(unpackStoredReplay(game->replay));
    const ReplayPictures pictures(replayInStream(replay, "game " + std::to_string(id)));
    std::string page;
    // The pieces gather in a local string, which in this block hides the page() function. If
    // unpacking, reading or drawing throws, the part already gathered is dropped and the reader
    // gets an ordinary page with the reason.
    pictures.write([&page](std::string_view piece) { page += piece; }, nullptr);
    // The replay goes out as it was written, without html(), so it has neither the league's
    // navigation nor its style.
    return {200, "text/html; charset=utf-8", std::move(page)};
  } catch (const std::exception& error) {
    return html("Game " + std::to_string(id),
                "<h1>Game " + std::to_string(id) +
                    "</h1><p class=\"muted\">Its replay cannot be shown: " + escapeMarkup(error.what()) + "</p>");
  }
}

// When a fit was made, in UTC to the second.
std::string madeAt(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  // Splits the time into midnight of its day and what is left. 97,445 seconds after the epoch is
  // day 1 and 11,045 seconds, which gives 1970-01-02 03:04:05 UTC. No time zone is applied, since
  // system_clock counts in UTC.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(at - day)};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// What the fit covers: a fit is made on a thread of its own after the games it sees, so the
// page says which it is rather than wait for a newer one.
std::string fitCovers(const FittedLeague* fit, int recorded) {
  // No fit yet is a normal state just after the start, so the page says so instead of failing.
  if (!fit) {
    return "<p id=\"fit-state\">The fit of the " + std::to_string(recorded) +
           " recorded games is being made: it is here in a moment.</p>";
  }
  std::string said =
      "<p id=\"fit-state\">Fitted to the " + std::to_string(fit->games) + " games recorded by " + madeAt(fit->madeAt) +
      (fit->games < recorded ? " (" + std::to_string(recorded - fit->games) + " more since: the fit follows in a moment)"
                             : std::string()) +
      ".</p>";
  // A failed look keeps the older ratings and adds its reason, so this line comes on top of the
  // state above and does not replace it.
  if (!fit->failure.empty()) {
    said += "<p class=\"muted\">The newer games could not be read: " + escapeMarkup(fit->failure) + "</p>";
  }
  return said;
}

ServedPage fitPage(LadderStore& store, const FittedLeague* fit) {
  std::map<int, double> strength;
  // With no fit the map stays empty and each row shows a dash, as an entry does that the fit has
  // not seated yet.
  if (fit) strength.insert(fit->ratings.begin(), fit->ratings.end());
  std::vector<Entry> entries = store.entries();
  // Rows follow the league's own rating, not the fit, so a strength out of order in its column
  // shows where the two disagree.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.rating.rating > b.rating.rating; });
  std::string rows;
  for (const Entry& e : entries) {
    const auto s = strength.find(e.id);
    rows += "<tr><td class=\"name\">" + entryLink(e) + "</td><td>" + number(e.rating.rating, 1) + " ± " +
            number(2 * e.rating.deviation, 1) + "</td><td class=\"fit\">" +
            (s != strength.end() ? number(s->second, 1) : std::string("–")) + "</td><td>" + std::to_string(e.games) +
            "</td></tr>";
  }
  return html("Plackett–Luce fit",
              "<h1>Plackett–Luce fit of every game</h1>" + fitCovers(fit, store.games()) +
                  "<p>Fitted to all the games at once (as a tournament's table is), on an Elo-like scale with a "
                  "mean of 0, beside the league's ratings that moved game by game. The two agree on the order when "
                  "the ratings have settled.</p><div class=\"scroll\"><table id=\"fit\"><thead><tr><th "
                  "class=\"name\">entry</th><th>rating</th><th>Plackett–Luce</th><th>games</th></tr></thead><tbody>" +
                  rows + "</tbody></table></div>");
}

}  // namespace

// Braced pairs that start with a string become a JSON object, so each entry is an object in the
// array. Ratings go out unrounded, unlike on the pages. A missing parent or pause reason is
// written as null, which keeps the same keys in each entry.
json tableJson(LadderStore& store) {
  json entries = json::array();
  for (const Entry& e : store.entries()) {
    entries.push_back({{"id", e.id},
                       {"label", e.label},
                       {"kind", kindOf(e)},
                       {"command", e.command},
                       {"parent", e.parent ? json(*e.parent) : json(nullptr)},
                       {"state", stateName(e.state)},
                       {"rating", e.rating.rating},
                       {"deviation", e.rating.deviation},
                       {"volatility", e.rating.volatility},
                       {"games", e.games},
                       {"wins", e.wins},
                       {"mean_place", e.meanPlace},
                       {"paused_why", e.pausedWhy.empty() ? json(nullptr) : json(e.pausedWhy)}});
  }
  return {{"format", "arena-league"}, {"games", store.games()}, {"entries", entries}};
}

// Fixed paths are compared first, then those with an id. nullopt means that the caller has to
// answer, which is different from a 404 page made here.
std::optional<ServedPage> leaguePage(LadderStore& store, std::string_view path, const FittedLeague* fit) {
  if (path == "/live") return std::nullopt;
  if (path == "/") return leaderboard(store);
  if (path == "/fit") return fitPage(store, fit);
  if (path == "/now") {
    // The live page, following whatever game the league plays now over "/live".
    static const std::string live = LiveHttp::livePage();
    return ServedPage{200, "text/html; charset=utf-8", live};
  }
  if (path == "/table.json") return ServedPage{200, "application/json", tableJson(store).dump(2) + "\n"};
  if (path == "/favicon.ico") return std::nullopt;
  if (const auto id = idAfter(path, "/entry/")) return entryPage(store, *id);
  if (const auto id = idAfter(path, "/game/")) return gamePage(store, *id);
  if (path.ends_with("/replay")) {
    // "/replay" is 7 characters, so "/game/42/replay" is cut to "/game/42" and parsed like a
    // game's address. ends_with has already shown that the path is long enough for the
    // subtraction.
    if (const auto id = idAfter(path.substr(0, path.size() - 7), "/game/")) return replayPage(store, *id);
  }
  // Paths with a malformed or overlong id end here too, as idAfter gave nothing for them.
  return notFound("The league serves /, /entry/ID, /game/ID, /game/ID/replay, /now, /fit and /table.json.");
}

}  // namespace arena::ladder
