/*
 * Answers one web request for the notification page: it checks the fields, stores
 * acknowledgements, claims and mark-read requests, and renders the view through a template. Judge
 * comes first, since it parses the form and settles the kind of request; false ends it there.
 * Build then works on the store, and while WantsSecondHold is true, MatchBetweenHolds and another
 * Build must follow. Plain and history views are composed inside Build. For the others Build only
 * collects rows, and Finish matches the critical expression and composes the page without the
 * store.
 */
#include "page/notification_page.h"

#include <cstring>
#include <utility>

#include "cgi/form_input.h"
#include "cgi/form_request.h"
#include "page/acknowledgement.h"
#include "page/critical_rows.h"
#include "page/environment_dump.h"
#include "page/error_response.h"
#include "page/seen_list.h"
#include "platform/clock.h"
#include "store/message_key.h"

namespace heraldix {

namespace {

const char kStoreUnreadable[] =
    "The notification store cannot be read: no notification can be shown or marked until it "
    "is repaired.";

// The detail goes to the error log only; when Build fails, the browser gets the fixed text of
// kStoreUnreadable instead.
void ReportStoreFailure(const std::string& error) {
  std::fprintf(stderr, "Heraldix DB: %s\n", error.c_str());
  std::fflush(stderr);
}

// Reports an anonymous request. The environment goes to the server's error
// log, never to the client: it holds server internals and passed secrets.
void ReportAnonymous() {
  std::fputs(
      "The script must run without anonymous access. Change settings in Internet "
      "Information Server for it.\n",
      stderr);
  std::fflush(stderr);
  DumpEnvironment(stderr);
}

// The row above the table when more unheard messages wait than a view shows:
// each view shows the newest of them, and the next view the ones after.
std::string WaitingRow(int waiting) {
  // The caller passes unheard minus shown: 12 unheard with 10 shown gives 2 and the plural
  // sentence, 11 gives the singular one, and 10 or fewer gives no row at all.
  if (waiting <= 0) return "";
  const std::string count = std::to_string(waiting);
  return "<tr>\n<td width=\"23%\"></td>\n  <td width=\"77%\"><b>" +
         (waiting == 1 ? "1 more new notification is waiting: it is shown next."
                       : count + " more new notifications are waiting: they are shown next.") +
         "</b></td>\n</tr>\n\n";
}

// The bounds the browser keeps in step with: rows a view shows, keys one
// request may carry, how long a claim holds.
std::string LimitsLine() {
  return "\tC.Limits \"newRows=" + std::to_string(kMaxNewRows) +
         " heardRows=" + std::to_string(kMaxSeenRows) +
         " keysPerRequest=" + std::to_string(kMaxAcknowledgedKeys) +
         " claimSeconds=" + std::to_string(kClaimSeconds) + "\"\n";
}

std::string RefreshLine(int32_t seconds) {
  return "<meta http-equiv=refresh content=" + std::to_string(seconds) + ">\n";
}

// `text` fit for a script line's quotes: a double quote or a control
// character would end the line's text early, and angle brackets or an
// ampersand could end the page's script block; each becomes a blank.
std::string QuotableText(std::string text) {
  // Each offending byte is replaced one for one, so the length stays the same. The cast matters
  // where char is signed: bytes from 0x80 up would be negative there, count as below 0x20 and be
  // blanked, which would ruin names that are not plain ASCII.
  for (char& c : text) {
    if (std::strchr("\"<>&", c) != nullptr || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = ' ';
  }
  return text;
}

// Adds `keys` to `seenKeys`; returns those that were not there yet.
std::vector<std::string> AddAcknowledged(const std::vector<std::string>& keys, SeenKeys* seenKeys) {
  // Inserting while looping also removes repeats within the request: keys A, B, A with B already
  // seen return just A. An empty result tells the caller that the list need not be written.
  std::vector<std::string> added;
  for (const std::string& key : keys) {
    if (seenKeys->Contains(key)) continue;
    seenKeys->Insert(key);
    added.push_back(key);
  }
  return added;
}

}  // namespace

NotificationPage::NotificationPage(PageRequest request, PageSettings settings)
    : request_(std::move(request)), settings_(std::move(settings)) {}

// A filled response_ also keeps WantsSecondHold false, so a refusal during the first hold ends a
// mark-all request.
void NotificationPage::Refuse(const std::string& status, const std::string& text,
                              const std::string& extraHeaders) {
  response_ = ErrorResponse(status, text, extraHeaders);
}

// A field that is absent and one sent empty look the same here. Callers that must tell them apart
// use the count from InspectFormField. form_ has to exist, so Judge must have parsed the input.
std::string NotificationPage::Field(const std::string& name) const {
  const std::string* value = form_->variables.Find(name);
  return value != nullptr ? *value : std::string();
}

bool NotificationPage::Judge() {
  // Checked before the form is parsed, so oversized input is turned away without any of its fields
  // being looked at.
  if (request_.inputTooLarge) {
    Refuse("413 Payload Too Large", "The request carries more than " +
                                        std::to_string(kMaxFormInputBytes) +
                                        " bytes of form input; nothing was read or changed.");
    return false;
  }
  form_ = std::make_unique<CgiForm>(request_.formInput);
  // No response is composed for an anonymous request: response_ stays empty and refusedAnonymous_
  // is what tells this case from the refusals below.
  if (request_.authUser.empty()) {
    ReportAnonymous();
    refusedAnonymous_ = true;
    return false;
  }
  user_ = SplitWebUser(request_.authUser);
  // A server that names no method runs the program as the plain page.
  const std::string method = request_.method.empty() ? "GET" : request_.method;
  if (method != "GET" && method != "POST") {
    Refuse("405 Method Not Allowed", "Only GET and POST requests are answered; nothing was changed.",
           "Allow: GET, POST\n");
    return false;
  }
  // A body that was not read whole may hide an acknowledgement: a view of
  // what is left of it would mark what the acknowledgement did not name.
  if (request_.bodyWithoutLength) {
    Refuse("400 Bad Request",
           "The request's body came without a Content-Length (chunked?) and was not read; "
           "nothing was marked.");
    return false;
  }
  if (request_.bodyCut) {
    Refuse("400 Bad Request",
           "The request's body ended before its Content-Length (or held a line feed); "
           "nothing was marked.");
    return false;
  }
  // A NUL byte cut the input: the fields after it would be dropped unseen.
  if (request_.bodyHadNul) {
    Refuse("400 Bad Request", "The request's body holds a NUL byte; nothing was marked.");
    return false;
  }
  // Both calls must come before marking_ is computed, as they fill the acknowledged and claimed
  // keys, the history query and the mark-all request it depends on.
  if (!JudgeChanges(method) || !JudgeRangeFields(method)) return false;
  // Being shown marks messages only in the plain view. A request with "mark=no", or one that
  // acknowledges, claims, looks at history or marks up to a key, leaves whatever else it shows
  // unheard. Team acknowledgements need no test of their own, since JudgeChanges has added them to
  // acknowledged_.
  marking_ =
      Field("mark") != "no" && acknowledged_.empty() && claimed_.empty() && !history_ && !markAll_;
  return JudgeWait();
}

bool NotificationPage::JudgeWait() {
  // Runs after marking_ is settled, because only a view that changes nothing may keep its stamp to
  // wait on. A malformed stamp is refused even where the wait would be ignored.
  const SentField wait = InspectFormField(request_.formInput, "wait");
  if (wait.count == 0) return true;
  const std::optional<ChangeStamp> stamp = ChangeStamp::Parse(wait.value);
  if (wait.count > 1 || !stamp) {
    Refuse("400 Bad Request",
           "The field \"wait\" is not one stamp of two numbers joined by a dot, as a view names "
           "it; nothing was marked.");
    return false;
  }
  // A view that marks or changes something answers at once.
  if (!marking_ && acknowledged_.empty() && claimed_.empty() && !markAll_) waitStamp_ = stamp;
  return true;
}

void NotificationPage::SignalChanges(const std::string& listKey, bool seenListChanged) {
  // The changes are noted before the stamp is read, so the stamp sent with the page already covers
  // this request's own changes; read earlier, it would make the browser's next wait end at once
  // over them. A claim counts as a change for the user even when the seen list stayed as it was.
  ChangeSignal signal(settings_.stateDir);
  if (teamAcksStored_) signal.NoteChange();
  if (seenListChanged || !claimed_.empty()) signal.NoteUserChange(listKey);
  stamp_ = signal.Read(listKey);
}

namespace {

bool IsClaimerCharacter(char c) {
  // Plain ASCII ranges, so the outcome does not depend on the locale.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool IsWellFormedClaimer(const std::string& claimer) {
  // Both ends are allowed: 8 and 64 characters pass, 7 and 65 do not.
  if (claimer.size() < 8 || claimer.size() > 64) return false;
  for (char c : claimer) {
    if (!IsClaimerCharacter(c)) return false;
  }
  return true;
}

}  // namespace

bool NotificationPage::JudgeChanges(const std::string& method) {
  const SentField ack = InspectFormField(request_.formInput, "ack");
  const SentField claim = InspectFormField(request_.formInput, "claim");
  const SentField claimer = InspectFormField(request_.formInput, "claimer");
  const SentField teamAck = InspectFormField(request_.formInput, "teamack");
  // All four fields are checked before any is interpreted, so a doubled or badly escaped field is
  // refused whichever of them it is, with nothing stored.
  for (const auto& [name, field] : {std::pair<const char*, const SentField&>{"ack", ack},
                                    {"claim", claim},
                                    {"claimer", claimer},
                                    {"teamack", teamAck}}) {
    if (field.count > 1) {
      Refuse("400 Bad Request",
             std::string("The field \"") + name + "\" is sent more than once; nothing was marked.");
      return false;
    }
    if (field.badEscape) {
      Refuse("400 Bad Request", std::string("The field \"") + name +
                                    "\" holds a \"%\" without two hexadecimal digits; "
                                    "nothing was marked.");
      return false;
    }
  }
  if (claimer.count > 0) {
    if (!IsWellFormedClaimer(claimer.value)) {
      Refuse("400 Bad Request",
             "The claimer is not 8 to 64 letters, digits, \"_\" or \"-\"; nothing was marked.");
      return false;
    }
    claimer_ = claimer.value;
  }
  // The claimer is left out of this test: a GET may carry it alone, which lets FindClaimed tell
  // the browser's own claims from those of others.
  if ((ack.count > 0 || teamAck.count > 0 || claim.count > 0) && method != "POST") {
    Refuse("400 Bad Request",
           std::string(ack.count > 0 || teamAck.count > 0 ? "An acknowledgement" : "A claim") +
               " must be sent with POST; nothing was marked.");
    return false;
  }
  std::string reason;
  if (ack.count > 0 && !ParseAcknowledgement(ack.value, &acknowledged_, &reason)) {
    Refuse("400 Bad Request", reason + " Nothing was marked.");
    return false;
  }
  if (teamAck.count > 0) {
    if (!ParseKeyList(teamAck.value, "teamack", &teamAcknowledged_, &reason)) {
      Refuse("400 Bad Request", reason + " Nothing was marked.");
      return false;
    }
    // The person heard them too: they join the user's own acknowledgement.
    acknowledged_.insert(acknowledged_.end(), teamAcknowledged_.begin(), teamAcknowledged_.end());
  }
  // A claim is recorded under its claimer, so one that names none is refused before its keys are
  // parsed.
  if (claim.count > 0) {
    if (claimer_.empty()) {
      Refuse("400 Bad Request", "A claim needs a claimer; nothing was marked.");
      return false;
    }
    if (!ParseKeyList(claim.value, "claim", &claimed_, &reason)) {
      Refuse("400 Bad Request", reason + " Nothing was marked.");
      return false;
    }
  }
  return true;
}

bool NotificationPage::JudgeRangeFields(const std::string& method) {
  const std::string& input = request_.formInput;
  // "older" decides first: once it is present, JudgeHistory alone judges the rest, and "find" or
  // "ackupto" below are reached only without it.
  if (InspectFormField(input, "older").count > 0) return JudgeHistory();
  if (InspectFormField(input, "find").count > 0) {
    Refuse("400 Bad Request", "A search (\"find\") needs \"older\"; nothing was marked.");
    return false;
  }
  const SentField ackUpTo = InspectFormField(input, "ackupto");
  if (ackUpTo.count == 0) return true;
  if (ackUpTo.count > 1 || ackUpTo.badEscape || !IsWellFormedMessageKey(ackUpTo.value)) {
    Refuse("400 Bad Request",
           "The field \"ackupto\" is not one message key of 10 to 20 digits; nothing was marked.");
    return false;
  }
  if (method != "POST") {
    Refuse("400 Bad Request",
           "Marking read up to a key must be sent with POST; nothing was marked.");
    return false;
  }
  // A non-null markAll_ is what marks the request as mark-all from here on; Build, WantsSecondHold
  // and Finish all test it.
  markAll_ = std::make_unique<MarkAllRead>(ackUpTo.value);
  return true;
}

bool NotificationPage::JudgeHistory() {
  // The mere presence of one of these fields refuses the request, even when its value is empty.
  // "mark" and "claimer" are not in the list and may accompany "older".
  for (const char* name : {"ack", "teamack", "claim", "wait", "ackupto"}) {
    if (InspectFormField(request_.formInput, name).count == 0) continue;
    Refuse("400 Bad Request", std::string("A view of older notifications (\"older\") changes and "
                                          "waits for nothing: it cannot come with \"") +
                                  name + "\"; nothing was marked.");
    return false;
  }
  std::string reason;
  HistoryQuery query;
  if (!ParseHistoryQuery(request_.formInput, &query, &reason)) {
    Refuse("400 Bad Request", reason + " Nothing was marked.");
    return false;
  }
  history_ = std::move(query);
  return true;
}

bool NotificationPage::WantsSecondHold() const {
  // True only between the two holds: gathered() turns true in the first Build, and markAllMatched_
  // is set by MatchBetweenHolds. In the second Build this is therefore false again.
  return markAll_ != nullptr && markAll_->gathered() && !markAllMatched_ && response_.empty();
}

void NotificationPage::MatchBetweenHolds() {
  // Call only while WantsSecondHold is true, since markAll_ is null for other requests. The null
  // for an inactive expression matches what GatherForMarkAll passed, so both steps agree on
  // whether texts were needed.
  markAll_->Match(settings_.critical.active() ? &settings_.critical : nullptr);
  markAllMatched_ = true;
}

bool NotificationPage::BuildHistory(StoreRecords& store) {
  SeenKeys seenKeys;
  std::string error;
  // History reads the seen list but writes nothing back, and it neither loads the view index nor
  // sets collected_, so a later Finish leaves its page alone.
  if (!ReadSeenList(store, SeenListKey(user_), &seenKeys, &error)) {
    ReportStoreFailure(error);
    return false;
  }
  HistoryRows history;
  try {
    history = CollectHistory(store, seenKeys, *history_);
  } catch (const StoreFailure& failure) {
    ReportStoreFailure(failure.what());
    return false;
  }
  CgiForm& form = *form_;
  form.variables.Set("HDX::userinfo", UserInfoText(user_));
  form.variables.Set("HDX::table", HistoryTable(history));
  form.variables.Set("HDX::message", LimitsLine() + HistoryScript(history));
  form.variables.Set("HDX::refresh", RefreshLine(settings_.browserWait1));
  std::string page;
  if (!form.LoadTemplateText(settings_.templateDir + "/NoSpeak.templ", &page, &error)) {
    // True although the page failed: the 500 is already the answer, and false would make Build
    // replace it with the 503 for an unreadable store.
    Refuse("500 Internal Server Error", error);
    return true;
  }
  response_ = std::move(page);
  return true;
}

void NotificationPage::GatherForMarkAll(StoreRecords& store, const std::string& listKey,
                                        const SeenKeys& seenKeys) {
  // What was acknowledged is told at once: the second hold may not come.
  if (acknowledgementStored_) SignalChanges(listKey, true);
  // The second Build runs through the same code again. With the flags cleared, it does not signal
  // the acknowledgement a second time.
  acknowledgementStored_ = teamAcksStored_ = false;
  // Emptied so that the second hold skips StoreAcknowledgement. Otherwise a message deleted
  // between the holds would turn an acknowledgement already stored into a 409.
  acknowledged_.clear();
  teamAcknowledged_.clear();
  const CriticalPattern* critical = settings_.critical.active() ? &settings_.critical : nullptr;
  std::vector<IndexedKey> known;
  // The index record spares a walk of the store and a read of the texts whose verdict it holds.
  // When it cannot answer, Gather walks the messages instead.
  if (index_->UnheardUpTo(store, seenKeys, markAll_->upTo(), &known)) {
    markAll_->GatherKnown(store, known, critical);
  } else {
    markAll_->Gather(store, seenKeys, critical);
  }
}

bool NotificationPage::StoreMarkAll(StoreRecords& store, const std::string& listKey,
                                    SeenKeys* seenKeys) {
  // The oldest key is read in this hold, not kept from the first, so candidates deleted in between
  // are left out rather than added to the seen list.
  const std::vector<std::string> added = markAll_->Apply(seenKeys, store.FirstMessageKey());
  markedCount_ = added.size();
  // With nothing new the stored list is not rewritten, and markedCount_ of 0 keeps BuildFromStore
  // from signalling a change on its account.
  if (added.empty()) return true;
  std::string error;
  SeenListStamp written;
  if (!WriteSeenList(store, listKey, *seenKeys, &error, &written)) {
    ReportStoreFailure(error);
    return false;
  }
  // The index was loaded against the stamp of the list as read; it now gets the added keys with
  // the stamp of the list just written.
  index_->Acknowledge(added, written);
  return true;
}

void NotificationPage::Build(StoreRecords* store) {
  // A null store and a failed build end in the same 503, which replaces whatever response_ held.
  if (store == nullptr || !BuildFromStore(*store)) Refuse("503 Service Unavailable", kStoreUnreadable);
}

bool NotificationPage::StoreAcknowledgement(StoreRecords& store, const std::string& listKey,
                                            SeenKeys* seenKeys, bool* refused) {
  std::string missing;
  // All or nothing: one absent key refuses the whole request before the seen list is touched. The
  // refusal returns true with *refused set, because false is kept for a failing store.
  if (!AllMessagesPresent(store, acknowledged_, &missing)) {
    Refuse("409 Conflict", "The message " + missing +
                               " is not in the store (deleted meanwhile?); nothing was marked.");
    *refused = true;
    return true;
  }
  std::string error;
  const std::vector<std::string> added = AddAcknowledged(acknowledged_, seenKeys);
  SeenListStamp written;
  if (!added.empty()) {
    if (!WriteSeenList(store, listKey, *seenKeys, &error, &written)) {
      // An acknowledgement that was not stored must be sent again.
      ReportStoreFailure(error);
      return false;
    }
    if (index_ != nullptr) index_->Acknowledge(added, written);
  }
  // Reached even when no key was new to the seen list. If the team database failed the first time,
  // the resent acknowledgement finds its keys already seen, yet is still recorded here.
  if (teamAcknowledged_.empty() || settings_.criticalAck != CriticalAckScope::kTeam) return true;
  // Thrown failures reach the caller: the browser sends the acknowledgement
  // again, and the seen list takes it twice without harm.
  store.OpenTeamAcks(true)->Record(teamAcknowledged_, listKey, now_);
  teamAcksStored_ = true;
  return true;
}

void NotificationPage::OpenClaims(StoreRecords& store, const std::string& listKey,
                                  const std::vector<std::string>& claimed) {
  // Claims only spare a second browser from speaking a message too: a
  // claims database that fails is reported and the view goes on without it.
  try {
    // The flag is true only when there is something to record; a view without claims opens the
    // database just to look for those of others.
    claims_ = store.OpenClaims(!claimed.empty());
    if (!claimed.empty()) claims_->Record(listKey, claimed, claimer_, now_);
  } catch (const std::exception& exception) {
    std::fprintf(stderr, "Heraldix claims: %s\n", exception.what());
    std::fflush(stderr);
    // A null claims_ makes FindClaimed return at once, so no row is shown as claimed.
    claims_.reset();
  }
}

std::string NotificationPage::KeyNotes(const std::string& key) {
  std::string notes;
  // An acknowledgement is named only for a critical key, while a claim is named for any key.
  // criticalKeys_ must be complete before rows are rendered, or the notes would be missing.
  if (criticalKeys_.count(key) != 0) {
    notes += "\tC.Critical \"" + key + "\"\n";
    const auto ack = teamAcks_.find(key);
    if (ack != teamAcks_.end()) {
      // The user comes last because the name may hold blanks, which also separate the parts: key,
      // seconds, then the rest of the text.
      notes += "\tC.Acknowledged \"" + key + " " + std::to_string(ack->second.seconds) + " " +
               QuotableText(ack->second.user) + "\"\n";
    }
  }
  if (claimedByOthers_.count(key) != 0) notes += "\tC.Claimed \"" + key + "\"\n";
  return notes;
}

void NotificationPage::FindClaimed(const std::string& listKey) {
  if (claims_ == nullptr) return;
  std::vector<std::string> newKeys;
  // Only unheard rows of the view itself are looked up. The older critical rows are chosen later,
  // in Finish, and are not asked about here.
  for (const ViewRow& row : rows_.rows) {
    if (!row.heard) newKeys.push_back(row.key);
  }
  try {
    for (const auto& [key, claim] : claims_->Find(listKey, newKeys, now_)) {
      if (ClaimedByAnother(claim, claimer_, now_)) claimedByOthers_.insert(key);
    }
  } catch (const std::exception& exception) {
    std::fprintf(stderr, "Heraldix claims: %s\n", exception.what());
    std::fflush(stderr);
  }
  // The database is let go while the store is still at hand; Finish needs only the keys collected
  // in claimedByOthers_.
  claims_.reset();
}

void NotificationPage::ReadTeamAcks(StoreRecords& store) {
  // Outside team scope teamAcks_ stays empty, and Finish then counts each unheard critical message
  // as waiting.
  if (!settings_.critical.active() || settings_.criticalAck != CriticalAckScope::kTeam) return;
  // Like claims: a database that fails is reported, and the alarms repeat.
  try {
    teamAcks_ = store.OpenTeamAcks(false)->ReadAll();
  } catch (const std::exception& exception) {
    std::fprintf(stderr, "Heraldix acknowledgements: %s\n", exception.what());
    std::fflush(stderr);
    teamAcks_.clear();
  }
}

bool NotificationPage::CollectForFinish(StoreRecords& store, const std::string& listKey, SeenKeys seenKeys) {
  std::string error;
  const CriticalPattern* critical = settings_.critical.active() ? &settings_.critical : nullptr;
  // Collect needs the seen keys, so they are moved into the member only afterwards. collected_ is
  // set last: after a failure Finish does nothing and the 503 stands.
  if (!index_->Collect(store, seenKeys, critical, &rows_, &error)) {
    ReportStoreFailure(error);
    return false;
  }
  FindClaimed(listKey);
  ReadTeamAcks(store);
  seenKeys_ = std::move(seenKeys);
  collected_ = true;
  return true;
}

void NotificationPage::Finish() {
  if (!collected_) return;
  // Cleared because the rows and seen keys are moved out below; a second call would otherwise
  // compose a page from emptied members.
  collected_ = false;
  const CriticalPattern& critical = settings_.critical;
  std::string criticalLines;
  // Assigned before the critical lines, which are appended, so the number marked is reported even
  // when no critical expression is set.
  if (markAll_) criticalLines = "\tC.Marked \"" + std::to_string(markedCount_) + "\"\n";
  if (critical.active()) {
    // Counts unheard critical messages that nobody on the team has acknowledged. With three
    // unheard rows, two of them critical and one of those acknowledged, the loop gives 1; an
    // older.count of 4 then makes 5.
    int waiting = 0;
    for (const ViewRow& row : rows_.rows) {
      if (row.heard) continue;
      const bool marked = critical.Marks(row.text);
      // Only a verdict the index lacks is noted, so a view whose verdicts are all known adds none
      // to store.
      if (index_->CriticalUnknown(row.key)) index_->NoteCritical(row.key, marked);
      if (!marked) continue;
      criticalKeys_.insert(row.key);
      if (teamAcks_.count(row.key) == 0) ++waiting;
    }
    // Older unheard messages get their verdicts noted whether they match or not, so a later
    // request can use the index instead of reading their texts. The expression runs only on those
    // still unknown.
    for (const ViewRow& row : rows_.olderUnheard) {
      if (index_->CriticalUnknown(row.key)) index_->NoteCritical(row.key, critical.Marks(row.text));
    }
    OlderCritical older = ChooseOlderCritical(rows_.olderUnheard, critical, teamAcks_);
    // The keys are taken before the rows are moved into the view in MergeRows; without them
    // KeyNotes would not name these messages as critical.
    for (const ViewRow& row : older.rows) criticalKeys_.insert(row.key);
    waiting += older.count;
    MergeRows(&rows_.rows, std::move(older.rows));
    criticalLines += "\tC.Repeat \"" + std::to_string(settings_.criticalRepeat) + "\"\n" +
                     "\tC.CriticalWaiting \"" + std::to_string(waiting) + "\"\n";
  }
  NotificationTable table;
  table.marksNew = false;
  table.namesKeys = true;
  table.seenKeys = std::move(seenKeys_);
  // The callback reads members of this object, which outlives the local table.
  table.keyNotes = [this](const std::string& key, const std::string&) { return KeyNotes(key); };
  table.unheardCount = rows_.unheardCount;
  AddMessageRows(rows_.rows, &table);
  std::string page;
  // On failure ComposePage has already put a 500 into response_, so the unfinished page must not
  // be moved over it.
  if (ComposePage(table, criticalLines, &page)) response_ = std::move(page);
}

bool NotificationPage::ComposePage(const NotificationTable& table,
                                   const std::string& criticalLines, std::string* page) {
  // One test picks both the template and the refresh time: a view with new messages uses
  // Speak.templ and browserWait2, a silent one NoSpeak.templ and browserWait1.
  const bool speaks = table.newCount > 0;
  std::string script = GreetingScript(user_);
  if (table.namesKeys) {
    script += LimitsLine() + "\tC.Stamp \"" + stamp_.Text() + "\"\n" + criticalLines;
    if (table.unheardCount > 0)
      script += "\tC.Unheard \"" + std::to_string(table.unheardCount) + "\"\n";
  }
  script += table.speechScript;
  CgiForm& form = *form_;
  form.variables.Set("HDX::userinfo", UserInfoText(user_));
  // Only the plain view shows the waiting row: the other views name the count.
  form.variables.Set(
      "HDX::table",
      (marking_ ? WaitingRow(table.unheardCount - table.newCount) : "") + table.tableRows);
  form.variables.Set("HDX::message", script);
  form.variables.Set("HDX::refresh",
                     RefreshLine(speaks ? settings_.browserWait2 : settings_.browserWait1));
  std::string error;
  if (!form.LoadTemplateText(settings_.templateDir + (speaks ? "/Speak.templ" : "/NoSpeak.templ"),
                             page, &error)) {
    // Nothing is marked: what this view showed as new has not been heard.
    Refuse("500 Internal Server Error", error);
    return false;
  }
  return true;
}

// Returns false when the store failed; every other outcome, the refusal of an
// acknowledgement and a template that cannot be read included, is an answer.
bool NotificationPage::BuildFromStore(StoreRecords& store) {
  // History is answered before anything is loaded or stored, as JudgeHistory has ruled out every
  // change.
  if (history_) return BuildHistory(store);
  const std::string listKey = SeenListKey(user_);
  NotificationTable table;
  table.marksNew = marking_;
  std::string error;
  SeenListStamp seenStamp;
  // The list and its stamp come from the same read, and the index below is loaded against that
  // stamp.
  if (!ReadSeenList(store, listKey, &table.seenKeys, &error, &seenStamp)) {
    ReportStoreFailure(error);
    return false;
  }
  // Read once per Build, so claims and team acknowledgements in one hold are recorded and compared
  // at the same time.
  now_ = ReadClock().seconds;
  try {
    // The plain view walks the store and leaves the index to be rebuilt: it
    // changes the seen list, which the index no longer matches.
    if (!marking_) {
      // Made anew in each Build: the second hold of a mark-all must not work from what the index
      // held before the lock was given back.
      index_ = std::make_unique<IndexedView>(listKey, settings_.critical.expression());
      index_->Load(store, seenStamp);
    }
    // Acknowledgements and claims are stored first: what was heard stays
    // heard whatever happens to the rest of the view.
    if (!acknowledged_.empty()) {
      bool refused = false;
      if (!StoreAcknowledgement(store, listKey, &table.seenKeys, &refused)) return false;
      if (refused) return true;
      acknowledgementStored_ = true;
    }
    // The first hold ends here with response_ still empty, which WantsSecondHold relies on. Claims
    // wait for the second hold, as claimed_ is kept.
    if (markAll_ && !markAll_->gathered()) {
      GatherForMarkAll(store, listKey, table.seenKeys);
      return true;
    }
    if (markAll_ && !StoreMarkAll(store, listKey, &table.seenKeys)) return false;
    if (!marking_) {
      std::vector<std::string> claimed;
      // A claim for a message that is gone is dropped quietly, unlike an acknowledgement, which is
      // refused as a whole.
      for (const std::string& key : claimed_) {
        if (store.HasMessage(key)) claimed.push_back(key);
      }
      OpenClaims(store, listKey, claimed);
      // Comes after all changes are stored, so a view that notices the new stamp also finds what
      // changed.
      SignalChanges(listKey, acknowledgementStored_ || markedCount_ > 0);
      return CollectForFinish(store, listKey, std::move(table.seenKeys));
    }
  } catch (const std::exception& exception) {
    ReportStoreFailure(exception.what());
    return false;
  }
  if (!WalkMessages(store, &table, &error)) {
    ReportStoreFailure(error);
    return false;
  }
  std::string page;
  // The page is composed before the seen list is written, so a template that cannot be read leaves
  // the new messages unheard for the next view.
  if (!ComposePage(table, "", &page)) return true;
  if (table.newCount > 0) {
    if (!WriteSeenList(store, listKey, table.seenKeys, &error)) ReportStoreFailure(error);
    ChangeSignal(settings_.stateDir).NoteUserChange(listKey);
  }
  response_ = std::move(page);
  return true;
}

// Plain and history views make no index, so both this and StoreIndexNotes have to allow for a null
// one.
bool NotificationPage::HasIndexNotes() const { return index_ != nullptr && index_->HasNotes(); }

void NotificationPage::StoreIndexNotes(StoreRecords& store) {
  if (index_ != nullptr) index_->StoreNotes(store);
}

void WritePageResponse(const std::string& response, std::FILE* out) {
  // Output stops at the first NUL byte, or at the end when there is none: five bytes "ab", NUL,
  // "cd" send only "ab". The size bound keeps the scan inside the string.
  std::fwrite(response.data(), 1, strnlen(response.c_str(), response.size()), out);
  std::fflush(out);
}

}  // namespace heraldix
