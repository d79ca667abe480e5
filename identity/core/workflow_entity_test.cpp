/*
 * Pins down how workflow JSON is read and written: which roots and members are refused, which
 * nested parts are merely dropped, what a follow-up workflow takes from its outer one, and how the
 * produced text is laid out. Parsing goes through Read, which turns a text into a workflow and
 * checks that the success flag and the returned pointer agree. The writer tests build a workflow
 * with the long constructor, serialize it and then look at the text or parse it again. Pointers
 * are asserted before they are followed, because a null one would crash the run instead of failing
 * one test.
 */
#include "identity/core/workflow_entity.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>

namespace zelvo::kor::internal {
namespace {

// Serves accepted and refused texts alike: `ok` has to be true exactly when a workflow comes back,
// so callers can judge by the pointer alone. Streaming the text makes a failure inside a loop name
// its input.
std::unique_ptr<WorkflowEntity> Read(const std::string& text) {
  bool ok = false;
  std::unique_ptr<WorkflowEntity> workflow = WorkflowEntity::Deserialize(text, ok);
  EXPECT_EQ(ok, workflow != nullptr) << text;
  return workflow;
}

TEST(WorkflowEntityTest, RootsThatReadOrFail) {
  // An empty object, a null root and surrounding blanks all give a workflow that holds the
  // defaults.
  for (const char* text : {"{}", "null", " { } "}) {
    const auto workflow = Read(text);
    ASSERT_TRUE(workflow) << text;
    EXPECT_EQ("", workflow->GetType());
    EXPECT_EQ("", workflow->GetEntryUrl());
    EXPECT_FALSE(workflow->GetChainedWorkflow());
    EXPECT_EQ(ABORT, workflow->GetOnAbort());
    EXPECT_EQ(nullptr, workflow->GetInitialAuth());
    EXPECT_EQ(nullptr, workflow->GetInitialDimensions());
    EXPECT_EQ(nullptr, workflow->GetPostAuthWorkflow());
  }
  // Three kinds of refusal: a root of another type, text that does not parse (empty or unclosed),
  // and a top-level member that does not convert. The text "true" is no bool here, although the
  // number 1 is one in the next test.
  for (const char* text : {"[]", "5", "\"x\"", "", "{\"type\": \"a\"", R"({"type": [1]})",
                           R"({"entryUrl": {}})", R"({"chainedWorkflow": "true"})",
                           R"({"chainedWorkflow": []})", R"({"onAbort": {"x": 1}})"}) {
    EXPECT_EQ(nullptr, Read(text)) << text;
  }
}

TEST(WorkflowEntityTest, ScalarsConvertAsTheJsonLibraryDoes) {
  // The number 2 and the bool true become the strings "2" and "true", null becomes an empty
  // string, and 1 becomes true where a bool is wanted.
  const auto workflow = Read(R"({"type": "EMBEDDED_BROWSER_AUTH_WORKFLOW", "version": 2,
      "id": true, "instanceId": null, "entryUrl": "https://e", "interceptUrl": "https://i",
      "chainedWorkflow": 1, "initialContent": "wait"})");
  ASSERT_TRUE(workflow);
  EXPECT_EQ("EMBEDDED_BROWSER_AUTH_WORKFLOW", workflow->GetType());
  EXPECT_EQ("2", workflow->GetVersion());
  EXPECT_EQ("true", workflow->GetId());
  EXPECT_EQ("", workflow->GetInstanceId());
  EXPECT_EQ("https://i", workflow->GetInterceptUrl());
  EXPECT_TRUE(workflow->GetChainedWorkflow());
  EXPECT_EQ("wait", workflow->GetInitialContent());
}

TEST(WorkflowEntityTest, OnAbortForms) {
  // Letter case does not matter. An unknown word, an empty text and a number fall back to ABORT
  // and do not fail the parse.
  const std::pair<const char*, OnAbortAction> cases[] = {
      {R"({"onAbort": "retry"})", RETRY},  {R"({"onAbort": "Continue"})", CONTINUE},
      {R"({"onAbort": "Abort"})", ABORT},  {R"({"onAbort": "stop"})", ABORT},
      {R"({"onAbort": 5})", ABORT},        {R"({"onAbort": ""})", ABORT},
  };
  for (const auto& [text, action] : cases) {
    const auto workflow = Read(text);
    ASSERT_TRUE(workflow) << text;
    EXPECT_EQ(action, workflow->GetOnAbort()) << text;
  }
  EXPECT_EQ("RETRY", OnAbortToString(RETRY));
  // The enum has a fixed underlying type, so casting 9 is well defined although no enumerator has
  // that value.
  EXPECT_EQ("ABORT", OnAbortToString(static_cast<OnAbortAction>(9)));
}

TEST(WorkflowEntityTest, NestedMembersThatCannotBeReadAreAbsent) {
  // A wrong shape inside a nested member costs only that member: `type` still reads as "t". A
  // width given as text drops the whole of minDimensions, while a missing height in maxDimensions
  // counts as 0.
  const auto workflow = Read(R"({"type": "t", "initialAuth": "text",
      "minDimensions": {"width": "800"}, "maxDimensions": {"width": 800},
      "initialDimensions": [1, 2], "postAuthWorkflow": 7})");
  ASSERT_TRUE(workflow);
  EXPECT_EQ("t", workflow->GetType());
  EXPECT_EQ(nullptr, workflow->GetInitialAuth());
  EXPECT_EQ(nullptr, workflow->GetMinDimensions());
  ASSERT_NE(nullptr, workflow->GetMaxDimensions());
  EXPECT_EQ(800, workflow->GetMaxDimensions()->GetWidth());
  EXPECT_EQ(0, workflow->GetMaxDimensions()->GetHeight());
  EXPECT_EQ(nullptr, workflow->GetInitialDimensions());
  EXPECT_EQ(nullptr, workflow->GetPostAuthWorkflow());

  const auto auth = Read(R"({"initialAuth": {"clientId": "c", "scope": "s"}})");
  ASSERT_TRUE(auth && auth->GetInitialAuth());
  EXPECT_EQ("token", auth->GetInitialAuth()->GetResponseType());
  // Reading fills in "token" only when the key is missing. An empty text stays empty in the object
  // and turns into "token" when written.
  const auto emptyType =
      Read(R"({"initialAuth": {"clientId": "c", "scope": "s", "responseType": ""}})");
  ASSERT_TRUE(emptyType && emptyType->GetInitialAuth());
  EXPECT_EQ("", emptyType->GetInitialAuth()->GetResponseType());
  std::string text;
  ASSERT_TRUE(emptyType->GetInitialAuth()->Serialize(text));
  EXPECT_NE(std::string::npos, text.find("\"responseType\" : \"token\""));
}

TEST(WorkflowEntityTest, FollowUpWorkflowInheritsFromTheOuterOne) {
  const auto workflow = Read(R"({"type": "outer", "id": "o-id", "version": "1",
      "interceptUrl": "https://outer/cb", "entryUrl": "https://outer/entry", "onAbort": "RETRY",
      "chainedWorkflow": true, "initialAuth": {"clientId": "c", "scope": "s"},
      "initialDimensions": {"width": 800, "height": 600},
      "postAuthWorkflow": {"id": "inner-id", "onAbort": "CONTINUE",
          "initialDimensions": {"width": 400, "height": 300},
          "postAuthWorkflow": {"entryUrl": "https://deepest"}}})");
  ASSERT_TRUE(workflow);
  const auto inner = workflow->GetPostAuthWorkflow();
  ASSERT_TRUE(inner);
  EXPECT_EQ("outer", inner->GetType());
  EXPECT_EQ("inner-id", inner->GetId());
  EXPECT_EQ("1", inner->GetVersion());
  EXPECT_EQ("https://outer/cb", inner->GetInterceptUrl());
  // These three are set on the outer workflow but not handed down, so the inner one shows the
  // defaults.
  EXPECT_EQ("", inner->GetEntryUrl());
  EXPECT_FALSE(inner->GetChainedWorkflow());
  EXPECT_EQ(nullptr, inner->GetInitialAuth());
  EXPECT_EQ(CONTINUE, inner->GetOnAbort());
  ASSERT_NE(nullptr, inner->GetInitialDimensions());
  // Here the outer size wins: 800 x 600 replaces the inner workflow's own 400 x 300.
  EXPECT_EQ(800, inner->GetInitialDimensions()->GetWidth());
  EXPECT_EQ(600, inner->GetInitialDimensions()->GetHeight());
  const auto deepest = inner->GetPostAuthWorkflow();
  ASSERT_TRUE(deepest);
  EXPECT_EQ("https://deepest", deepest->GetEntryUrl());
  // Values pass down one level at a time, so the id comes from the direct outer workflow and not
  // from the outermost "o-id".
  EXPECT_EQ("inner-id", deepest->GetId());
  EXPECT_EQ(CONTINUE, deepest->GetOnAbort());  // no key of its own: the outer one's

  // ABORT is also the field's default, so the reader has to tell a missing key from an explicit
  // ABORT for RETRY to arrive here.
  const auto noAbort = Read(R"({"onAbort": "RETRY", "postAuthWorkflow": {}})");
  ASSERT_TRUE(noAbort && noAbort->GetPostAuthWorkflow());
  EXPECT_EQ(RETRY, noAbort->GetPostAuthWorkflow()->GetOnAbort());
}

TEST(WorkflowEntityTest, WriterEmitsTheTwoNullsAndOmitsAbsentKeys) {
  const WorkflowEntity workflow("EMBEDDED_BROWSER_WORKFLOW", "1", "id", "", "https://e",
                                "https://i", false, CONTINUE, nullptr, "", nullptr, nullptr,
                                nullptr, nullptr);
  std::string text;
  ASSERT_TRUE(workflow.Serialize(text));
  Json::Value value;
  ASSERT_TRUE(Json::Reader().parse(text, value));
  // With no size and an empty content, these two keys are still written, as JSON null. isMember
  // comes first because operator[] on a non-const value adds a missing key as null, which would
  // make the isNull check pass by itself.
  EXPECT_TRUE(value.isMember("initialDimensions") && value["initialDimensions"].isNull());
  EXPECT_TRUE(value.isMember("initialContent") && value["initialContent"].isNull());
  for (const char* absent : {"initialAuth", "minDimensions", "maxDimensions", "postAuthWorkflow"}) {
    EXPECT_FALSE(value.isMember(absent)) << absent;
  }
  EXPECT_EQ("CONTINUE", value["onAbort"].asString());
  // Finding the text at position 0 fixes the indentation by tabs and the sorted keys at once.
  EXPECT_EQ(0u, text.find("{\n\t\"chainedWorkflow\" : false,\n\t\"entryUrl\""));
}

TEST(WorkflowEntityTest, RoundTrip) {
  // The three sizes differ, and the response type is not the default, so a member that is mixed up
  // or lost on reading changes the second text.
  const WorkflowEntity workflow(
      "EMBEDDED_BROWSER_AUTH_WORKFLOW", "2", "id", "instance", "https://e", "https://i", true,
      RETRY, std::make_unique<InitialAuthEntity>("c", "s", "code"), "loading",
      std::make_unique<WorkflowDimensions>(400, 300), std::make_unique<WorkflowDimensions>(1600, 1200),
      std::make_unique<WorkflowDimensions>(800, 600), nullptr);
  std::string text;
  ASSERT_TRUE(workflow.Serialize(text));
  const auto back = Read(text);
  ASSERT_TRUE(back);
  std::string again;
  ASSERT_TRUE(back->Serialize(again));
  EXPECT_EQ(text, again);
  EXPECT_EQ("code", back->GetInitialAuth()->GetResponseType());
  EXPECT_EQ(1200, back->GetMaxDimensions()->GetHeight());
}

}  // namespace
}  // namespace zelvo::kor::internal
