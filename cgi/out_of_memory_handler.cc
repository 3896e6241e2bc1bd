/*
 * Ends operator new's retry loop by throwing, where returning would repeat it.
 */
#include "cgi/out_of_memory_handler.h"

#include <new>

namespace heraldix {

const char kOutOfMemoryMessage[] = "Not enough free memory; new failed\n";

void OutOfMemoryHandler() { throw std::bad_alloc(); }

}  // namespace heraldix
