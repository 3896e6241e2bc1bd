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
  marking_ = Field("mark") != "no";
  if (form_->variables.Contains("ack")) {
    std::string reason;
    if (method != "POST") {
      Refuse("400 Bad Request", "An acknowledgement must be sent with POST; nothing was marked.");
      return false;
    }
    // A NUL byte cut the input: the keys after it would be dropped unseen.
    if (request_.bodyHadNul) {
      Refuse("400 Bad Request",
             "The acknowledgement holds something that is not a message key (a NUL byte). "
             "Nothing was marked.");
      return false;
    }
    if (!ParseAcknowledgement(DecodedFormValue(request_.formInput, "ack"), &acknowledged_,
                              &reason)) {
      Refuse("400 Bad Request", reason + " Nothing was marked.");
      return false;
    }
  }
  return true;
}

void NotificationPage::Build(Db* store) {
  if (store == nullptr || !BuildFromStore(*store)) Refuse("503 Service Unavailable", kStoreUnreadable);
}

// Returns false when the store failed; every other outcome, the refusal of an
// acknowledgement and a template that cannot be read included, is an answer.
bool NotificationPage::BuildFromStore(Db& store) {
  const std::string listKey = SeenListKey(user_);
  NotificationTable table;
  table.speechScript = GreetingScript(user_);
  table.marksNew = marking_;
  table.namesKeys = !marking_;
  std::string error;
  if (!ReadSeenList(store, listKey, &table.seenKeys, &error)) {
    ReportStoreFailure(error);
    return false;
  }
  int acknowledged = 0;
  if (!acknowledged_.empty()) {
    std::string missing;
    try {
      if (!AllMessagesPresent(store, acknowledged_, &missing)) {
        Refuse("409 Conflict", "The message " + missing +
                                   " is not in the store (deleted meanwhile?); nothing was marked.");
        return true;
      }
    } catch (const DbException& exception) {
      ReportStoreFailure(exception.what());
      return false;
    }
    acknowledged = AddAcknowledged(acknowledged_, &table.seenKeys);
  }
  if (!WalkMessages(store, &table, &error)) {
    ReportStoreFailure(error);
    return false;
  }

  const bool speaks = table.newCount > 0;
  CgiForm& form = *form_;
  form.variables.Set("HDX::userinfo", UserInfoText(user_));
  form.variables.Set("HDX::table", table.tableRows);
  form.variables.Set("HDX::message", table.speechScript);
  form.variables.Set("HDX::refresh",
                     RefreshLine(speaks ? settings_.browserWait2 : settings_.browserWait1));
  std::string page;
  if (!form.LoadTemplateText(settings_.templateDir + (speaks ? "/Speak.templ" : "/NoSpeak.templ"),
                             &page, &error)) {
    // Nothing is marked: what this view showed as new has not been heard.
    Refuse("500 Internal Server Error", error);
    return true;
  }
  const bool marks = acknowledged > 0 || (marking_ && table.newCount > 0);
  if (marks && !WriteSeenList(store, listKey, table.seenKeys, &error)) {
    ReportStoreFailure(error);
    // An acknowledgement that was not stored must be sent again.
    if (acknowledged > 0) return false;
  }
  response_ = std::move(page);
  return true;
}

void WritePageResponse(const std::string& response, std::FILE* out) {
  std::fwrite(response.data(), 1, strnlen(response.c_str(), response.size()), out);
  std::fflush(out);
}

}  // namespace heraldix
