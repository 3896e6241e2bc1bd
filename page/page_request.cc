#include "page/page_request.h"

#include "cgi/form_request.h"
#include "platform/environment.h"

namespace heraldix {

PageRequest ReadPageRequest(std::FILE* in) {
  PageRequest request;
  request.method = GetEnvironmentText("REQUEST_METHOD");
  request.authUser = GetEnvironmentText("AUTH_USER");
  request.inputTooLarge =
      !ReadLimitedFormInput(FindEnvironmentValue("QUERY_STRING"),
                            FindEnvironmentValue("CONTENT_LENGTH"), in, &request.formInput,
                            &request.bodyHadNul);
  return request;
}

}  // namespace heraldix
