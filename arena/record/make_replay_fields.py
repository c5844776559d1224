#!/usr/bin/env python3
"""Makes replay_fields.h from replay_format.json: the replay's fields as C++ tables, the
places of a cloud's fields and of the page's compact arrays, how the writer takes each
cloud field from the arena's cloud, and the declaration as the replay page reads it.

    make_replay_fields.py replay_format.json replay_fields.h
"""
import json
import os
import sys


def camel(name):
    return "".join(part[:1].upper() + part[1:] for part in name.split("_"))


def type_name(kind):
    return "Type::" + camel(kind)


def cxx_text(text):
    return json.dumps(text)


def field_rows(fields):
    rows = []
    for f in fields:
        rows.append("    {%s, %s, %s, %d, %d, %s}," % (cxx_text(f["name"]), type_name(f["type"]),
                                                       "true" if f.get("required") else "false", f["since"],
                                                       f.get("until", 0), cxx_text(f.get("unit", ""))))
    return "\n".join(rows)


def places(prefix, names):
    lines = ["inline constexpr std::size_t k%s%s = %d;" % (prefix, camel(n), i) for i, n in enumerate(names)]
    lines.append("inline constexpr std::size_t k%sFields = %d;" % (prefix, len(names)))
    return "\n".join(lines)


def cloud_value(f):
    value = f["from"]
    if "scale" in f:
        return "nlohmann::json(std::round(static_cast<double>(%s) * %r) / %r)" % (value, float(f["scale"]),
                                                                                   float(f["scale"]))
    return "nlohmann::json(%s)" % value


def page_declaration(d):
    """What the page needs to read a file: the fields, their types, and the page's arrays."""
    keep = ("name", "type", "required", "since", "until", "written", "scale", "page")
    trim = lambda fields: [{k: f[k] for k in keep if k in f} for f in fields]
    return {"format": d["format"], "version": d["version"], "header": trim(d["header"]),
            "player": trim(d["player"]), "frame": trim(d["frame"]), "cloud": trim(d["cloud"]),
            "events": {kind: trim(fields) for kind, fields in d["events"].items()}, "page": page_arrays(d)}


def page_arrays(d):
    arrays = {name: {key: i for i, key in enumerate(keys)} for name, keys in d["page"].items()}
    arrays["cloud"] = {f["name"]: i for i, f in enumerate(f for f in d["cloud"] if "page" in f)}
    return arrays


def main(source, target):
    d = json.load(open(source, encoding="utf-8"))
    types = sorted(d["types"])
    cloud = d["cloud"]
    page_cloud = [f for f in cloud if "page" in f]
    events = d["events"]
    out = []
    out.append("// Made by CMake from arena/record/replay_format.json (make_replay_fields.py): edit that.")
    out.append("#pragma once\n")
    out.append("#include <array>\n#include <cmath>\n#include <cstddef>\n#include <span>\n#include <string_view>\n")
    out.append("#include <nlohmann/json.hpp>\n")
    out.append("namespace arena::replay {\n")
    out.append("inline constexpr const char* kFormat = %s;" % cxx_text(d["format"]))
    out.append("inline constexpr int kVersion = %d;" % d["version"])
    out.append("inline constexpr int kOldestVersion = %d;\n" % d["oldest"])
    out.append("/// What a field's value must be (replay_format.json says each in words).")
    out.append("enum class Type { %s };" % ", ".join(camel(t) for t in types))
    out.append("/// How a cloud's field is written: once, when it changes, or as it moves.")
    out.append("enum class Written { Birth, Change, Move };")
    out.append("/// How the page keeps a cloud's field, if it does.")
    out.append("enum class PageForm { None, Copy, Place, Thousandth };\n")
    out.append("struct Field {\n  std::string_view name;\n  Type type;\n  bool required;\n  int since;\n"
               "  int until;  ///< the last version that has it, 0 for none\n  std::string_view unit;\n};\n")
    out.append("struct CloudField {\n  std::string_view name;\n  Type type;\n  Written written;\n"
               "  double scale;  ///< a moved field's steps are 1/scale; 0 when not rounded\n"
               "  PageForm page;\n  int since;\n  std::string_view unit;\n};\n")
    for name, fields in (("Header", d["header"]), ("Player", d["player"]), ("Frame", d["frame"])):
        out.append("inline constexpr Field k%sFieldList[] = {\n%s\n};" % (name, field_rows(fields)))
    out.append("")
    rows = []
    for f in cloud:
        rows.append("    {%s, %s, Written::%s, %r, PageForm::%s, %d, %s}," % (
            cxx_text(f["name"]), type_name(f["type"]), camel(f["written"]), float(f.get("scale", 0)),
            camel(f.get("page", "none")), f["since"], cxx_text(f.get("unit", ""))))
    out.append("inline constexpr CloudField kCloudFieldList[] = {\n%s\n};" % "\n".join(rows))
    out.append("/// A frame's \"clouds\" (versions 1 and 2) and \"born\" list each cloud as an array of these.")
    out.append(places("Cloud", [f["name"] for f in cloud]) + "\n")
    since = [f["since"] for f in cloud]
    if since != sorted(since):
        sys.exit("%s: a cloud's fields go in the order of their versions, the newest last" % source)
    out.append("/// How many of a cloud's fields a replay of that version writes: those it had, the first.")
    out.append("constexpr std::size_t cloudFieldsIn(int version) {\n  std::size_t count = 0;\n"
               "  for (const CloudField& f : kCloudFieldList) count += f.since <= version ? 1 : 0;\n"
               "  return count;\n}\n")
    out.append("/// An event's \"type\".")
    for kind in events:
        out.append("inline constexpr const char* k%s = %s;" % (camel(kind), cxx_text(kind)))
    for kind, fields in events.items():
        out.append("inline constexpr Field k%sFieldList[] = {\n%s\n};" % (camel(kind), field_rows(fields)))
    out.append("struct EventFields {\n  std::string_view type;\n  std::span<const Field> fields;\n};")
    out.append("inline constexpr EventFields kEventFieldLists[] = {\n%s\n};\n" % "\n".join(
        "    {%s, k%sFieldList}," % (cxx_text(kind), camel(kind)) for kind in events))
    out.append("/// A cloud's fields as the replay writes them, from the arena's cloud `c`.")
    out.append("template <typename Cloud>\nstd::array<nlohmann::json, kCloudFields> cloudValues(const Cloud& c) {")
    out.append("  return {%s};\n}\n" % ", ".join(cloud_value(f) for f in cloud))
    page = json.dumps(page_declaration(d), separators=(",", ":"))
    out.append("/// The declaration as the replay page reads it (its /*FORMAT*/).")
    out.append("inline constexpr std::string_view kPageFormat = R\"format(%s)format\";\n" % page)
    out.append("}  // namespace arena::replay\n")
    out.append("namespace arena::page {\n")
    out.append("/// The page's compact cloud: the fields the page keeps, in the replay's order.")
    out.append(places("Cloud", [f["name"] for f in page_cloud]))
    out.append("/// Where each of them comes from in the replay's cloud, and how it is kept.")
    out.append("inline constexpr std::size_t kCloudFrom[] = {%s};" % ", ".join(
        "replay::kCloud%s" % camel(f["name"]) for f in page_cloud))
    out.append("inline constexpr replay::PageForm kCloudForm[] = {%s};\n" % ", ".join(
        "replay::PageForm::%s" % camel(f["page"]) for f in page_cloud))
    for name, keys in d["page"].items():
        out.append(places(camel(name), keys))
    out.append("\n}  // namespace arena::page")
    text = "\n".join(out) + "\n"
    try:
        if open(target, encoding="utf-8").read() == text:
            return  # unchanged: nothing that includes it is built again
    except OSError:
        pass
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
