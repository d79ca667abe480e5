/* A UI tester library for the tests: it appends one line per call to the file named by the
   process's argument "--testerRecord=<path>". */
#include <stdio.h>
#include <string.h>

static char recordPath[4096];

static void Record(const char* what, const char* detail) {
  if (recordPath[0] == '\0') return;
  FILE* file = fopen(recordPath, "a");
  if (file == NULL) return;
  fprintf(file, "%s%s%s\n", what, detail[0] ? " " : "", detail);
  fclose(file);
}

void initializeTester(int argc, const char* const* argv) {
  static const char kOption[] = "--testerRecord=";
  for (int i = 0; i < argc; ++i) {
    if (strncmp(argv[i], kOption, sizeof kOption - 1) == 0) {
      snprintf(recordPath, sizeof recordPath, "%s", argv[i] + sizeof kOption - 1);
    }
  }
  Record("initialize", "");
}

void registerHTMLView(const char* viewName, void* view) {
  Record("register", view != NULL ? viewName : "");
}

void finalizeTester(void) { Record("finalize", ""); }
