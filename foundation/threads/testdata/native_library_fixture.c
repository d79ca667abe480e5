/* A tiny library for the dynamic-loading tests. */
int zov_fixture_answer(void) { return 42; }
