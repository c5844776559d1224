// Cloud lines read by the fast road against "%f %f %f %f %f" itself: the same five floats,
// to the bit, for every spelling.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "link/protocol.h"

namespace {

using namespace server_link;
using namespace game;

// Gives the expected answer. sscanf stops at the first field it can't convert, so that field and
// those after it keep what Cloud started with; readCloud must leave the same values there, as
// sameBits compares all five.
Cloud byScan(const char* text) {
  Cloud cloud;
  std::sscanf(text, "%f %f %f %f %f", &cloud.x, &cloud.y, &cloud.vx, &cloud.vy, &cloud.mass);
  return cloud;
}

// NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): five floats, no padding; the same bits are meant
bool sameBits(const Cloud& a, const Cloud& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Makes one field, which need not be a number: one time in five a spelling from the table, one in
// five a long string of digits, otherwise a printed float.
std::string randomNumber(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // Spellings at the edges of float. 340282356779733661637539395458142568448 lies exactly halfway
  // between the largest float and 2^128, so it rounds to infinity, while 3.4028235e38 stays
  // finite. 7e-46 is just under half the smallest subnormal and rounds to zero.
  static const char* const words[] = {"nan",
                                      "NAN",
                                      "-nan",
                                      "inf",
                                      "-Inf",
                                      "infinity",
                                      "+5",
                                      "0x10",
                                      "-0x1.8p3",
                                      "1e39",
                                      "-1e39",
                                      "1e-50",
                                      "1e-40",
                                      "1e",
                                      "1e+",
                                      ".",
                                      "-",
                                      "-.",
                                      "..5",
                                      "5..",
                                      "1.5x",
                                      "x",
                                      "",
                                      "0",
                                      "-0",
                                      "00012",
                                      "3.4028235e38",
                                      "3.4028236e38",
                                      "340282356779733661637539395458142568448",
                                      "1.17549435e-38",
                                      "7e-46"};
  switch (pick(0, 4)) {
    case 0:
      return words[pick(0, static_cast<int>(std::size(words)) - 1)];
    case 1: {  // long plain decimals, near float ties
      std::string digits = pick(0, 1) ? "-" : "";
      // With no point drawn, the second loop only lengthens the integer, up to 60 digits, so
      // overflow to infinity is met as well as rounding.
      for (int i = pick(1, 30); i > 0; --i) digits += static_cast<char>('0' + pick(0, 9));
      if (pick(0, 1)) digits += '.';
      for (int i = pick(0, 30); i > 0; --i) digits += static_cast<char>('0' + pick(0, 9));
      return digits;
    }
    default: {  // what a server prints: %.9g or %f of a random float
      const float value = std::uniform_real_distribution<float>(-2000, 2000)(rng) * (pick(0, 3) ? 1.0f : 1e-6f);
      char text[64];
      // Nine significant digits bring a float back exactly. %f keeps only six decimals, so the
      // small values lose digits: 0.00123456 is sent as 0.001235.
      std::snprintf(text, sizeof text, pick(0, 1) ? "%.9g" : "%f", static_cast<double>(value));
      return text;
    }
  }
}

TEST(ReadCloud, SameFloatsAsTheScan) {
  std::mt19937 rng(1025);
  // The empty separator runs two fields together: "1" and "-2" become "1-2", which still scans as
  // two numbers, but "1" and "2" become 12.
  const char* const blanks[] = {" ", "  ", "\t", " \t ", "\v", "", "\f"};
  int fast = 0;
  for (int round = 0; round < 300000; ++round) {
    std::string line = std::uniform_int_distribution<int>(0, 4)(rng) == 0 ? " " : "";
    // Both sides of five are needed: fewer leave fields unread, a sixth must be ignored.
    const int fields = std::uniform_int_distribution<int>(0, 6)(rng);
    for (int i = 0; i < fields; ++i) {
      if (i > 0) line += blanks[std::uniform_int_distribution<int>(0, 6)(rng)];
      line += randomNumber(rng);
    }
    if (std::uniform_int_distribution<int>(0, 9)(rng) == 0) line += " trailing words";
    const Cloud expected = byScan(line.c_str());
    ASSERT_TRUE(sameBits(readCloud(line.c_str()), expected)) << '"' << line << '"';
    // Judged from the spelling alone; readCloud doesn't report its road. The "i" in " trailing
    // words" already takes a line out of the count.
    fast += line.find_first_of("einxX+") == std::string::npos;
  }
  EXPECT_GT(fast, 100000);  // plenty of lines take the fast road
}

TEST(ReadCloud, Table) {
  // "1,5 2 3 4 5" gives only x = 1, since the comma stops the scan. 16777217 and 16777219 are ties
  // between neighbouring floats and go to the even one, 16777216 and 16777220.
  const char* const lines[] = {"1 2 3 4 5",
                               "-0 -0.0 0.0 .5 5.",
                               "699.649048 612.611145 -8.54266548 -5.67121792 2.58830476",
                               "1 2",
                               "",
                               "   ",
                               "1,5 2 3 4 5",
                               "1 2 3 4 5 6 7",
                               "1\t2\t3\t4\t5",
                               "1-2 3 4 5 6",
                               "0.1 0.2 0.3 0.4 0.5",
                               "16777217 16777219 1e7 3e38 4e38"};
  for (const char* line : lines) EXPECT_TRUE(sameBits(readCloud(line), byScan(line))) << '"' << line << '"';
}

}  // namespace
