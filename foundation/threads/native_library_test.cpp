/*
 * Loads a fixture library through NativeLibrary, calls a function from it, and checks what remains
 * after unloading, a repeated load and a failed load.
 */
#include "foundation/threads/native_library.h"

#include <gtest/gtest.h>

namespace {

using AnswerFunction = int (*)();

TEST(NativeLibraryTest, LoadsResolvesAndUnloads) {
  NativeLibrary library;
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(nullptr, library.GetSymbol("zov_fixture_answer"));

  ASSERT_TRUE(library.Load(ZOV_NATIVE_LIBRARY_FIXTURE)) << library.LastError();
  ASSERT_TRUE(library.IsLoaded());
  auto answer = reinterpret_cast<AnswerFunction>(library.GetSymbol("zov_fixture_answer"));
  ASSERT_NE(nullptr, answer);
  EXPECT_EQ(42, answer());
  EXPECT_EQ(nullptr, library.GetSymbol("zov_fixture_missing"));

  EXPECT_TRUE(library.Unload());
  EXPECT_FALSE(library.IsLoaded());
  // GetSymbol checks the handle first, so a null handle never reaches dlsym.
  EXPECT_EQ(nullptr, library.GetSymbol("zov_fixture_answer"));
  EXPECT_FALSE(library.Unload());
}

TEST(NativeLibraryTest, SecondLoadKeepsTheFirstLibrary) {
  NativeLibrary library;
  ASSERT_TRUE(library.Load(ZOV_NATIVE_LIBRARY_FIXTURE));
  // This path cannot be loaded, so true can only come from the early return for a library already
  // loaded.
  EXPECT_TRUE(library.Load("/nonexistent/libother.so"));
  EXPECT_NE(nullptr, library.GetSymbol("zov_fixture_answer"));
}

TEST(NativeLibraryTest, MissingLibraryFailsWithTheLoaderText) {
  NativeLibrary library;
  EXPECT_FALSE(library.Load("/nonexistent/libzov_missing.so"));
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_NE(std::string::npos, library.LastError().find("libzov_missing.so"));
  // A failed load leaves the handle null, so there is nothing to close.
  EXPECT_FALSE(library.Unload());
}

}  // namespace
