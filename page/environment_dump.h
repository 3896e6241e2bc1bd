#ifndef HERALDIX_PAGE_ENVIRONMENT_DUMP_H_
#define HERALDIX_PAGE_ENVIRONMENT_DUMP_H_

#include <cstdio>

namespace heraldix {

/// Writes every entry of the process environment, in its own order, to `out`
/// as "NAME=value<br>\n", flushing after each.
void DumpEnvironment(std::FILE* out);

}  // namespace heraldix

#endif  // HERALDIX_PAGE_ENVIRONMENT_DUMP_H_
