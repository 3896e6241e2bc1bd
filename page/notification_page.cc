#include "page/notification_page.h"

#include <cstring>
#include <utility>

#include "cgi/form_input.h"
#include "cgi/form_request.h"
#include "page/acknowledgement.h"
#include "page/environment_dump.h"
#include "page/error_response.h"
#include "page/notification_table.h"
#include "page/seen_list.h"
#include "platform/clock.h"

namespace heraldix {

namespace {

const char kStoreUnreadable[] =
    "The notification store cannot be read: no notification can be shown or marked until it "
    "is repaired.";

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
  if (waiting <= 0) return "";
  return "<tr>\n<td width=\"23%\"></td>\n  <td width=\"77%\"><b>" + std::to_string(waiting) +
         " more new notifications are waiting: they are shown next.</b></td>\n</tr>\n\n";
}

std::string RefreshLine(int32_t seconds) {
  return "<meta http-equiv=refresh content=" + std::to_string(seconds) + ">\n";
}

// Adds `keys` to `seenKeys`; returns how many were not there yet.
int AddAcknowledged(const std::vector<std::string>& keys, SeenKeys* seenKeys) {
  int added = 0;
  for (const std::string& key : keys) {
    if (seenKeys->Contains(key)) continue;
    seenKeys->Insert(key);
    ++added;
  }
  return added;
}

}  // namespace

NotificationPage::NotificationPage(PageRequest request, PageSettings settings)
    : request_(std::move(request)), settings_(std::move(settings)) {}

void NotificationPage::Refuse(const std::string& status, const std::string& text,
                              const std::string& extraHeaders) {
  response_ = ErrorResponse(status, text, extraHeaders);
}

std::string NotificationPage::Field(const std::string& name) const {
  const std::string* value = form_->variables.Find(name);
  return value != nullptr ? *value : std::string();
}

bool NotificationPage::Judge() {
  if (request_.inputTooLarge) {
    Refuse("413 Payload Too Large", "The request carries more than " +
                                        std::to_string(kMaxFormInputBytes) +
                                        " bytes of form input; nothing was read or changed.");
    return false;
  }
  form_ = std::make_unique<CgiForm>(request_.formInput);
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
  if (!JudgeChanges(method)) return false;
  marking_ = Field("mark") != "no" && acknowledged_.empty() && claimed_.empty();
  return true;
}

namespace {

bool IsClaimerCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool IsWellFormedClaimer(const std::string& claimer) {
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
  for (const auto& [name, field] : {std::pair<const char*, const SentField&>{"ack", ack},
                                    {"claim", claim},
                                    {"claimer", claimer}}) {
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
  if ((ack.count > 0 || claim.count > 0) && method != "POST") {
    Refuse("400 Bad Request", std::string(ack.count > 0 ? "An acknowledgement" : "A claim") +
                                  " must be sent with POST; nothing was marked.");
    return false;
  }
  std::string reason;
  if (ack.count > 0 && !ParseAcknowledgement(ack.value, &acknowledged_, &reason)) {
    Refuse("400 Bad Request", reason + " Nothing was marked.");
    return false;
  }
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

void NotificationPage::Build(Db* store) {
  if (store == nullptr || !BuildFromStore(*store)) Refuse("503 Service Unavailable", kStoreUnreadable);
}

bool NotificationPage::StoreAcknowledgement(Db& store, const std::string& listKey,
                                            SeenKeys* seenKeys, bool* refused) {
  std::string missing;
  if (!AllMessagesPresent(store, acknowledged_, &missing)) {
    Refuse("409 Conflict", "The message " + missing +
                               " is not in the store (deleted meanwhile?); nothing was marked.");
    *refused = true;
    return true;
  }
  if (AddAcknowledged(acknowledged_, seenKeys) == 0) return true;
  std::string error;
  if (!WriteSeenList(store, listKey, *seenKeys, &error)) {
    // An acknowledgement that was not stored must be sent again.
    ReportStoreFailure(error);
    return false;
  }
  return true;
}

void NotificationPage::OpenClaims(Db& store, const std::string& listKey,
                                  const std::vector<std::string>& claimed) {
  // Claims only spare a second browser from speaking a message too: a
  // claims database that fails is reported and the view goes on without it.
  try {
    claims_ = std::make_unique<ClaimStore>(store, settings_.stateDir, !claimed.empty());
    if (!claimed.empty()) claims_->Record(listKey, claimed, claimer_, now_);
  } catch (const DbException& exception) {
    std::fprintf(stderr, "Heraldix claims: %s\n", exception.what());
    std::fflush(stderr);
    claims_.reset();
  }
}

std::string NotificationPage::KeyNotes(const std::string& key, const std::string& text) {
  std::string notes;
  if (settings_.critical.Marks(text)) notes += "\tC.Critical \"" + key + "\"\n";
  if (claims_ != nullptr) {
    std::map<std::string, Claim> found;
    try {
      found = claims_->Find(SeenListKey(user_), {key}, now_);
    } catch (const DbException& exception) {
      std::fprintf(stderr, "Heraldix claims: %s\n", exception.what());
      std::fflush(stderr);
      claims_.reset();
    }
    if (!found.empty() && ClaimedByAnother(found.begin()->second, claimer_, now_)) {
      notes += "\tC.Claimed \"" + key + "\"\n";
    }
  }
  return notes;
}

// Returns false when the store failed; every other outcome, the refusal of an
// acknowledgement and a template that cannot be read included, is an answer.
bool NotificationPage::BuildFromStore(Db& store) {
  const std::string listKey = SeenListKey(user_);
  NotificationTable table;
  table.marksNew = marking_;
  table.namesKeys = !marking_;
  std::string error;
  if (!ReadSeenList(store, listKey, &table.seenKeys, &error)) {
    ReportStoreFailure(error);
    return false;
  }
  now_ = ReadClock().seconds;
  try {
    // Acknowledgements and claims are stored first: what was heard stays
    // heard whatever happens to the rest of the view.
    if (!acknowledged_.empty()) {
      bool refused = false;
      if (!StoreAcknowledgement(store, listKey, &table.seenKeys, &refused)) return false;
      if (refused) return true;
    }
    if (table.namesKeys) {
      std::vector<std::string> claimed;
      for (const std::string& key : claimed_) {
        if (IsMessageInStore(store, key)) claimed.push_back(key);
      }
      OpenClaims(store, listKey, claimed);
      table.keyNotes = [this](const std::string& key, const std::string& text) {
        return KeyNotes(key, text);
      };
    }
  } catch (const DbException& exception) {
    ReportStoreFailure(exception.what());
    return false;
  }
  const bool walked = WalkMessages(store, &table, &error);
  claims_.reset();
  if (!walked) {
    ReportStoreFailure(error);
    return false;
  }

  const bool speaks = table.newCount > 0;
  std::string script = GreetingScript(user_);
  if (table.namesKeys) {
    if (settings_.critical.active())
      script += "\tC.Repeat \"" + std::to_string(settings_.criticalRepeat) + "\"\n";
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
  std::string page;
  if (!form.LoadTemplateText(settings_.templateDir + (speaks ? "/Speak.templ" : "/NoSpeak.templ"),
                             &page, &error)) {
    // Nothing is marked: what this view showed as new has not been heard.
    Refuse("500 Internal Server Error", error);
    return true;
  }
  if (marking_ && table.newCount > 0 && !WriteSeenList(store, listKey, table.seenKeys, &error)) {
    ReportStoreFailure(error);
  }
  response_ = std::move(page);
  return true;
}

void WritePageResponse(const std::string& response, std::FILE* out) {
  std::fwrite(response.data(), 1, strnlen(response.c_str(), response.size()), out);
  std::fflush(out);
}

}  // namespace heraldix
