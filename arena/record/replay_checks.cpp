/*
 * Decides whether parsed JSON has the form that the replay's field tables describe. hasFields
 * walks a table and hands each field it finds to isOfType, which goes back to hasFields, isCloud
 * or isEvent for nested values. The version from the header travels down with the clouds, players
 * and changes, since it settles which fields must be there and how long a cloud's array is. Type
 * tests come before the reads they guard, because the JSON library throws when a value is read as
 * the wrong type.
 */
#include "arena/record/replay_checks.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>

#include "game/protocol_words.h"

namespace arena::replay {
namespace {

using nlohmann::json;

template <typename Is>
bool all(const json& v, Is is) {
  // An empty array passes. Without the array test, an object's values or a lone number would be
  // walked as if they were elements.
  return v.is_array() && std::all_of(v.begin(), v.end(), is);
}

bool isNumber(const json& v) { return v.is_number(); }

bool isCloudId(const json& v) {
  // Compared in 64 bits, before any narrowing: 4294967296 is refused instead of wrapping to 0.
  return v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
}

// A pair of numbers: a wind, a point.
bool isPair(const json& v) { return v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number(); }

// [heavier cloud id, time, courses]
bool isRefusal(const json& r) {
  return r.is_array() && r.size() == 3 && r[0].is_number_unsigned() && r[1].is_number() && r[2].is_number_integer();
}

// A note as the arena takes it: printable ASCII, within the length.
bool isNote(const json& v) {
  if (!v.is_string()) return false;
  const auto& text = v.get_ref<const std::string&>();
  return text.size() <= kMostNoteLength &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

// [kind, colour or null, as many finite numbers as the kind has].
bool isShape(const json& v) {
  if (!v.is_array() || v.size() < 2 || !v[0].is_string()) return false;
  const auto numbers = shapeNumbers(v[0].get_ref<const std::string&>());
  // A kind with 4 numbers must come as 6 elements, the kind and the colour being the first two; a
  // count of 0 is refused whatever the length.
  if (numbers == 0 || v.size() != 2 + numbers) return false;
  const bool colourKnown =
      v[1].is_null() || (v[1].is_string() && std::any_of(std::begin(game::kDrawColours), std::end(game::kDrawColours),
                                                         [&v](const char* c) { return v[1] == c; }));
  return colourKnown && std::all_of(v.begin() + 2, v.end(), isNumber);
}

// [cloud id, place, value]: a field of the version that may change, with a value of its type.
bool isChange(const json& c, int version) {
  if (!c.is_array() || c.size() != 3 || !isCloudId(c[0]) || !c[1].is_number_unsigned()) return false;
  const std::uint64_t place = c[1].get<std::uint64_t>();
  // The bound comes first because place indexes the list: where a version has 10 fields, place 10
  // is refused before the list is read.
  return place < cloudFieldsIn(version) && kCloudFieldList[place].written != Written::Birth &&
         isOfType(c[2], kCloudFieldList[place].type, version);
}

}  // namespace

bool isOfType(const json& v, Type type, int version) {
  // Binds the version to a two-argument check, since all() calls its predicate with the element
  // alone.
  const auto inVersion = [version](auto is) { return [is, version](const json& e) { return is(e, version); }; };
  switch (type) {
    case Type::Any:
      return true;
    case Type::Whole:
      // The library keeps 3 as unsigned, -3 as signed and 3.0 as floating point: only the first
      // passes here, the first two pass as Integer, and all three as Number.
      return v.is_number_unsigned();
    case Type::Integer:
      return v.is_number_integer();
    case Type::Number:
      return v.is_number();
    case Type::Positive:
      return v.is_number() && v.get<double>() > 0;
    case Type::Time:
      return v.is_number() && v.get<double>() >= 0;
    case Type::Text:
      return v.is_string();
    case Type::CloudId:
      return isCloudId(v);
    case Type::CloudKind:
      return v == kThunderstorm || v == kRain;
    case Type::Pair:
      return isPair(v);
    case Type::NumberOrNull:
      return v.is_number() || v.is_null();
    case Type::Refusals:
      return all(v, isRefusal);
    case Type::Note:
      return isNote(v);
    case Type::Shapes:
      return all(v, isShape) && v.size() <= kMostShapes;
    case Type::Players:
      return all(v, [version](const json& p) { return p.is_object() && hasFields(p, kPlayerFieldList, version); });
    case Type::Clouds:
    case Type::Born:
      return all(v, inVersion(isCloud));
    case Type::Ids:
      return all(v, isCloudId);
    case Type::Moves:
      return all(v, [](const json& m) { return m.is_number_integer(); });
    case Type::Changes:
      return all(v, inVersion(isChange));
    case Type::Events:
      return all(v, isEvent);
  }
  return false;
}

// A missing field fails only if it is required and the version lies within since and until, where
// until 0 means no end. With since 3 and until 5, a required field may be absent in version 6, and
// if present there its value is not looked at. Keys that the table does not name are ignored.
bool hasFields(const json& object, std::span<const Field> fields, int version) {
  return std::all_of(fields.begin(), fields.end(), [&](const Field& f) {
    const auto found = object.find(f.name);
    const bool inVersion = version >= f.since && (f.until == 0 || version <= f.until);
    if (found == object.end()) return !(f.required && inVersion);
    return !inVersion || isOfType(*found, f.type, version);
  });
}

bool isHeader(const json& header) {
  if (!header.is_object()) return false;
  const auto format = header.find("format");
  return format != header.end() && *format == kFormat && hasFields(header, kHeaderFieldList, versionOf(header));
}

// A version below the first is read as the first, whose fields every replay holds.
int versionOf(const json& header) {
  const auto found = header.find("version");
  if (found == header.end() || !found->is_number_unsigned()) return 1;
  // Clamped while still 64 bits wide, so that the cast cannot overflow: 0 becomes 1, and
  // 5000000000 becomes the largest int.
  return static_cast<int>(std::clamp<std::uint64_t>(found->get<std::uint64_t>(), 1, std::numeric_limits<int>::max()));
}

bool isFrame(const json& frame, int version) { return frame.is_object() && hasFields(frame, kFrameFieldList, version); }

bool isEvent(const json& e) {
  if (!e.is_object() || !e.contains("type") || !e["type"].is_string()) return false;
  const auto& type = e["type"].get_ref<const std::string&>();
  // A type with no list of its own passes with its fields unchecked, so an unknown event does not
  // get its whole frame refused.
  for (const EventFields& kind : kEventFieldLists) {
    if (kind.type == type) return hasFields(e, kind.fields, kVersion);
  }
  return true;
}

bool isCloud(const json& c, int version) {
  // The length must match exactly, as a field is known only by its place; this also keeps the loop
  // within the version's fields.
  if (!c.is_array() || c.size() != cloudFieldsIn(version)) return false;
  for (std::size_t place = 0; place < c.size(); ++place) {
    if (!isOfType(c[place], kCloudFieldList[place].type, version)) return false;
  }
  return true;
}

bool isResults(const json& line) {
  // contains comes before the lookup, because indexing a const object by a missing key is
  // undefined.
  return line.is_object() && line.size() == 1 && line.contains(kResults) && line[kResults].is_object();
}

}  // namespace arena::replay
