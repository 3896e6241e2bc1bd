/*
 * Strips the scheme and the blanks around the token from an Authorization header, then compares
 * the rest with the secret over the longer length of the two.
 */
#include "events/bearer_token.h"

#include <algorithm>
#include <cctype>

namespace heraldix {

bool SameSecret(const std::string& given, const std::string& secret) {
  const std::size_t length = std::max(given.size(), secret.size());
  // Shorter input is padded with zeros below, so without this "abc\0" would equal "abc".
  unsigned char difference = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char a = i < given.size() ? given[i] : 0;
    const unsigned char b = i < secret.size() ? secret[i] : 0;
    difference |= a ^ b;
  }
  // Read through a volatile, so the compiler keeps the loop whole.
  volatile unsigned char result = difference;
  return result == 0;
}

TokenVerdict JudgeBearerToken(const std::string& authorization, const std::string& secret) {
  static const std::string kScheme = "bearer ";
  // "Bearer " alone is missing; with a second blank it gets through as an empty token and is
  // judged wrong.
  if (authorization.size() <= kScheme.size()) return TokenVerdict::kMissing;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(authorization[i])) != kScheme[i]) {
      return TokenVerdict::kMissing;
    }
  }
  std::string token = authorization.substr(kScheme.size());
  // For a token of blanks only, the search gives npos and everything is erased.
  token.erase(0, token.find_first_not_of(' '));
  token.erase(token.find_last_not_of(" \t") + 1);
  return SameSecret(token, secret) ? TokenVerdict::kRight : TokenVerdict::kWrong;
}

}  // namespace heraldix
