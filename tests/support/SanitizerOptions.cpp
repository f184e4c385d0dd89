// The options a sanitizer build of the tests runs with: the suppression files of
// tools/sanitizers, which list what is not ours, each entry with its reason. The runtimes ask
// for these functions at start-up, in every process, the sandboxed re-run of a test included;
// a build without sanitizer never calls them.
//
// They run before the runtime is set up, so they are left uninstrumented and only hand out
// text made at compile time.

#define VEXO_SUPPRESSIONS(fileName) "suppressions=" VEXO_SOURCE_DIR "/tools/sanitizers/" fileName

#define VEXO_UNINSTRUMENTED __attribute__ ((no_sanitize ("address", "thread", "undefined"), used))

extern "C" VEXO_UNINSTRUMENTED const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=1";
}

extern "C" VEXO_UNINSTRUMENTED const char* __lsan_default_options()
{
    return VEXO_SUPPRESSIONS ("lsan.supp") ":print_suppressions=0";
}

extern "C" VEXO_UNINSTRUMENTED const char* __ubsan_default_options()
{
    return VEXO_SUPPRESSIONS ("ubsan.supp") ":print_stacktrace=1:halt_on_error=1:report_error_type=1";
}

extern "C" VEXO_UNINSTRUMENTED const char* __tsan_default_options()
{
    return VEXO_SUPPRESSIONS ("tsan.supp") ":halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0";
}
