// The places in the replay page's compact arrays (the frames viewerData and the live feed
// hand the page) are made from replay_format.json (replay_fields.h): the story builds its
// arrays with those numbers, and the page is given the same numbers when it is written, so
// that the two cannot drift apart. Arrays rather than objects: the clouds of every frame
// are most of a page, and their keys would be most of the clouds.
#pragma once

#include <nlohmann/json.hpp>

#include "arena/record/replay_fields.h"

namespace arena::page {

/// The places as the page reads them (its /*ARRAYS*/).
inline nlohmann::json arraysJson() { return nlohmann::json::parse(replay::kPageFormat)["page"]; }

}  // namespace arena::page
