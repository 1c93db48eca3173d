// Built into every executable of the sanitizer build: defaults under the ASAN_OPTIONS of
// the environment, which may still override them.
//
// LeakSanitizer learns where the thread-local blocks of libraries loaded at run time lie
// (Mesa's software renderer loads LLVM, which keeps thread-local state) by intercepting
// __tls_get_addr, and takes the size of a block from a header that older C libraries put
// before it. The C library of this system puts none there, so now and then a size is read
// from unrelated bytes and the leak check crashes at exit while scanning that range. Those
// blocks hold nothing of ours; they are left out of the scan.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
