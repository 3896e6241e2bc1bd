#ifndef HERALDIX_CGI_OUT_OF_MEMORY_HANDLER_H_
#define HERALDIX_CGI_OUT_OF_MEMORY_HANDLER_H_

/// The handler for failed allocations (installed with std::set_new_handler): writes
/// "Not enough free memory; new failed" and a line feed to standard error, flushes
/// it and ends the process with exit code 1. Never returns.
[[noreturn]] void OutOfMemoryHandler();

#endif  // HERALDIX_CGI_OUT_OF_MEMORY_HANDLER_H_
