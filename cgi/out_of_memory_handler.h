#ifndef HERALDIX_CGI_OUT_OF_MEMORY_HANDLER_H_
#define HERALDIX_CGI_OUT_OF_MEMORY_HANDLER_H_

namespace heraldix {

/// The message of a run that ran out of memory, ended by a line feed.
extern const char kOutOfMemoryMessage[];

/// The handler for failed allocations (installed with std::set_new_handler):
/// reports the failure up by throwing std::bad_alloc, so that the program
/// driver writes kOutOfMemoryMessage to standard error and ends the run with
/// exit code 1 after giving the store back. Never returns.
[[noreturn]] void OutOfMemoryHandler();

}  // namespace heraldix

#endif  // HERALDIX_CGI_OUT_OF_MEMORY_HANDLER_H_
