/*
 * Joins the response into one string; extraHeaders brings its own line feeds, so an empty one
 * leaves no gap.
 */
#include "page/error_response.h"

namespace heraldix {

std::string ErrorResponse(const std::string& status, const std::string& text,
                          const std::string& extraHeaders) {
  return "Status: " + status + "\n" + extraHeaders +
         "Content-Type: text/plain; charset=utf-8\n\n" + text + "\n";
}

}  // namespace heraldix
