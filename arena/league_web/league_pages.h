// The league's web pages, made from its database on each request: the leaderboard at "/",
// each entry's page at "/entry/ID" (its rating over its games as a chart, its recent games,
// its forfeits), each game's page at "/game/ID" (the game's own replay page), the
// Plackett–Luce fit of every game at "/fit" (the newest one made, league_fit.h), the game
// being played now at "/now" (the live page, over the serving side's "/live"), and the
// table as JSON at "/table.json". The pages hold everything they show (no script, style or
// font from elsewhere), and every text that comes from an entry (its label, its command, a
// forfeit's reason) is escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "arena/ladder/ladder_store.h"
#include "arena/league_web/league_fit.h"
#include "arena/live/live_http.h"

namespace arena::ladder {

/// The page at `path`, a 404 page for a path of none; nullopt for "/live" and
/// "/favicon.ico", which the serving side answers itself. "/fit" shows `fit` (null: none
/// is made yet), and says what it covers.
std::optional<ServedPage> leaguePage(LadderStore& store, std::string_view path, const FittedLeague* fit = nullptr);

/// The table, as `arena ladder show --json` prints it.
nlohmann::json tableJson(LadderStore& store);

}  // namespace arena::ladder
