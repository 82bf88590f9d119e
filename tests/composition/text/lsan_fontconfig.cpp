// fontconfig keeps blocks of its configuration that it never frees and no longer points at;
// the leak checker of the sanitizer build is told so, and nothing else.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
