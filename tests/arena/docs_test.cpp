// docs/game.md is where people who write their own players learn the protocol: every
// command the server takes and every reason it may refuse with must be in it. The README
// tells what each built-in opponent does.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "arena/protocol/command.h"
#include "arena/record/replay_format.h"
#include "arena/sim/bots.h"
#include "game/refusals.h"

namespace arena {
namespace {

// Every run of spaces and line breaks made one space, so that a reason the doc wraps over
// two lines still reads as itself.
std::string flattened(const std::string& text) {
  std::string flat;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (!blank) {
      flat += c;
    } else if (!flat.empty() && flat.back() != ' ') {
      flat += ' ';
    }
  }
  return flat;
}

std::string doc(const std::string& relative) {
  const std::string path = std::string(ZEPHY_SOURCE_DIR) + "/" + relative;
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  return flattened(std::string(std::istreambuf_iterator<char>(in), {}));
}

std::string gameDoc() { return doc("docs/game.md"); }

// The reasons a doc lacks: each must stand in backquotes, alone or as the whole reply.
std::vector<std::string> undocumentedRefusals(const std::string& doc) {
  const std::string flat = flattened(doc);
  std::vector<std::string> missing;
  for (const game::RefusalText& row : game::kRefusals) {
    const std::string text = row.text;
    const bool found = flat.find('`' + text + '`') != std::string::npos ||
                       flat.find('`' + std::string(game::kErrorReply) + text + '`') != std::string::npos;
    if (!found) missing.push_back(text);
  }
  return missing;
}

TEST(ProtocolDocs, EveryRefusalTheServerSendsIsDocumented) {
  EXPECT_EQ(undocumentedRefusals(gameDoc()), std::vector<std::string>{});
}

// Each command has its row in the doc's table of commands and replies.
TEST(ProtocolDocs, EveryCommandIsDocumented) {
  const std::string doc = gameDoc();
  for (const CommandSyntax& command : serverCommands()) {
    const std::string row = std::string("| `") + command.word;
    const bool found = doc.find(row + '`') != std::string::npos || doc.find(row + ' ') != std::string::npos;
    EXPECT_TRUE(found) << command.word << " has no row in docs/game.md";
  }
}

// Whether the text holds the name as a whole word: "x" in "[id,…,x,y,…]" but not in "max".
bool hasWord(const std::string& text, const std::string& name) {
  const auto isNamePart = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const bool starts = at == 0 || !isNamePart(text[at - 1]);
    const bool ends = at + name.size() == text.size() || !isNamePart(text[at + name.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// Every field the replay holds is named where docs/game.md tells the replay's lines: the
// header's, a frame's, a cloud's, each event's.
TEST(ReplayDocs, EveryFieldOfTheReplayIsDocumented) {
  const std::string doc = gameDoc();
  const std::size_t start = doc.find("## Replays, results, transcripts");
  ASSERT_NE(start, std::string::npos);
  const std::string section = doc.substr(start, doc.find("## ", start + 3) - start);
  std::vector<std::string> names;
  for (const auto& list : {std::span<const replay::Field>(replay::kHeaderFieldList),
                           std::span<const replay::Field>(replay::kPlayerFieldList),
                           std::span<const replay::Field>(replay::kFrameFieldList)}) {
    for (const replay::Field& f : list) names.emplace_back(f.name);
  }
  for (const replay::CloudField& f : replay::kCloudFieldList) names.emplace_back(f.name);
  for (const replay::EventFields& kind : replay::kEventFieldLists) {
    names.emplace_back(kind.type);
    for (const replay::Field& f : kind.fields) names.emplace_back(f.name);
  }
  for (const std::string& name : names) {
    EXPECT_TRUE(hasWord(section, name)) << name << " is not in the replay section of docs/game.md";
  }
}

// The check itself: of a doc that names every reason but one, wrapping some over lines and
// giving some as whole replies, exactly that one is missing.
TEST(ProtocolDocs, AReasonMissingFromTheDocIsCaught) {
  std::string doc;
  for (const game::RefusalText& row : game::kRefusals) {
    if (row.refusal == game::Refusal::Absorbed) continue;
    std::string text = row.text;
    if (const std::size_t space = text.find(' '); space != std::string::npos) text[space] = '\n';
    doc += row.refusal == game::Refusal::ServerFull ? "`ERROR " + text + "`, " : '`' + text + "`, ";
  }
  EXPECT_EQ(undocumentedRefusals(doc), std::vector<std::string>{"absorbed"});
  EXPECT_EQ(undocumentedRefusals(doc + "`absorbed`"), std::vector<std::string>{});
}

// Each opponent has its entry: "- `drifter` now and then blows a random gust".
TEST(OpponentDocs, EveryBuiltInOpponentIsInTheReadme) {
  const std::string readme = doc("README.md");
  for (const Opponent& opponent : builtInOpponents()) {
    const std::string entry = std::string("- `") + opponent.name + "` " + opponent.does;
    EXPECT_NE(readme.find(entry), std::string::npos) << "README.md lacks \"" << entry << '"';
  }
}

}  // namespace
}  // namespace arena
