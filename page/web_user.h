#ifndef HERALDIX_PAGE_WEB_USER_H_
#define HERALDIX_PAGE_WEB_USER_H_

#include <string>

namespace heraldix {

/// The authenticated web user, split from AUTH_USER ("DOMAIN\user").
struct WebUser {
  std::string domain;
  std::string name;
};

/// Splits `authUser` at its first backslash; without one, both parts are the
/// whole text. Nothing is trimmed or escaped.
WebUser SplitWebUser(const std::string& authUser);

/// The key of the user's seen list: domain, a backslash, name.
std::string SeenListKey(const WebUser& user);

/// The two opening script lines: the greeting and the "Announce" animation;
/// the names as SpeechText.
std::string GreetingScript(const WebUser& user);

/// The heading text for the page variable HDX::userinfo; the names as
/// MarkupText.
std::string UserInfoText(const WebUser& user);

}  // namespace heraldix

#endif  // HERALDIX_PAGE_WEB_USER_H_
