#ifndef UI_HTML_VIEW_TESTER_H_
#define UI_HTML_VIEW_TESTER_H_

// The optional UI tester library: "HTMLViewTester.dylib" (an ELF shared library keeping that
// name) in the local Zelvo folder, loaded by the UI view mediator only after its code signature
// and signer were checked on the bytes that are loaded. A test driver and the demo reach the web
// views through it. Its entry points, each optional:

class HTMLView;

extern "C" {
// "initializeTester": the process's argument count and vector, right after loading.
using HTMLViewTesterInitializeFn = void (*)(int argc, const char* const* argv);
// "registerHTMLView": a view's name ("main", "tesk", "teskType3") and its holder, on the main
// thread when the view has been made; the holder lives until the mediator goes.
using HTMLViewTesterRegisterFn = void (*)(const char* viewName, HTMLView* view);
// "finalizeTester": no arguments, before the library is unloaded.
using HTMLViewTesterFinalizeFn = void (*)();
}

inline constexpr char kHTMLViewTesterFileName[] = "HTMLViewTester.dylib";

#endif  // UI_HTML_VIEW_TESTER_H_
