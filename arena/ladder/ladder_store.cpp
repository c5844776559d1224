/*
 * Keeps a league's entries, games, placings and program outputs in SQLite through one connection
 * that a LadderStore owns. Opening checks that the file belongs to a league and, read-write, runs
 * the migrations it still lacks. Queries go through Statement, which turns SQLite's error codes
 * into exceptions; an exception unwinds through Transaction, which then rolls back. recordGame()
 * is the main write: it stores a game, its placings, the new ratings and the outputs as one unit.
 * entries() joins the stored ratings with a tally held in memory and brought forward from the
 * placings added since the last call. pruneReplays() later drops replay bytes but leaves the
 * games' rows.
 */
#include "arena/ladder/ladder_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cmath>
#include <iterator>
#include <map>
#include <utility>

namespace arena::ladder {
namespace {

// "zeph": the file is a league's, not some other program's database.
constexpr int kApplicationId = 0x7a657068;

// Each step takes the schema from its index to the next version; a step is never changed
// once released, only followed by another.
constexpr const char* kMigrations[] = {
    // 1: the entries, the games and each game's placings with the ratings they moved.
    R"sql(
CREATE TABLE entries(
  id INTEGER PRIMARY KEY,
  label TEXT NOT NULL UNIQUE,
  program INTEGER NOT NULL CHECK (program IN (0, 1)),
  command TEXT NOT NULL,
  parent INTEGER REFERENCES entries(id),
  state TEXT NOT NULL DEFAULT 'active' CHECK (state IN ('active', 'paused', 'retired')),
  rating REAL NOT NULL DEFAULT 1500,
  deviation REAL NOT NULL DEFAULT 350,
  volatility REAL NOT NULL DEFAULT 0.06,
  added_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))
);
CREATE TABLE games(
  id INTEGER PRIMARY KEY,
  seed INTEGER NOT NULL UNIQUE,
  finished_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  results TEXT NOT NULL,
  replay BLOB
);
CREATE TABLE placings(
  game INTEGER NOT NULL REFERENCES games(id),
  entry INTEGER NOT NULL REFERENCES entries(id),
  place INTEGER NOT NULL,
  final_mass REAL NOT NULL,
  forfeit TEXT,
  rating_before REAL NOT NULL,
  deviation_before REAL NOT NULL,
  rating_after REAL NOT NULL,
  deviation_after REAL NOT NULL,
  PRIMARY KEY (game, entry)
);
CREATE INDEX placings_of_entry ON placings(entry, game);
)sql",
    // 2: why the league paused an entry, the game from which its forfeits in a row count
    // (the one after it was last resumed), and what each program printed in its newest games.
    R"sql(
ALTER TABLE entries ADD COLUMN paused_why TEXT;
ALTER TABLE entries ADD COLUMN streak_from INTEGER NOT NULL DEFAULT 0;
CREATE TABLE outputs(
  game INTEGER NOT NULL REFERENCES games(id),
  entry INTEGER NOT NULL REFERENCES entries(id),
  output BLOB NOT NULL,
  dropped INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (game, entry)
);
CREATE INDEX outputs_of_entry ON outputs(entry, game);
)sql",
    // 3: each game's replay bytes, and the games whose replays are kept, so that the league
    // weighs what it keeps against its budget without reading every game.
    R"sql(
ALTER TABLE games ADD COLUMN replay_bytes INTEGER NOT NULL DEFAULT 0;
UPDATE games SET replay_bytes = coalesce(length(replay), 0);
CREATE INDEX kept_replays ON games(id, replay_bytes) WHERE replay IS NOT NULL;
)sql",
};

// The message comes from the connection's latest error, so this must run before another call on
// the same connection replaces it. Without a connection, the code alone gives the text.
[[noreturn]] void fail(sqlite3* db, int code, const std::string& what) {
  const std::string message = what + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code));
  // The low byte of an extended result code is its primary code, so extended forms of SQLITE_FULL
  // become StoreFull too. Callers can then tell a full disk from other failures.
  if (code == SQLITE_FULL || (code & 0xff) == SQLITE_FULL) throw StoreFull(message);
  throw std::runtime_error(message);
}

// One prepared statement, finalized when it goes out of scope.
class Statement {
 public:
  // When the constructor throws, the destructor does not run. Nothing leaks, because a failed
  // prepare leaves the statement pointer null.
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (const int code = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr); code != SQLITE_OK) {
      fail(db, code, "cannot read the league's database");
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // The overloads take exactly int64_t, double or string. A plain int would convert equally well
  // to the first two and not compile, hence the std::int64_t{...} at the callers. Parameter
  // indexes count from 1, result columns from 0.
  Statement& bind(int index, std::int64_t value) { return check(sqlite3_bind_int64(statement_, index, value)); }
  Statement& bind(int index, double value) { return check(sqlite3_bind_double(statement_, index, value)); }
  Statement& bind(int index, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a caller may bind a temporary
    // string, as setState() and pruneReplays() do.
    return check(sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  }
  Statement& bindBlob(int index, const std::string& bytes) {
    // No bytes become NULL, so a game without a replay looks the same as one whose replay was
    // pruned, and "replay IS NOT NULL" finds just the games that hold one.
    if (bytes.empty()) return check(sqlite3_bind_null(statement_, index));
    return check(sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
  }
  Statement& bindNull(int index) { return check(sqlite3_bind_null(statement_, index)); }
  /// Bytes as a blob, none as an empty one (not NULL).
  Statement& bindBytes(int index, const std::string& bytes) {
    // The outputs table declares its column NOT NULL, so an empty output needs a real blob of
    // length zero.
    if (bytes.empty()) return check(sqlite3_bind_zeroblob(statement_, index, 0));
    return check(sqlite3_bind_blob(statement_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
  }

  /// True while there is a row to read.
  bool step() {
    // Codes other than a row or the end throw, including a lock still held when the busy timeout
    // runs out. A write takes effect only when stepped, so its callers call step() and ignore the
    // result.
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    fail(db_, code, "the league's database refused a step");
  }
  std::int64_t integer(int column) { return sqlite3_column_int64(statement_, column); }
  double real(int column) { return sqlite3_column_double(statement_, column); }
  bool isNull(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
  std::string text(int column) {
    const auto* bytes = sqlite3_column_text(statement_, column);
    // NULL reads as an empty string, which is how an absent forfeit or pause reason comes back.
    // The text ends at its first zero byte; binary data goes through blob().
    return bytes == nullptr ? "" : std::string(reinterpret_cast<const char*>(bytes));
  }
  std::string blob(int column) {
    const void* bytes = sqlite3_column_blob(statement_, column);
    // The size is asked for after the pointer, since sqlite3_column_blob may convert the value and
    // so change its length. A blob of length zero gives a null pointer, hence the test below.
    const int size = sqlite3_column_bytes(statement_, column);
    return bytes == nullptr ? "" : std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
  }

 private:
  Statement& check(int code) {
    if (code != SQLITE_OK) fail(db_, code, "cannot bind a value");
    return *this;
  }
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start. What is read inside the transaction therefore
  // still holds when it writes, and waiting for another writer happens here rather than halfway
  // through.
  explicit Transaction(sqlite3* db) : db_(db) { run("BEGIN IMMEDIATE"); }
  ~Transaction() {
    // The result is ignored because a destructor running during an exception must not throw
    // another.
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    run("COMMIT");
    // Set only once COMMIT has succeeded: if it throws, the destructor still rolls back.
    done_ = true;
  }

 private:
  void run(const char* sql) {
    if (const int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); code != SQLITE_OK) {
      fail(db_, code, std::string("the league's database refused ") + sql);
    }
  }
  sqlite3* db_;
  bool done_ = false;
};

// The inverse of stateName(). Other text reads as Active, though the table's CHECK admits only the
// three names.
EntryState stateOf(const std::string& name) {
  if (name == "paused") return EntryState::Paused;
  if (name == "retired") return EntryState::Retired;
  return EntryState::Active;
}

}  // namespace

// These names are stored in the entries table and must match its CHECK list. A new state needs a
// migration as well as a case here and in stateOf().
const char* stateName(EntryState state) {
  switch (state) {
    case EntryState::Active:
      return "active";
    case EntryState::Paused:
      return "paused";
    case EntryState::Retired:
      return "retired";
  }
  return "active";
}

namespace {

// The path as a URI's ("file:"), with the characters a URI gives a meaning escaped.
std::string fileUri(const std::string& path, const char* query) {
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      constexpr char kHex[] = "0123456789ABCDEF";
      // The byte's high and low halves each pick a hex digit: '?' is 0x3F and becomes "%3F". Left
      // bare, it would end the path and start the query.
      uri.append(1, '%').append(1, kHex[static_cast<unsigned char>(c) >> 4]).append(1, kHex[c & 0xf]);
    } else {
      uri += c;
    }
  }
  return uri + query;
}

// `name` is the URI to open, `path` the plain path for the error message.
sqlite3* openFile(const std::string& path, const std::string& name, int flags) {
  sqlite3* db = nullptr;
  if (const int code = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_URI, nullptr); code != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails. Its message is copied first,
    // because closing the connection frees it.
    const std::string why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    sqlite3_close(db);
    throw std::runtime_error("cannot open the league " + path + ": " + why);
  }
  return db;
}

// A league in WAL is read beside the -shm file its readers share; where none can be made (a
// read-only mount) and the log is empty, the file alone holds every game, and is read as a
// file nobody changes.
bool readableAlone(const std::string& path) {
  // A log whose size cannot be read, as when there is none, counts as empty.
  std::error_code error;
  const auto log = std::filesystem::file_size(path + "-wal", error);
  return error || log == 0;
}

}  // namespace

LadderStore::LadderStore(const std::string& path, Access access) : path_(path) {
  if (access == Access::ReadOnly) {
    openReadOnly();
    return;
  }
  db_ = openFile(path, fileUri(path, ""), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  try {
    // Another process (a page, a command of the command line) may read while the league
    // writes; a write waits for another's rather than failing at once.
    sqlite3_busy_timeout(db_, 10000);
    execute("PRAGMA journal_mode = WAL");
    // In WAL mode FULL syncs the log at each commit, so a committed game also survives a power
    // cut. Unlike the journal mode, this setting belongs to the connection and is made again at
    // each opening.
    execute("PRAGMA synchronous = FULL");
    // Also a setting of the connection, and one SQLite ignores inside a transaction, so it has to
    // come before migrate(). The REFERENCES clauses are enforced through it.
    execute("PRAGMA foreign_keys = ON");
    // The log is folded into the file every 1,000 pages (SQLite's own checkpoints), and cut
    // back to this once folded: a long read that held a checkpoint off grows it for a while.
    execute("PRAGMA journal_size_limit = " + std::to_string(kMostLogBytes));
    migrate();
  } catch (...) {
    // A constructor that throws does not get its destructor run, so the connection is closed here.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

void LadderStore::openReadOnly() {
  if (std::error_code error; !std::filesystem::exists(path_, error)) {
    throw std::runtime_error("there is no league at " + path_);
  }
  db_ = openFile(path_, fileUri(path_, "?mode=ro"), SQLITE_OPEN_READONLY);
  sqlite3_busy_timeout(db_, 10000);
  try {
    // Opening a database does not yet read it. These first queries are where a missing or unusable
    // -shm file shows up.
    checkSchema();
  } catch (const std::runtime_error&) {
    // The connection still holds the code of the failed call, which tells "cannot open" from a
    // file that is no league's or too new. Only the first, with nothing waiting in the log, is
    // tried again.
    if (sqlite3_errcode(db_) != SQLITE_CANTOPEN || !readableAlone(path_)) throw;
    sqlite3_close(db_);
    // With immutable=1 SQLite takes no locks and ignores the log. That is why readableAlone() must
    // hold first: games still in the log would be missing from what is read.
    db_ = openFile(path_, fileUri(path_, "?mode=ro&immutable=1"), SQLITE_OPEN_READONLY);
    checkSchema();
  }
  // A reader cannot migrate, and the queries here name columns that older schemas lack, so an
  // older league is refused at opening.
  if (schemaVersion() < newestSchema()) {
    const std::string version = std::to_string(schemaVersion());
    sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error(path_ + " is a league of an older arena (schema " + version +
                             "), read only where it can be brought up to date: any command that writes to it "
                             "(add, pause, resume, retire, run) does that");
  }
}

LadderStore::~LadderStore() { sqlite3_close(db_); }

void LadderStore::execute(const std::string& sql) {
  // sqlite3_exec runs all the statements in the string, as the migrations need. SQLite allocates
  // its error text, which is copied and then freed before throwing.
  char* error = nullptr;
  if (const int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error); code != SQLITE_OK) {
    const std::string why = error != nullptr ? error : sqlite3_errstr(code);
    sqlite3_free(error);
    if ((code & 0xff) == SQLITE_FULL) throw StoreFull("the league " + path_ + ": " + why);
    throw std::runtime_error("the league " + path_ + ": " + why);
  }
}

// The count of migration steps is the version they lead to, so appending a step to kMigrations
// raises it with nothing else to change.
int LadderStore::newestSchema() { return static_cast<int>(std::size(kMigrations)); }

// SQLite starts user_version at 0, so a new file reports 0 and migrate() runs the steps from the
// first.
int LadderStore::schemaVersion() {
  Statement version(db_, "PRAGMA user_version");
  return version.step() ? static_cast<int>(version.integer(0)) : 0;
}

void LadderStore::checkSchema() {
  Statement application(db_, "PRAGMA application_id");
  const std::int64_t id = application.step() ? application.integer(0) : 0;
  const int version = schemaVersion();
  Statement tables(db_, "SELECT count(*) FROM sqlite_schema");
  const std::int64_t existing = tables.step() ? tables.integer(0) : 0;
  // A new file has id 0 and no tables, and passes. Id 0 with tables, or an id other than the
  // league's, means another program's database.
  if ((id != 0 && id != kApplicationId) || (id == 0 && existing > 0)) {
    throw std::runtime_error(path_ + " is a database, but not a league's");
  }
  if (version > newestSchema()) {
    throw std::runtime_error(path_ + " is a league of a newer arena (schema " + std::to_string(version) +
                             ", this one knows up to " + std::to_string(newestSchema()) + ")");
  }
}

void LadderStore::migrate() {
  // The check and the version are read under the write lock. When two processes open a new league
  // at once, the second waits, then finds the newest version and has no step to run.
  Transaction transaction(db_);
  checkSchema();
  const int version = schemaVersion();
  // A file at version 1 starts with kMigrations[1] and is marked 2, then goes on to 3. SQLite
  // rolls back table changes and user_version alike, so a failed step leaves the file at the
  // version it had.
  for (int step = version; step < newestSchema(); ++step) {
    execute(kMigrations[step]);
    execute("PRAGMA user_version = " + std::to_string(step + 1));
  }
  execute("PRAGMA application_id = " + std::to_string(kApplicationId));
  transaction.commit();
}

Rating newVersionRating(const Rating& parent) {
  const double newcomer = Rating{}.deviation;
  // A parent deviation of 200 gives sqrt(200² + 150²) = 250. One of 350 would give about 381 and
  // is held to a newcomer's 350. The volatility starts again at the default rather than the
  // parent's.
  const double widened = std::sqrt(parent.deviation * parent.deviation + kNewVersionSpread * kNewVersionSpread);
  return {parent.rating, std::min(widened, newcomer), Rating{}.volatility};
}

int LadderStore::addEntry(const std::string& label, bool program, const std::string& command, std::optional<int> parent,
                          const std::optional<Rating>& start) {
  // This look-up gives the clear message. The column's UNIQUE backs it up: a label another process
  // adds in between makes the insert fail with a runtime_error instead.
  if (entry(label))
    throw std::invalid_argument("the league already has an entry labelled " + label +
                                ": give this one a label of its own (label=command)");
  Transaction transaction(db_);
  const Rating rating = start.value_or(Rating{});
  Statement insert(db_,
                   "INSERT INTO entries(label, program, command, parent, rating, deviation, volatility) VALUES (?, ?, "
                   "?, ?, ?, ?, ?)");
  insert.bind(1, label).bind(2, std::int64_t{program ? 1 : 0}).bind(3, command);
  insert.bind(5, rating.rating).bind(6, rating.deviation).bind(7, rating.volatility);
  if (parent) {
    insert.bind(4, std::int64_t{*parent});
  } else {
    insert.bindNull(4);
  }
  insert.step();
  // The id column is an INTEGER PRIMARY KEY, which SQLite makes the rowid itself, so the last
  // rowid is the entry's id.
  const auto id = static_cast<int>(sqlite3_last_insert_rowid(db_));
  transaction.commit();
  return id;
}

// Setting Active moves streak_from past the newest game: with game 41 the last recorded, counting
// starts at 42. The other states leave it alone.
void LadderStore::setState(const std::string& label, EntryState state, const std::string& why) {
  Transaction transaction(db_);
  // Resumed, an entry's forfeits in a row count afresh from the next game.
  Statement update(db_,
                   "UPDATE entries SET state = ?1, paused_why = ?2, streak_from = CASE WHEN ?1 = 'active' THEN "
                   "(SELECT coalesce(max(id), 0) + 1 FROM games) ELSE streak_from END WHERE label = ?3");
  update.bind(1, std::string(stateName(state))).bind(3, label);
  // The reason is replaced at each call, so resuming without one also clears the old one.
  if (why.empty()) {
    update.bindNull(2);
  } else {
    update.bind(2, why);
  }
  update.step();
  // An update that matches no row is no error to SQLite, so the count of changed rows is what
  // shows an unknown label.
  if (sqlite3_changes(db_) == 0) throw std::invalid_argument("the league has no entry labelled " + label);
  transaction.commit();
}

// Counts forfeits after the entry's last game played out and not before streak_from. With game 3
// played out and 5, 7 and 9 forfeited the result is 3; had the entry been resumed with streak_from
// 6, it would be 2.
int LadderStore::forfeitsInARow(int entry) {
  Statement count(db_,
                  "SELECT count(*) FROM placings p WHERE p.entry = ?1 AND p.forfeit IS NOT NULL AND p.game >= "
                  "(SELECT streak_from FROM entries WHERE id = ?1) AND p.game > (SELECT coalesce(max(q.game), 0) "
                  "FROM placings q WHERE q.entry = ?1 AND q.forfeit IS NULL)");
  count.bind(1, std::int64_t{entry});
  return count.step() ? static_cast<int>(count.integer(0)) : 0;
}

std::vector<Entry> LadderStore::entries() {
  // Done before the rows are read, so that an entry with recorded games has its tally. One without
  // keeps the defaults, which also avoids dividing by zero below.
  tallyNewGames();
  Statement select(db_,
                   "SELECT id, label, program, command, parent, state, rating, deviation, volatility, paused_why "
                   "FROM entries ORDER BY id");
  std::vector<Entry> all;
  while (select.step()) {
    Entry e;
    e.id = static_cast<int>(select.integer(0));
    e.label = select.text(1);
    e.program = select.integer(2) != 0;
    e.command = select.text(3);
    if (!select.isNull(4)) e.parent = static_cast<int>(select.integer(4));
    e.state = stateOf(select.text(5));
    e.rating = {select.real(6), select.real(7), select.real(8)};
    if (const auto t = tally_.find(e.id); t != tally_.end()) {
      e.games = t->second.games;
      e.wins = t->second.wins;
      // As SQLite's avg() of the places: their sum, exact in a double, over their count.
      e.meanPlace = static_cast<double>(t->second.places) / t->second.games;
    }
    e.pausedWhy = select.text(9);
    all.push_back(std::move(e));
  }
  return all;
}

void LadderStore::tallyNewGames() {
  // Placings are only ever added, a game's all at once and under a larger id than any
  // before: those after the last one tallied are all that is new.
  Statement select(db_, "SELECT game, entry, place FROM placings WHERE game > ?");
  // talliedTo_ is the largest game id counted so far. Do not call this inside a transaction that
  // may roll back: the tally would keep games the database no longer has.
  select.bind(1, std::int64_t{talliedTo_});
  std::vector<std::array<std::int64_t, 3>> rows;
  while (select.step()) rows.push_back({select.integer(0), select.integer(1), select.integer(2)});
  // Read whole before any is counted: a read that fails midway counts none of them twice.
  for (const auto& [game, entry, place] : rows) {
    Tally& t = tally_[static_cast<int>(entry)];
    ++t.games;
    // A comparison adds 0 or 1. Entries that tie for first each get a win.
    t.wins += place == 1;
    t.places += place;
    talliedTo_ = std::max(talliedTo_, static_cast<int>(game));
  }
}

// Goes through entries(), so the result carries up-to-date counts, at the cost of reading all the
// entries for one label.
std::optional<Entry> LadderStore::entry(const std::string& label) {
  for (Entry& e : entries()) {
    if (e.label == label) return std::move(e);
  }
  return std::nullopt;
}

int LadderStore::recordGame(const GameRecord& game) {
  Transaction transaction(db_);
  Statement insert(db_,
                   "INSERT INTO games(seed, results, replay, replay_bytes) VALUES (?, ?, ?, ?) ON CONFLICT(seed) DO "
                   "NOTHING");
  // SQLite's integers are signed, so the seed is stored as its signed 64-bit equivalent and cast
  // back when read.
  insert.bind(1, static_cast<std::int64_t>(game.seed)).bind(2, game.results).bindBlob(3, game.replay);
  insert.bind(4, static_cast<std::int64_t>(game.replay.size()));
  insert.step();
  // A seed already recorded changes no row. The early return below then leaves the transaction
  // uncommitted, and placings, ratings and outputs are untouched.
  const bool fresh = sqlite3_changes(db_) > 0;
  // Looked up by seed because the last inserted rowid would be some other row's when the insert
  // was skipped.
  const int id = gameOfSeed(game.seed);
  // A game played again after a crash, or reported twice, counts once.
  if (!fresh) return id;
  for (const Placed& p : game.placed) {
    Statement placing(db_,
                      "INSERT INTO placings(game, entry, place, final_mass, forfeit, rating_before, deviation_before, "
                      "rating_after, deviation_after) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The key (game, entry) allows an entry one placing in a game. A second one, or an unknown
    // entry, throws and undoes the whole game.
    placing.bind(1, std::int64_t{id}).bind(2, std::int64_t{p.entry}).bind(3, std::int64_t{p.place});
    placing.bind(4, p.finalMass);
    if (p.forfeit.empty()) {
      placing.bindNull(5);
    } else {
      placing.bind(5, p.forfeit);
    }
    placing.bind(6, p.before.rating).bind(7, p.before.deviation).bind(8, p.after.rating).bind(9, p.after.deviation);
    placing.step();
    // The entry's rating is overwritten with the caller's figure, not adjusted, so games must be
    // recorded in the order their ratings were worked out. The volatility is stored only here, as
    // placings have no column for it.
    Statement rating(db_, "UPDATE entries SET rating = ?, deviation = ?, volatility = ? WHERE id = ?");
    rating.bind(1, p.after.rating).bind(2, p.after.deviation).bind(3, p.after.volatility);
    rating.bind(4, std::int64_t{p.entry});
    rating.step();
  }
  for (const ProgramOutput& o : game.outputs) keepOutput(id, o);
  transaction.commit();
  return id;
}

int LadderStore::gameOfSeed(std::uint64_t seed) {
  // Read to its end and finalized before the transaction commits: a statement left on its
  // row holds a read of its own, and then no checkpoint ever folds the log into the file.
  Statement find(db_, "SELECT id FROM games WHERE seed = ?");
  find.bind(1, static_cast<std::int64_t>(seed));
  // 0 stands for no such game, as SQLite numbers rows from 1.
  return find.step() ? static_cast<int>(find.integer(0)) : 0;
}

void LadderStore::keepOutput(int game, const ProgramOutput& o) {
  Statement insert(db_, "INSERT INTO outputs(game, entry, output, dropped) VALUES (?, ?, ?, ?)");
  insert.bind(1, std::int64_t{game}).bind(2, std::int64_t{o.entry});
  // An empty output is kept too: the program printed nothing.
  insert.bindBytes(3, o.text).bind(4, static_cast<std::int64_t>(o.dropped));
  insert.step();
  // With kOutputsKept at 20, an entry's 21st output pushes out its oldest. This goes by entry, so
  // an older game may still have the outputs of some of its players and not of others.
  Statement prune(db_,
                  "DELETE FROM outputs WHERE entry = ?1 AND game NOT IN (SELECT game FROM outputs WHERE entry = ?1 "
                  "ORDER BY game DESC LIMIT ?2)");
  prune.bind(1, std::int64_t{o.entry}).bind(2, static_cast<std::int64_t>(kOutputsKept));
  prune.step();
}

namespace {

// The rows of a query of (entry, output, dropped, game).
std::vector<ProgramOutput> outputsFrom(Statement& select) {
  std::vector<ProgramOutput> outputs;
  while (select.step()) {
    // The braces fill ProgramOutput in the order its members are declared, so the queries' column
    // order and the struct must change together.
    outputs.push_back({static_cast<int>(select.integer(0)), select.blob(1),
                       static_cast<std::uint64_t>(select.integer(2)), static_cast<int>(select.integer(3))});
  }
  return outputs;
}

}  // namespace

std::vector<ProgramOutput> LadderStore::outputsOf(int game) {
  Statement select(db_, "SELECT entry, output, dropped, game FROM outputs WHERE game = ? ORDER BY entry");
  select.bind(1, std::int64_t{game});
  return outputsFrom(select);
}

// Here 0 gives no outputs, unlike gamesOf(), where it means all games.
std::vector<ProgramOutput> LadderStore::outputsOfEntry(int entry, std::size_t newest) {
  Statement select(db_, "SELECT entry, output, dropped, game FROM outputs WHERE entry = ? ORDER BY game DESC LIMIT ?");
  select.bind(1, std::int64_t{entry}).bind(2, static_cast<std::int64_t>(newest));
  return outputsFrom(select);
}

int LadderStore::games() {
  Statement count(db_, "SELECT count(*) FROM games");
  return count.step() ? static_cast<int>(count.integer(0)) : 0;
}

std::vector<std::string> LadderStore::gameLines() {
  // Ordered by seed, not by id, so the same games give the same lines whatever order they finished
  // in.
  Statement select(db_, "SELECT results FROM games ORDER BY seed");
  std::vector<std::string> lines;
  while (select.step()) lines.push_back(select.text(0));
  return lines;
}

// The inner query takes the newest games by descending id and the outer one turns them round. From
// games 4, 9, 12 and 15 with `newest` 2 it picks 15 and 12 and returns 12, 15.
std::vector<EntryGame> LadderStore::gamesOf(int entry, std::size_t newest, bool onlyForfeits) {
  Statement select(
      db_,
      "SELECT * FROM (SELECT g.id, g.seed, p.place, (SELECT count(*) FROM placings q WHERE q.game = g.id), "
      "p.final_mass, p.forfeit, p.rating_before, p.deviation_before, p.rating_after, p.deviation_after "
      "FROM placings p JOIN games g ON g.id = p.game WHERE p.entry = ? AND (? = 0 OR p.forfeit IS NOT "
      "NULL) ORDER BY g.id DESC LIMIT ?) ORDER BY 1");
  // The flag is compared in SQL: at 0 its condition holds for each placing, at 1 only a placing
  // with a forfeit passes.
  select.bind(1, std::int64_t{entry}).bind(2, std::int64_t{onlyForfeits ? 1 : 0});
  // SQLite reads a negative LIMIT as no limit.
  select.bind(3, newest == 0 ? std::int64_t{-1} : static_cast<std::int64_t>(newest));
  std::vector<EntryGame> games;
  while (select.step()) {
    EntryGame g;
    g.game = static_cast<int>(select.integer(0));
    g.seed = static_cast<std::uint64_t>(select.integer(1));
    g.place = static_cast<int>(select.integer(2));
    g.seats = static_cast<int>(select.integer(3));
    g.finalMass = select.real(4);
    g.forfeit = select.text(5);
    // The zero volatility is a filler, so these ratings are for display or comparison and not a
    // starting point for rating another game.
    g.before = {select.real(6), select.real(7), 0};
    g.after = {select.real(8), select.real(9), 0};
    games.push_back(std::move(g));
  }
  return games;
}

std::optional<StoredGame> LadderStore::game(int id) {
  Statement select(db_, "SELECT seed, results, replay FROM games WHERE id = ?");
  select.bind(1, std::int64_t{id});
  if (!select.step()) return std::nullopt;
  StoredGame g;
  g.id = id;
  g.seed = static_cast<std::uint64_t>(select.integer(0));
  g.results = select.text(1);
  // A pruned replay and one that was not there to begin with both come back empty.
  g.replay = select.blob(2);
  Statement placings(db_,
                     "SELECT entry, place, final_mass, forfeit, rating_before, deviation_before, rating_after, "
                     "deviation_after FROM placings WHERE game = ? ORDER BY place, entry");
  placings.bind(1, std::int64_t{id});
  while (placings.step()) {
    Placed p;
    p.entry = static_cast<int>(placings.integer(0));
    p.place = static_cast<int>(placings.integer(1));
    p.finalMass = placings.real(2);
    p.forfeit = placings.text(3);
    p.before = {placings.real(4), placings.real(5), 0};
    p.after = {placings.real(6), placings.real(7), 0};
    g.placed.push_back(std::move(p));
  }
  return g;
}

std::vector<FinishingOrder> LadderStore::finishingOrders(int afterGame) {
  Statement select(db_, "SELECT game, entry, place FROM placings WHERE game > ? ORDER BY game, place, entry");
  select.bind(1, std::int64_t{afterGame});
  std::vector<FinishingOrder> orders;
  // Relies on the rows being sorted by game: a change of id starts a new order. Rows (7, entry 3,
  // place 1), (7, entry 5, place 1), (8, entry 3, place 2) give game 7 with entries 3, 5 and
  // places 1, 1, then game 8.
  std::int64_t current = -1;
  while (select.step()) {
    if (select.integer(0) != current) {
      current = select.integer(0);
      orders.emplace_back();
      orders.back().game = static_cast<int>(current);
    }
    // The two vectors grow together, so index i in both means the same player.
    orders.back().entries.push_back(static_cast<int>(select.integer(1)));
    orders.back().places.push_back(static_cast<int>(select.integer(2)));
  }
  return orders;
}

// An empty league starts at 1; with 41 the largest seed, the next is 42. Nothing is reserved:
// until a game is recorded, calling again gives the same seed.
std::uint64_t LadderStore::nextSeed() {
  Statement last(db_, "SELECT coalesce(max(seed), 0) FROM games");
  return last.step() ? static_cast<std::uint64_t>(last.integer(0)) + 1 : 1;
}

std::string LadderStore::integrityCheck() {
  Statement check(db_, "PRAGMA integrity_check");
  // SQLite returns a row for each problem it reports, joined here with "; ".
  std::string said;
  while (check.step()) said += (said.empty() ? "" : "; ") + check.text(0);
  return said;
}

}  // namespace arena::ladder

namespace arena::ladder {
namespace {

// Each entry's oldest game among its `newest`: its games from there on keep their replays
// (0: all of them, an entry with fewer).
std::map<int, std::int64_t> newestGamesFrom(sqlite3* db, int newest) {
  std::map<int, std::int64_t> from;
  // An empty map makes amongNewest() false for each game, so this rule then protects nothing.
  if (newest <= 0) return from;
  std::vector<int> ids;
  Statement entries(db, "SELECT id FROM entries");
  while (entries.step()) ids.push_back(static_cast<int>(entries.integer(0)));
  for (const int id : ids) {
    Statement nth(db, "SELECT game FROM placings WHERE entry = ? ORDER BY game DESC LIMIT 1 OFFSET ?");
    // With `newest` 3 the offset is 2: of games 9, 8, 5 and 2 it lands on 5, so 5 and later are
    // protected. An entry with fewer than three games gets 0, which every id passes.
    nth.bind(1, std::int64_t{id}).bind(2, std::int64_t{newest - 1});
    from[id] = nth.step() ? nth.integer(0) : 0;
  }
  return from;
}

// One player is enough: a game old for the others stays while it is among the newest of a single
// entry seated in it.
bool amongNewest(sqlite3* db, std::int64_t game, const std::map<int, std::int64_t>& newestFrom) {
  Statement seated(db, "SELECT entry FROM placings WHERE game = ?");
  seated.bind(1, game);
  while (seated.step()) {
    const auto from = newestFrom.find(static_cast<int>(seated.integer(0)));
    if (from != newestFrom.end() && game >= from->second) return true;
  }
  return false;
}

}  // namespace

Pruned LadderStore::pruneReplays(const ReplayKeeping& keeping, std::chrono::system_clock::time_point now,
                                 std::size_t most) {
  const auto newestFrom = newestGamesFrom(db_, keeping.games);
  // The cutoff comes from `now`, not from SQLite's clock. It is formatted like finished_at, and in
  // that fixed layout comparing the text compares the times.
  const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  std::vector<std::pair<std::int64_t, std::uint64_t>> drop;  // game, bytes
  {
    // Oldest first: the games of the last days are the newest, and ids grow with time.
    Statement kept(db_,
                   "SELECT id, replay_bytes, finished_at < strftime('%Y-%m-%dT%H:%M:%SZ', ?, 'unixepoch', ?) "
                   "FROM games WHERE replay IS NOT NULL ORDER BY id");
    kept.bind(1, seconds).bind(2, "-" + std::to_string(keeping.days) + " days");
    // Stops at the first game still within the days kept, as those after it are taken to be newer.
    // Games protected by amongNewest() are passed over and do not count towards `most`.
    while (drop.size() < most && kept.step() && kept.integer(2) != 0) {
      if (!amongNewest(db_, kept.integer(0), newestFrom)) {
        drop.emplace_back(kept.integer(0), static_cast<std::uint64_t>(kept.integer(1)));
      }
    }
  }
  const KeptReplays before = keptReplays();
  // What would remain once the chosen replays are gone. Nothing has been written yet.
  std::uint64_t left = before.bytes;
  for (const auto& [game, bytes] : drop) left -= bytes;
  if (left > keeping.budget) {
    // Over the budget, the oldest replays go whatever keeps them.
    Statement oldest(db_, "SELECT id, replay_bytes FROM games WHERE replay IS NOT NULL ORDER BY id");
    // With a budget of 100 and protected replays of 60, 50 and 40, oldest first, dropping the 60
    // leaves 90 and the loop ends. `most` covers both passes, so a league far over its budget may
    // need several calls.
    while (left > keeping.budget && drop.size() < most && oldest.step()) {
      const std::int64_t game = oldest.integer(0);
      // The first pass may have chosen this one already. Taking it again would subtract its bytes
      // twice.
      if (std::any_of(drop.begin(), drop.end(), [game](const auto& d) { return d.first == game; })) continue;
      drop.emplace_back(game, static_cast<std::uint64_t>(oldest.integer(1)));
      left -= drop.back().second;
    }
  }
  Pruned pruned;
  // With nothing to drop, the write lock is not taken. Both reading statements are finalized by
  // now, so none is open when the transaction starts.
  if (drop.empty()) return pruned;
  Transaction transaction(db_);
  for (const auto& [game, bytes] : drop) {
    // The row stays, so its seed still blocks a second recording and still counts for nextSeed().
    // Both columns change together because the budget is weighed from replay_bytes alone.
    Statement let(db_, "UPDATE games SET replay = NULL, replay_bytes = 0 WHERE id = ?");
    let.bind(1, game);
    let.step();
    ++pruned.replays;
    pruned.bytes += bytes;
  }
  transaction.commit();
  return pruned;
}

KeptReplays LadderStore::keptReplays() {
  Statement sum(db_, "SELECT count(*), coalesce(sum(replay_bytes), 0) FROM games WHERE replay IS NOT NULL");
  // An aggregate without GROUP BY returns one row even when no game matches, so the result needs
  // no test. The coalesce turns the NULL sum of no rows into 0.
  sum.step();
  return {static_cast<int>(sum.integer(0)), static_cast<std::uint64_t>(sum.integer(1))};
}

}  // namespace arena::ladder
