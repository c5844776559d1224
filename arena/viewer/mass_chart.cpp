#include "arena/viewer/mass_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "arena/record/replay_format.h"
#include "arena/viewer/viewer.h"

namespace arena {
namespace {

using nlohmann::json;

// The largest power of ten at most x (x > 0), by whole powers alone: exact up to 1e22, and
// one rounded division below 1, so that a chart is the same on every system (the C
// libraries' pow and log10 differ in the last bit).
double powerOfTenAtMost(double x) {
  double power = 1;
  if (x >= 1) {
    while (power * 10 <= x) power *= 10;
    return power;
  }
  while (1 / power > x) power *= 10;
  return 1 / power;
}

// Ticks at 1, 2 or 5 times a power of ten, about `count` of them over [0, range].
double tickStep(double range, double count) {
  const double raw = std::max(range, 1e-9) / count;
  const double power = powerOfTenAtMost(raw);
  for (const double m : {1.0, 2.0, 5.0}) {
    if (m * power >= raw) return m * power;
  }
  return 10 * power;
}

std::string printed(const char* pattern, auto... values) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, pattern, values...);
  return buffer;
}

}  // namespace

MassChart::MassChart(json players, std::vector<std::optional<std::uint32_t>> clouds, std::size_t frames)
    : players_(std::move(players)), clouds_(std::move(clouds)), lines_(players_.size()), open_(players_.size(), false) {
  times_.reserve(frames);
  for (std::size_t p = 0; p < clouds_.size(); ++p) {
    if (clouds_[p]) playerOfCloud_[*clouds_[p]] = p;
  }
}

// The player whose mass a thunderstorm is, or players_.size() when none.
std::size_t MassChart::playerOf(const json& c) const {
  const std::size_t count = players_.size();
  const auto cloud = playerOfCloud_.find(c[replay::kCloudId].get<std::uint32_t>());
  if (cloud != playerOfCloud_.end()) return cloud->second;
  const int owner = c[replay::kCloudOwner].get<int>();
  // Only for a player whose join named no cloud (a version 1 header's).
  if (owner >= 0 && static_cast<std::size_t>(owner) < count && !clouds_[static_cast<std::size_t>(owner)]) {
    return static_cast<std::size_t>(owner);
  }
  return count;
}

// A player's mass is its own thunderstorm's (which it keeps after leaving, as the results
// do), for as long as the cloud is there: no line before the join or after the absorption,
// and a gap where the cloud is missing from a frame.
void MassChart::add(const json& frame) {
  const std::size_t i = times_.size(), count = players_.size();
  times_.push_back(frame["time"].get<double>());
  std::vector<std::optional<double>> mass(count);
  for (const json& c : frame["clouds"]) {
    if (c[replay::kCloudKind] != replay::kThunderstorm) continue;
    const std::size_t p = playerOf(c);
    if (p < count) mass[p] = c[replay::kCloudMass].get<double>();
  }
  for (std::size_t p = 0; p < count; ++p) {
    const json& player = players_[p];
    const bool gone = player["absorbed"].is_number() && i >= player["absorbed"].get<std::size_t>();
    if (!mass[p] || gone || i < player["join"].get<std::size_t>()) {
      // A line ended keeps no room to grow.
      if (open_[p]) lines_[p].back().masses.shrink_to_fit();
      open_[p] = false;
      continue;
    }
    if (!open_[p]) lines_[p].push_back({i, {}});
    open_[p] = true;
    lines_[p].back().masses.push_back(*mass[p]);
    maxMass_ = std::max(maxMass_, *mass[p]);
  }
}

// The time of the last point of the player's last line (which it has).
double MassChart::lastTime(std::size_t p) const {
  const Line& last = lines_[p].back();
  return times_[last.first + last.masses.size() - 1];
}

void MassChart::write(const json& seed, const std::function<void(std::string_view)>& out) const {
  const std::size_t count = players_.size();
  double endTime = 0;
  for (const double time : times_) endTime = std::max(endTime, time);
  // The line goes on to the moment of the absorption, which the frames only come close to.
  std::vector<std::optional<double>> absorbedAt(count);
  for (std::size_t p = 0; p < count; ++p) {
    const json& at = players_[p]["absorbed_at"];
    if (!at.is_number() || lines_[p].empty()) continue;
    if (at.get<double>() >= lastTime(p)) absorbedAt[p] = at.get<double>();
    endTime = std::max(endTime, at.get<double>());
  }

  const double width = 800, left = 60, top = 36, plotWidth = 720, plotHeight = 340;
  const double bottom = top + plotHeight;
  const double timeStep = tickStep(endTime, 10), massStep = tickStep(maxMass_, 6);
  const double timeEnd = std::max(endTime, timeStep), massEnd = std::max(1.0, std::ceil(maxMass_ / massStep)) * massStep;
  const auto xAt = [&](double t) { return left + plotWidth * t / timeEnd; };
  const auto yAt = [&](double m) { return bottom - plotHeight * m / massEnd; };
  // The legend goes below in columns, as many rows as it takes: the image grows with it.
  constexpr std::size_t kColumns = 4;
  const double columnWidth = plotWidth / kColumns, rowHeight = 18, legendTop = bottom + 48;
  const std::size_t rows = (count + kColumns - 1) / kColumns;
  const double height = legendTop + rowHeight * static_cast<double>(rows) + 12;

  out(
      printed("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%g\" height=\"%g\" viewBox=\"0 0 %g %g\" "
              "font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
              width, height, width, height));
  out(printed("<text x=\"%g\" y=\"22\" font-size=\"14\">mass over time (%.0f s, seed ", left, endTime) +
      escapeMarkup(seed.dump()) + ")</text>\n");
  for (int k = 0; k * timeStep <= timeEnd + 1e-9; ++k) {
    const double t = k * timeStep, x = xAt(t);
    out(
        printed("<line x1=\"%.1f\" y1=\"%g\" x2=\"%.1f\" y2=\"%g\" stroke=\"#e3e7ec\"/>"
                "<text x=\"%.1f\" y=\"%g\" text-anchor=\"middle\">%g</text>\n",
                x, top, x, bottom, x, bottom + 16, t));
  }
  for (int k = 0; k * massStep <= massEnd + 1e-9; ++k) {
    const double m = k * massStep, y = yAt(m);
    out(
        printed("<line x1=\"%g\" y1=\"%.1f\" x2=\"%g\" y2=\"%.1f\" stroke=\"#e3e7ec\"/>"
                "<text x=\"%g\" y=\"%.1f\" text-anchor=\"end\">%g</text>\n",
                left, y, left + plotWidth, y, left - 6, y + 4, m));
  }
  out(printed("<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"none\" stroke=\"#999\"/>\n", left, top,
              plotWidth, plotHeight));
  out(printed("<text x=\"%g\" y=\"%g\" text-anchor=\"middle\">time (s)</text>\n", left + plotWidth / 2, bottom + 34));
  out(printed("<text transform=\"translate(16 %g) rotate(-90)\" text-anchor=\"middle\">mass</text>\n",
              top + plotHeight / 2));

  const auto zephy = [&](std::size_t p) { return players_[p]["zephy"].get<bool>(); };
  // The zephy players' lines last, on top of the others.
  for (const bool thick : {false, true}) {
    for (std::size_t p = 0; p < count; ++p) {
      if (zephy(p) != thick) continue;
      const char* colour = kPalette[p % kPalette.size()];
      for (const Line& line : lines_[p]) {
        std::string points =
            printed("<polyline data-player=\"%zu\" fill=\"none\" stroke=\"%s\" stroke-width=\"%s\" points=\"", p,
                    colour, thick ? "3" : "1.5");
        for (std::size_t k = 0; k < line.masses.size(); ++k) {
          // A long line goes out in pieces, not whole; the last point stays for its end.
          if (points.size() >= 4096) {
            out(points);
            points.clear();
          }
          points += printed("%.1f,%.1f ", xAt(times_[line.first + k]), yAt(line.masses[k]));
        }
        if (absorbedAt[p] && &line == &lines_[p].back()) {
          points += printed("%.1f,%.1f ", xAt(*absorbedAt[p]), yAt(line.masses.back()));
        }
        points.back() = '"';
        out(points + "/>\n");
      }
      const json& at = players_[p]["absorbed_at"];
      if (at.is_number() && !lines_[p].empty()) {  // where it was absorbed
        out(printed("<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"%s\"/>\n", xAt(at.get<double>()),
                    yAt(lines_[p].back().masses.back()), colour));
      }
    }
  }
  // Each entry is a small viewport of its own, which clips a name too wide for its column.
  for (std::size_t p = 0; p < count; ++p) {
    const double x = left + columnWidth * static_cast<double>(p % kColumns);
    // NOLINTNEXTLINE(bugprone-integer-division): the row number, whole on purpose
    const double y = legendTop + rowHeight * static_cast<double>(p / kColumns);
    out(printed(
        "<svg class=\"legend\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\">"
        "<rect x=\"0\" y=\"3\" width=\"12\" height=\"12\" fill=\"%s\"/><text x=\"18\" y=\"13\"%s>",
        x, y, columnWidth - 6, rowHeight, kPalette[p % kPalette.size()], zephy(p) ? " font-weight=\"bold\"" : ""));
    out(escapeMarkup(players_[p]["name"].get<std::string>()) + "</text></svg>\n");
  }
  out("</svg>\n");
}

}  // namespace arena
