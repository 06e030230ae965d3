// Linked into every program of the TSan build: the suppressions file is used
// without anyone having to set TSAN_OPTIONS (settings given there still add
// to it).
extern "C" const char* __tsan_default_options() { return "suppressions=" RV_TSAN_SUPPRESSIONS; }
