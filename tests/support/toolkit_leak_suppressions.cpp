// Linked into the test programs that start the toolkit. Fontconfig's and JavaScriptCore's
// process-wide caches are still held at exit by design; the leak checker is told to skip them.
// Nothing of ours allocates in these libraries directly, so our own leaks are still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}
