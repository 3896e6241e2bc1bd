#ifndef HERALDIX_PAGE_NOTIFICATION_PAGE_H_
#define HERALDIX_PAGE_NOTIFICATION_PAGE_H_

#include <db_cxx.h>

#include <cstdint>
#include <string>

#include "page/web_user.h"

/// What the page needs of the installation settings.
struct PageSettings {
  std::string templateDir;  // folder of Speak.templ and NoSpeak.templ
  int32_t browserWait1;     // refresh interval, seconds, when nothing is new
  int32_t browserWait2;     // refresh interval, seconds, after speaking
};

/// Produces the notification page for the user in AUTH_USER on standard
/// output and records what it announced. Returns the user. An anonymous
/// request is refused: a message and the environment on standard error, and
/// the process ends with exit code 1.
WebUser ShowNotifications(Db& store, const PageSettings& settings);

#endif  // HERALDIX_PAGE_NOTIFICATION_PAGE_H_
