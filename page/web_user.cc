/*
 * Splits the authenticated user's text into domain and name and builds the seen-list key and the
 * page's texts from them.
 */
#include "page/web_user.h"

#include "page/page_text.h"

namespace heraldix {

WebUser SplitWebUser(const std::string& authUser) {
  std::string::size_type backslash = authUser.find('\\');
  if (backslash == std::string::npos) return WebUser{authUser, authUser};
  return WebUser{authUser.substr(0, backslash), authUser.substr(backslash + 1)};
}

// Uses the parts unescaped; a user without a domain, such as jdoe, gets the key jdoe\jdoe.
std::string SeenListKey(const WebUser& user) { return user.domain + "\\" + user.name; }

std::string GreetingScript(const WebUser& user) {
  return "\tC.Speak \"Hello " + SpeechText(user.name) + " in domain " + SpeechText(user.domain) +
         "!\"\n" + "\tC.Play \"Announce\"\n";
}

std::string UserInfoText(const WebUser& user) {
  return "Notifications for user \"" + MarkupText(user.name) + "\" in domain \"" +
         MarkupText(user.domain) + "\"";
}

}  // namespace heraldix
