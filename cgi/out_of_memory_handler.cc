#include "cgi/out_of_memory_handler.h"

#include <cstdio>
#include <cstdlib>

void OutOfMemoryHandler() {
  std::fputs("Not enough free memory; new failed\n", stderr);
  std::fflush(stderr);
  std::exit(1);
}
