// Linked into every program of the ASan build: the leak suppressions are used
// without anyone having to set LSAN_OPTIONS (a suppressions file named there
// takes the place of this one).
extern "C" const char* __lsan_default_options() { return "suppressions=" RV_LSAN_SUPPRESSIONS ":print_suppressions=0"; }
