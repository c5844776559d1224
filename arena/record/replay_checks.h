// What a replay's lines must hold, checked by the fields replay_format.json declares: each
// field's presence where the version requires it and its value's type wherever it is. The
// page checks a file it opens by the same declaration (viewer.html).
#pragma once

#include <span>

#include <nlohmann/json.hpp>

#include "arena/record/replay_format.h"

namespace arena::replay {

/// Whether the value is of the type (replay_format.json says each in words), in a replay
/// of that version.
bool isOfType(const nlohmann::json& value, Type type, int version);

/// Whether the object holds every field the version requires and each field it holds is
/// of its type.
bool hasFields(const nlohmann::json& object, std::span<const Field> fields, int version);

/// A header line: the format's, its size positive, its players numbered.
bool isHeader(const nlohmann::json& header);
/// The version a checked header says its frames are written in (1 when it names none).
int versionOf(const nlohmann::json& header);
/// A frame line of that version, its clouds and events checked.
bool isFrame(const nlohmann::json& frame, int version);
/// An event of a known type with its fields, or of a type this arena does not know (passed by).
bool isEvent(const nlohmann::json& event);
/// A cloud's whole array as a replay of that version writes it (a version 1 or 2 frame's,
/// or one born in version 3): the fields it had, each of its type.
bool isCloud(const nlohmann::json& cloud, int version);
/// The line after the last frame.
bool isResults(const nlohmann::json& line);

}  // namespace arena::replay
