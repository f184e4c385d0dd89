// The options the programs of a sanitizer build run with: the suppression files beside this
// file, which list what is not ours, each entry with its reason. The runtimes ask for these
// functions at start-up, in every process (the tests, their sandboxed re-runs, and the app and
// development backend that the black-box tests start). Only sanitizer builds compile this.
//
// They run before the runtime is set up, so they are left uninstrumented and only hand out
// text made at compile time.

#define VEXO_SUPPRESSIONS(fileName) "suppressions=" VEXO_SANITIZER_SUPPRESSIONS_DIR "/" fileName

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
