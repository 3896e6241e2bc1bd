#ifndef HERALDIX_PAGE_NOTIFICATION_PAGE_H_
#define HERALDIX_PAGE_NOTIFICATION_PAGE_H_

// The notification page for the authenticated user, in three steps: the
// request is judged before the store's lock is taken (Judge), what the page
// needs of the store is read and written under it (Build), and the page is
// finished once the lock is given back (Finish): matching the critical
// expression never makes an add wait.
//
// Besides the plain view, which marks what it shows as announced, a request
// may ask for a view that marks nothing ("mark=no"; each new message's speech
// lines then follow a line naming its key), may acknowledge keys ("ack=K1
// K2", POST only), which are added to the user's seen list before anything
// else, may acknowledge critical messages for the whole team ("teamack=K1
// K2", POST only; with the setting "criticalack" user, like "ack"), and may
// claim keys for a browser ("claimer=ID&claim=K1 K2", POST only), and may
// mark every unheard message up to a key read, critical ones excepted
// ("ackupto=KEY", POST only; see mark_all.h: it takes the lock twice). A
// request that acknowledges or claims is answered with the view that marks
// nothing. A request for older notifications ("older=KEY", "find=TEXT", see
// history_view.h) changes nothing and is answered with those rows only.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cgi/cgi_form.h"
#include "page/critical_pattern.h"
#include "page/history_view.h"
#include "page/indexed_view.h"
#include "page/mark_all.h"
#include "page/notification_table.h"
#include "page/page_request.h"
#include "page/seen_list.h"
#include "page/web_user.h"
#include "store/change_signal.h"
#include "store/claim_store.h"
#include "store/store_records.h"
#include "store/team_ack_store.h"

namespace heraldix {

/// What the page needs of the installation settings.
struct PageSettings {
  std::string templateDir;  // folder of Speak.templ and NoSpeak.templ
  int32_t browserWait1;     // refresh interval, seconds, when nothing is new
  int32_t browserWait2;     // refresh interval, seconds, after speaking
  std::string stateDir;     // folder of the store and the claims database
  CriticalPattern critical;  // what marks a message critical (the setting "critical")
  int32_t criticalRepeat;   // seconds between repeats of a critical message
  CriticalAckScope criticalAck = CriticalAckScope::kTeam;  // the setting "criticalack"
};

class NotificationPage {
 public:
  NotificationPage(PageRequest request, PageSettings settings);

  /// Judges the request without the store. Returns true when the page must be
  /// built from the store; false when the answer is already final (input too
  /// large, anonymous, a method other than GET and POST, a malformed ack).
  bool Judge();

  /// Reads and writes what the answer needs of `store`, which is null when
  /// it could not be opened: stores acknowledgements and claims and, for
  /// the view that marks, builds the page and writes the user's seen list
  /// once the page text was produced. The view that marks nothing only
  /// collects its rows here.
  /// REQUIRES: Judge returned true; the caller holds the store's lock.
  void Build(StoreRecords* store);

  /// Whether the request marks messages read up to a key and Build has read
  /// them: they are matched by MatchBetweenHolds, then Build is called again
  /// under the lock, taken anew, to mark them.
  bool WantsSecondHold() const;
  /// Finds the critical ones among the messages to mark.
  /// REQUIRES: WantsSecondHold; the caller has given the store's lock back.
  void MatchBetweenHolds();

  /// Finishes a view whose rows Build collected: finds the critical
  /// messages and writes the page. Does nothing for any other answer.
  /// REQUIRES: Build was called; the caller has given the store's lock back.
  void Finish();

  /// Whether Finish found critical verdicts the user's view index lacks.
  bool HasIndexNotes() const;
  /// Stores them in the index (see IndexedView::StoreNotes).
  /// REQUIRES: Finish was called; the caller holds the store's lock again.
  void StoreIndexNotes(StoreRecords& store);

  /// True when the request was anonymous: refused, the run ends with exit code 1.
  bool refusedAnonymous() const { return refusedAnonymous_; }
  /// The CGI response for standard output (empty after an anonymous refusal).
  const std::string& response() const { return response_; }
  /// The authenticated user (empty parts before Judge).
  const WebUser& user() const { return user_; }
  /// The key of the user's seen list, which also names their change slot.
  std::string listKey() const { return SeenListKey(user_); }
  /// With a view that marks and changes nothing and was sent "wait=STAMP":
  /// the stamp of the view the browser has; it wants the next view only once
  /// the store changed since (change_wait.h).
  const std::optional<ChangeStamp>& waitStamp() const { return waitStamp_; }

 private:
  /// Answers with a CGI error status and one line of text.
  void Refuse(const std::string& status, const std::string& text,
              const std::string& extraHeaders = "");
  /// The value of form field `name`, or the empty text.
  std::string Field(const std::string& name) const;
  /// Builds the page from an open store; false when the store failed.
  bool BuildFromStore(StoreRecords& store);
  /// Judges the fields "older", "find" and "ackupto"; false after refusing
  /// the request.
  bool JudgeRangeFields(const std::string& method);
  /// Judges a request for older notifications; false after refusing it.
  bool JudgeHistory();
  /// Builds the view of older notifications; false when the store failed.
  bool BuildHistory(StoreRecords& store);
  /// The first hold of marking read up to a key: reads the unheard messages
  /// up to it, from the view index when it fits, after telling of what the
  /// request acknowledged.
  void GatherForMarkAll(StoreRecords& store, const std::string& listKey, const SeenKeys& seenKeys);
  /// Marks what MarkAllRead kept in `*seenKeys` and the store; false when
  /// the store failed.
  bool StoreMarkAll(StoreRecords& store, const std::string& listKey, SeenKeys* seenKeys);
  /// Judges the field "wait"; false after refusing the request.
  bool JudgeWait();
  /// Tells the waiting views of what this view changed (change_signal.h)
  /// and reads the stamp the answer names.
  void SignalChanges(const std::string& listKey, bool seenListChanged);
  /// Judges the fields that change the store (ack, claim) and the claimer;
  /// false after refusing the request.
  bool JudgeChanges(const std::string& method);
  /// Stores the acknowledged keys in the user's list, in one write, and the
  /// team's acknowledgements. False when the store failed; `*refused` when
  /// the answer is already final.
  bool StoreAcknowledgement(StoreRecords& store, const std::string& listKey, SeenKeys* seenKeys,
                            bool* refused);
  /// Opens the claims database and records the `claimed` keys; a failure is
  /// reported and leaves the view without claims.
  void OpenClaims(StoreRecords& store, const std::string& listKey, const std::vector<std::string>& claimed);
  /// Collects the rows of the view that marks nothing, the claims of its new
  /// rows and the team's acknowledgements, for Finish.
  bool CollectForFinish(StoreRecords& store, const std::string& listKey, SeenKeys seenKeys);
  /// Notes which of the collected new rows another browser has claimed.
  void FindClaimed(const std::string& listKey);
  /// Reads the team's acknowledgements; a failure is reported and leaves none.
  void ReadTeamAcks(StoreRecords& store);
  /// Fills the template with `table`'s rows and script. False, after
  /// refusing the request, when the template cannot be read.
  bool ComposePage(const NotificationTable& table, const std::string& criticalLines,
                   std::string* page);
  /// The lines a new message's key line is followed by: critical,
  /// acknowledged by the team, claimed.
  std::string KeyNotes(const std::string& key);

  PageRequest request_;
  PageSettings settings_;
  std::unique_ptr<CgiForm> form_;
  WebUser user_;
  bool marking_ = true;
  std::vector<std::string> acknowledged_;
  std::vector<std::string> teamAcknowledged_;
  std::vector<std::string> claimed_;
  std::string claimer_;
  unsigned long now_ = 0;
  std::unique_ptr<ClaimStore> claims_;
  std::unique_ptr<IndexedView> index_;  // the view that marks nothing only
  std::optional<HistoryQuery> history_;
  std::unique_ptr<MarkAllRead> markAll_;
  bool markAllMatched_ = false;
  std::size_t markedCount_ = 0;
  bool acknowledgementStored_ = false;
  // Read under the lock by Build, used by Finish.
  bool collected_ = false;
  CollectedRows rows_;
  SeenKeys seenKeys_;
  std::set<std::string> claimedByOthers_;
  std::map<std::string, TeamAck> teamAcks_;
  std::set<std::string> criticalKeys_;
  std::optional<ChangeStamp> waitStamp_;
  // The stamp read under the lock, after this view's own changes.
  ChangeStamp stamp_;
  bool teamAcksStored_ = false;
  bool refusedAnonymous_ = false;
  std::string response_;
};

/// Writes `response` to `out` up to its first NUL byte and flushes it.
void WritePageResponse(const std::string& response, std::FILE* out);

}  // namespace heraldix

#endif  // HERALDIX_PAGE_NOTIFICATION_PAGE_H_
