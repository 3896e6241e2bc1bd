#include "page/indexed_view.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "page/critical_rows.h"
#include "page/scratch_store_test_util.h"
#include "store/message_key.h"
#include "store/message_store.h"

namespace heraldix {

namespace {

constexpr unsigned long kStart = 1765900000;
const char kAnna[] = "CORP\\anna";
const char kBen[] = "CORP\\ben";

// What a view of the user shows, as the page makes it of collected rows.
struct Shown {
  std::vector<std::string> rows;  // "key heard text", newest first
  int unheard = 0;
  std::vector<std::string> olderCritical;
  int criticalCount = 0;
  bool operator==(const Shown& other) const {
    return rows == other.rows && unheard == other.unheard &&
           olderCritical == other.olderCritical && criticalCount == other.criticalCount;
  }
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
  out << shown.unheard << " unheard, " << shown.criticalCount << " older critical, rows:";
  for (const std::string& row : shown.rows) out << "\n  " << row;
  return out;
}

Shown ShownOf(const CollectedRows& collected, const CriticalPattern& critical) {
  Shown shown;
  for (const ViewRow& row : collected.rows)
    shown.rows.push_back(row.key + (row.heard ? " heard " : " new ") + row.text);
  shown.unheard = collected.unheardCount;
  const OlderCritical older = ChooseOlderCritical(collected.olderUnheard, critical, {});
  for (const ViewRow& row : older.rows) shown.olderCritical.push_back(row.key);
  shown.criticalCount = older.count;
  return shown;
}

// A real store in a folder of its own, and the views of its users.
class IndexedViewTest : public ScratchStoreTest {
 protected:
  void TearDown() override {
    ScratchStoreTest::TearDown();
    db_env_set_func_open(nullptr);
  }

 public:
  // The view as the whole walk makes it.
  Shown FullView(const std::string& user, const CriticalPattern& critical) {
    CollectedRows collected;
    std::string error;
    EXPECT_TRUE(CollectMessages(*records_, Seen(user), critical.active() ? &critical : nullptr,
                                &collected, &error));
    return ShownOf(collected, critical);
  }

  // The view as the page makes it: the index read, `acknowledged` stored
  // first, then collected, and the critical verdicts stored after.
  Shown IndexedViewOf(const std::string& user, const CriticalPattern& critical,
                      const std::vector<std::string>& acknowledged = {}) {
    IndexedView view(user, critical.expression());
    SeenKeys seen;
    SeenListStamp stamp;
    std::string error;
    EXPECT_TRUE(ReadSeenList(*records_, user, &seen, &error, &stamp));
    view.Load(*records_, stamp);
    std::vector<std::string> added;
    for (const std::string& key : acknowledged) {
      if (seen.Contains(key)) continue;
      seen.Insert(key);
      added.push_back(key);
    }
    if (!added.empty()) {
      EXPECT_TRUE(WriteSeenList(*records_, user, seen, &error, &stamp));
      view.Acknowledge(added, stamp);
    }
    CollectedRows collected;
    EXPECT_TRUE(view.Collect(*records_, seen, critical.active() ? &critical : nullptr, &collected, &error));
    lastUse_ = view.use();
    if (critical.active()) {
      for (const std::vector<ViewRow>* rows : {&collected.rows, &collected.olderUnheard}) {
        for (const ViewRow& row : *rows) {
          if (!row.heard && view.CriticalUnknown(row.key)) view.NoteCritical(row.key, critical.Marks(row.text));
        }
      }
      view.StoreNotes(*records_);
    }
    return ShownOf(collected, critical);
  }

  std::optional<std::string> StoredIndex(const std::string& user) {
    ViewIndexStore index(store_.storeDb(), dir_, false);
    return index.isOpen() ? index.Read(user) : std::nullopt;
  }
  void StoreIndex(const std::string& user, const std::string& value) {
    ViewIndexStore(store_.storeDb(), dir_, true).Write(user, value);
  }

  // Every verdict the user's stored record holds is the pattern's.
  void ExpectVerdictsHold(const std::string& user, const CriticalPattern& critical) {
    std::optional<std::string> value = StoredIndex(user);
    if (!value) return;
    std::optional<ViewIndexRecord> record = ParseViewIndexRecord(*value);
    ASSERT_TRUE(record) << "the view stored a record it cannot read";
    for (const IndexedKey& entry : record->unheard) {
      if (entry.flag == CriticalFlag::kUnknown) continue;
      std::optional<std::string> text = records_->MessageText(entry.key + std::string(1, '\0'));
      ASSERT_TRUE(text) << entry.key;
      EXPECT_EQ(entry.flag == CriticalFlag::kMarked, critical.Marks(*text)) << entry.key;
    }
  }

  IndexUse lastUse_ = IndexUse::kNone;
};

CriticalPattern Pattern(const std::string& expression) {
  CriticalPattern pattern;
  std::string error;
  EXPECT_TRUE(pattern.Compile(expression, &error)) << error;
  return pattern;
}

// Over random stores and everything that happens to them, a view from the
// index shows exactly what the whole walk shows, and uses the index whenever
// nothing but adds and its own acknowledgements came since the last view.
TEST_F(IndexedViewTest, ShowsWhatTheWholeWalkShowsWhateverHappens) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TearDown();
    SetUp();
    std::mt19937 random(seed);
    auto chance = [&random](int percent) { return static_cast<int>(random() % 100) < percent; };
    std::vector<std::string> keys;
    unsigned long clock = kStart * 1000;
    auto add = [&](unsigned long at) {
      const std::string key = FormatMessageKey(at / 1000, static_cast<int>(at % 1000));
      // An add never replaces a message: a key taken is left alone.
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
      AddMessage(key, std::string(chance(10) ? "FIRE in hall " : "disk ") + std::to_string(at % 97));
      keys.push_back(key);
    };
    for (int i = 0; i < 150 + static_cast<int>(random() % 200); ++i) add(clock += 1 + random() % 5000);
    CriticalPattern critical = Pattern(seed % 3 == 0 ? "" : "fire");
    // Per user: whether something came since the last view that the index must not take in.
    std::map<std::string, bool> stale;
    auto staleForAll = [&stale] { stale[kAnna] = stale[kBen] = true; };
    for (int step = 0; step < 40; ++step) {
      const std::string user = chance(70) ? kAnna : kBen;
      std::vector<std::string> acknowledged;
      switch (random() % 9) {
        case 0:
        case 1: {  // events come, now and then a burst
          for (int n = 1 + random() % (chance(20) ? 150 : 10); n > 0; --n) add(clock += 1 + random() % 3000);
          break;
        }
        case 2:
        case 3: {  // the user acknowledges some of what was shown, older ones too
          for (int n = 1 + random() % 12; n > 0; --n) acknowledged.push_back(keys[random() % keys.size()]);
          break;
        }
        case 4: {  // the plain view marks the newest messages heard
          SeenKeys seen = Seen(user);
          for (std::size_t i = keys.size() > 50 ? keys.size() - 50 : 0; i < keys.size(); ++i) seen.Insert(keys[i]);
          std::string error;
          ASSERT_TRUE(WriteSeenList(*records_, user, seen, &error));
          stale[user] = true;
          break;
        }
        case 5: {  // the oldest messages are deleted
          std::sort(keys.begin(), keys.end());
          const std::size_t count = std::min<std::size_t>(keys.size() - 1, 1 + random() % 30);
          for (std::size_t i = 0; i < count; ++i) Delete(keys[i]);
          keys.erase(keys.begin(), keys.begin() + static_cast<long>(count));
          if (chance(50)) {
            ASSERT_TRUE(DropViewIndexes(store_.storeDb(), dir_));
          }
          staleForAll();
          break;
        }
        case 6: {  // an event stored with a clock set back a little
          add(clock - random() % (kIndexRecheckSeconds * 1000));
          staleForAll();
          break;
        }
        case 7: {  // the critical expression changes
          critical = Pattern(chance(50) ? "(?i)hall [0-4]" : chance(50) ? "fire" : "");
          staleForAll();
          break;
        }
        case 8: {  // someone edits the seen list by hand
          SeenKeys seen;
          for (const std::string& key : Seen(user).Sorted()) {
            if (!chance(10)) seen.Insert(key);
          }
          records_->WriteSeenListText(user, JoinSeenList(seen) + " ");
          stale[user] = true;
          break;
        }
      }
      const bool hadIndex = StoredIndex(user).has_value();
      const Shown indexed = IndexedViewOf(user, critical, acknowledged);
      ASSERT_EQ(indexed, FullView(user, critical)) << "step " << step;
      if (hadIndex && !stale[user]) {
        EXPECT_EQ(lastUse_, IndexUse::kFromIndex) << "step " << step;
      }
      ExpectVerdictsHold(user, critical);
      stale[user] = false;
    }
  }
}

// Every fault a stored record may meet sends the view to the whole walk, and
// the view still shows what the walk shows.
TEST_F(IndexedViewTest, AFaultyOrStaleIndexIsNeverTrusted) {
  const CriticalPattern critical = Pattern("fire");
  const struct {
    const char* name;
    // Injects the fault; returns whether it landed.
    std::function<bool(IndexedViewTest&)> inject;
  } faults[] = {
      {"a damaged record",
       [](IndexedViewTest& t) {
         std::string value = *t.StoredIndex(kAnna);
         value[value.size() / 2] ^= 0x01;
         t.StoreIndex(kAnna, value);
         return !ParseViewIndexRecord(*t.StoredIndex(kAnna));
       }},
      {"a seen list edited by hand",
       [](IndexedViewTest& t) {
         t.records_->WriteSeenListText(kAnna, FormatMessageKey(kStart + 3, 0));
         return !(ParseViewIndexRecord(*t.StoredIndex(kAnna))->seen ==
                  StampOfSeenList(*t.records_->SeenListText(kAnna)));
       }},
      {"a shown message deleted",
       [](IndexedViewTest& t) {
         const std::string key = FormatMessageKey(kStart + 150, 0);
         t.Delete(key);
         return !t.records_->HasMessage(key);
       }},
      {"the oldest message deleted, the index kept",
       [](IndexedViewTest& t) {
         t.Delete(FormatMessageKey(kStart, 0));
         return ParseViewIndexRecord(*t.StoredIndex(kAnna))->firstKey != t.records_->FirstMessageKey();
       }},
      {"an event added below the newest covered",
       [](IndexedViewTest& t) {
         const std::string key = FormatMessageKey(kStart + 198, 500);
         t.AddMessage(key, "FIRE late");
         return key < ParseViewIndexRecord(*t.StoredIndex(kAnna))->highKey;
       }},
      {"a message whose stored key holds more than its NUL",
       [](IndexedViewTest& t) {
         t.Put(FormatMessageKey(kStart + 500, 0) + std::string(1, '\0') + "x", std::string("odd\0", 4));
         return t.records_->FirstMessageKey() == FormatMessageKey(kStart, 0);
       }},
      {"a record written for another expression",
       [](IndexedViewTest& t) {
         std::optional<ViewIndexRecord> record = ParseViewIndexRecord(*t.StoredIndex(kAnna));
         record->critical = "disk";
         t.StoreIndex(kAnna, FormatViewIndexRecord(*record));
         return ParseViewIndexRecord(*t.StoredIndex(kAnna))->critical == "disk";
       }},
      {"a record naming an unheard message the store never had",
       [](IndexedViewTest& t) {
         std::optional<ViewIndexRecord> record = ParseViewIndexRecord(*t.StoredIndex(kAnna));
         record->unheard.back().key = FormatMessageKey(kStart + 199, 999);
         t.StoreIndex(kAnna, FormatViewIndexRecord(*record));
         return !t.records_->HasMessage(FormatMessageKey(kStart + 199, 999));
       }},
  };
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    TearDown();
    SetUp();
    for (unsigned long i = 0; i < 200; ++i)
      AddMessage(FormatMessageKey(kStart + i, 0), (i % 7 == 0 ? "FIRE " : "disk ") + std::to_string(i));
    SeenKeys seen;
    for (unsigned long i = 0; i < 60; ++i) seen.Insert(FormatMessageKey(kStart + i * 2, 0));
    records_->WriteSeenListText(kAnna, JoinSeenList(seen));
    IndexedViewOf(kAnna, critical);
    IndexedViewOf(kAnna, critical);
    ASSERT_EQ(lastUse_, IndexUse::kFromIndex) << "the index is used before the fault";
    ASSERT_TRUE(fault.inject(*this)) << "the fault did not land";
    EXPECT_EQ(IndexedViewOf(kAnna, critical), FullView(kAnna, critical));
    EXPECT_EQ(lastUse_, IndexUse::kFullWalk);
    ExpectVerdictsHold(kAnna, critical);
  }
}

// Verdicts found outside the lock are stored only into the record they were
// found for: a view that changed it meanwhile wins.
TEST_F(IndexedViewTest, LateVerdictsNeverOverwriteANewerRecord) {
  const CriticalPattern critical = Pattern("fire");
  for (unsigned long i = 0; i < 5; ++i) AddMessage(FormatMessageKey(kStart + i, 0), "FIRE " + std::to_string(i));
  IndexedView late(kAnna, critical.expression());
  late.Load(*records_, StampOfSeenList(""));
  CollectedRows collected;
  std::string error;
  ASSERT_TRUE(late.Collect(*records_, SeenKeys(), &critical, &collected, &error));
  for (const ViewRow& row : collected.rows) {
    ASSERT_TRUE(late.CriticalUnknown(row.key));
    late.NoteCritical(row.key, true);
  }
  IndexedViewOf(kAnna, critical, {FormatMessageKey(kStart, 0)});
  const std::optional<std::string> newer = StoredIndex(kAnna);
  ASSERT_TRUE(newer);
  late.StoreNotes(*records_);
  EXPECT_EQ(StoredIndex(kAnna), newer);
}

// The unheard keys marking all read takes from the record are the ones the
// walk finds, with the verdicts the last view stored; a record that no longer
// fits the store is declined.
TEST_F(IndexedViewTest, UnheardUpToAKeyIsWhatTheWalkFinds) {
  const CriticalPattern critical = Pattern("fire");
  auto key = [](unsigned long second) { return FormatMessageKey(kStart + second, 0); };
  const struct {
    const char* name;
    std::function<void(IndexedViewTest&)> change;  // after the last view
    std::string upTo;
    std::optional<std::vector<std::string>> unheard;  // "key:flag"; nullopt: declined
  } cases[] = {
      {"as the view left it", [](IndexedViewTest&) {}, key(4),
       std::vector<std::string>{key(1) + ":n", key(3) + ":m", key(4) + ":n"}},
      {"a message added since", [&](IndexedViewTest& t) { t.AddMessage(key(9), "FIRE late"); },
       key(9), std::vector<std::string>{key(1) + ":n", key(3) + ":m", key(4) + ":n", key(9) + ":u"}},
      {"a message added below the newest (a clock set back)",
       [&](IndexedViewTest& t) { t.AddMessage(key(2) + "5", "late"); }, key(9), std::nullopt},
      {"the oldest message deleted", [&](IndexedViewTest& t) { t.Delete(key(1)); }, key(9),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    for (unsigned long i : {1, 2, 3, 4}) AddMessage(key(i), i == 3 ? "FIRE" : "disk");
    std::string error;
    ASSERT_TRUE(WriteSeenList(*records_, kAnna, SeenKeys{key(2)}, &error));
    IndexedViewOf(kAnna, critical);
    c.change(*this);
    IndexedView view(kAnna, critical.expression());
    SeenKeys seen;
    SeenListStamp stamp;
    ASSERT_TRUE(ReadSeenList(*records_, kAnna, &seen, &error, &stamp));
    view.Load(*records_, stamp);
    std::vector<IndexedKey> unheard;
    std::optional<std::vector<std::string>> found;
    if (view.UnheardUpTo(*records_, seen, c.upTo, &unheard)) {
      found.emplace();
      for (const IndexedKey& entry : unheard)
        found->push_back(entry.key + ":" + static_cast<char>(entry.flag));
    }
    EXPECT_EQ(found, c.unheard);
  }
}

}  // namespace

}  // namespace heraldix
