#ifndef HERALDIX_PAGE_ENVIRONMENT_DUMP_H_
#define HERALDIX_PAGE_ENVIRONMENT_DUMP_H_

#include <cstdio>

/// Writes every entry of the process environment, in its own order, to `out`
/// as "NAME=value<br>\n", flushing after each.
void DumpEnvironment(std::FILE* out);

#endif  // HERALDIX_PAGE_ENVIRONMENT_DUMP_H_
