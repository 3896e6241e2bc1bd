#ifndef HERALDIX_EVENTS_BEARER_TOKEN_H_
#define HERALDIX_EVENTS_BEARER_TOKEN_H_

// The events endpoint's check of a sender: the request's Authorization header
// must be "Bearer <the setting eventtoken>". The token is compared in time
// that does not depend on where it differs, and is never written anywhere.

#include <string>

namespace heraldix {

enum class TokenVerdict {
  kMissing,  // no Authorization header, or not a Bearer one (401)
  kWrong,    // a Bearer token other than the secret (403)
  kRight,
};

/// Judges the header `authorization` against the non-empty `secret`.
TokenVerdict JudgeBearerToken(const std::string& authorization, const std::string& secret);

/// Whether `given` equals `secret`, comparing every byte of both whatever
/// the first difference.
bool SameSecret(const std::string& given, const std::string& secret);

}  // namespace heraldix

#endif  // HERALDIX_EVENTS_BEARER_TOKEN_H_
