#ifndef HERALDIX_STORE_MESSAGE_LISTER_H_
#define HERALDIX_STORE_MESSAGE_LISTER_H_

#include <db_cxx.h>

#include <cstdio>

namespace heraldix {

/// Writes every record of `store` in key order to `out`, one line each:
/// "<list timestamp or seen-list key> : <value>\n". A store failure is
/// reported on standard error ("Heraldix DB: ..."), ends the listing and
/// gives false.
bool ListMessages(Db& store, std::FILE* out);

}  // namespace heraldix

#endif  // HERALDIX_STORE_MESSAGE_LISTER_H_
