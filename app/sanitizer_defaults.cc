// Built into the program only when it is built with the sanitizers.
//
// After a fatal error ("PANIC": a log file it may not create, a store newer
// than its log) Berkeley DB refuses every later call, closing included, and
// keeps the memory of its handles. The run ends right after; those blocks are
// the library's own, so LeakSanitizer is told not to count anything allocated
// inside it. Blocks our code allocates itself are still checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdb_cxx-5.3.so\n"; }
