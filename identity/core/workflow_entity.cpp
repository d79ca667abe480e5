/*
 * Converts workflow descriptions between JSON and objects, including the nested sign-in settings,
 * window dimensions and a follow-up workflow of the same type. Deserialize parses the text and
 * FromJson recurses through Read, where each follow-up workflow takes missing values from the one
 * around it. Errors are contained by level: a bad scalar makes its own object unreadable, and an
 * unreadable nested object is simply absent from its parent. Writing goes the other way through
 * the ToJson methods, and the Serialize methods turn exceptions into false.
 */
#include "identity/core/workflow_entity.h"

#include <json/json.h>

#include <exception>

#include "identity/infra/text_utils.h"

namespace zelvo::kor::internal {
namespace {

// A member as text the way the JSON library converts a scalar; throws for an array or object.
std::string Text(const Json::Value& object, const char* key, const std::string& fallback = "") {
  // The fallback stands in only for a missing member. One that is present but null converts to an
  // empty text.
  return object.isMember(key) ? object[key].asString() : fallback;
}

// Dimensions are held by unique_ptr, so a follow-up workflow needs its own copy and cannot share
// the outer one's.
std::unique_ptr<WorkflowDimensions> CopyOf(const WorkflowDimensions* dimensions) {
  return dimensions != nullptr ? std::make_unique<WorkflowDimensions>(*dimensions) : nullptr;
}

// A nested member read by `read` when present and not null; absent when it cannot be read.
template <typename T, typename Reader>
std::unique_ptr<T> Nested(const Json::Value& object, const char* key, Reader read) {
  if (!object.isMember(key) || object[key].isNull()) return nullptr;
  return read(object[key]);
}

}  // namespace

// Takes ABORT as the default, so a value outside the enumeration is also written as a name that
// can be read back.
std::string OnAbortToString(OnAbortAction action) {
  switch (action) {
    case RETRY: return "RETRY";
    case CONTINUE: return "CONTINUE";
    default: return "ABORT";
  }
}

// Case does not matter, so "retry" gives RETRY. Empty or unknown text gives ABORT and is not
// reported as an error.
OnAbortAction OnAbortFromString(const std::string& text) {
  std::string name = text;
  std::string continueName = "CONTINUE";
  if (EqualsIgnoreCase(name, continueName)) return CONTINUE;
  std::string retryName = "RETRY";
  if (EqualsIgnoreCase(name, retryName)) return RETRY;
  return ABORT;
}

InitialAuthEntity::InitialAuthEntity(std::string clientId, std::string scope,
                                     std::string responseType)
    : clientId_(std::move(clientId)),
      scope_(std::move(scope)),
      responseType_(std::move(responseType)) {}

std::unique_ptr<InitialAuthEntity> InitialAuthEntity::FromJson(const Json::Value& value) {
  if (!value.isObject()) return nullptr;
  try {
    // A null responseType arrives as an empty text here, not as "token"; ToJson makes up for that
    // by writing "token" for an empty one.
    return std::make_unique<InitialAuthEntity>(Text(value, "clientId"), Text(value, "scope"),
                                               Text(value, "responseType", "token"));
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool InitialAuthEntity::ToJson(Json::Value& value) const {
  value = Json::Value(Json::objectValue);
  value["clientId"] = clientId_;
  value["scope"] = scope_;
  value["responseType"] = responseType_.empty() ? "token" : responseType_;
  return true;
}

bool InitialAuthEntity::Serialize(std::string& text) const {
  try {
    Json::Value value;
    ToJson(value);
    // The text is assigned last, so a failure while building the value leaves the caller's string
    // unchanged.
    text = Json::writeString(Json::StreamWriterBuilder(), value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::unique_ptr<WorkflowDimensions> WorkflowDimensions::FromJson(const Json::Value& value) {
  if (!value.isObject()) return nullptr;
  try {
    // A missing or null side is 0. A side given as text, or too large for an int, throws and drops
    // the whole pair, not just that side.
    return std::make_unique<WorkflowDimensions>(value.get("width", 0).asInt(),
                                                value.get("height", 0).asInt());
  } catch (const std::exception&) {
    return nullptr;
  }
}

bool WorkflowDimensions::ToJson(Json::Value& value) const {
  value = Json::Value(Json::objectValue);
  value["width"] = width_;
  value["height"] = height_;
  return true;
}

// Takes the parts as given: a postAuthWorkflow passed in here inherits nothing, since only Read
// calls InheritFrom.
WorkflowEntity::WorkflowEntity(std::string type, std::string version, std::string id,
                               std::string instanceId, std::string entryUrl,
                               std::string interceptUrl, bool chainedWorkflow,
                               OnAbortAction onAbort,
                               std::unique_ptr<InitialAuthEntity> initialAuth,
                               std::string initialContent,
                               std::unique_ptr<WorkflowDimensions> minDimensions,
                               std::unique_ptr<WorkflowDimensions> maxDimensions,
                               std::unique_ptr<WorkflowDimensions> initialDimensions,
                               std::shared_ptr<WorkflowEntity> postAuthWorkflow)
    : type_(std::move(type)),
      version_(std::move(version)),
      id_(std::move(id)),
      instanceId_(std::move(instanceId)),
      entryUrl_(std::move(entryUrl)),
      interceptUrl_(std::move(interceptUrl)),
      chainedWorkflow_(chainedWorkflow),
      onAbort_(onAbort),
      initialAuth_(std::move(initialAuth)),
      initialContent_(std::move(initialContent)),
      minDimensions_(std::move(minDimensions)),
      maxDimensions_(std::move(maxDimensions)),
      initialDimensions_(std::move(initialDimensions)),
      postAuthWorkflow_(std::move(postAuthWorkflow)) {}

std::unique_ptr<WorkflowEntity> WorkflowEntity::Deserialize(const std::string& text, bool& ok) {
  // Set before anything can fail, so each early return and the catch report failure without
  // touching it again.
  ok = false;
  try {
    Json::Value root;
    std::string errors;
    const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    // Malformed text returns false, but JsonCpp throws when the nesting goes past its stack limit,
    // which is why the parsing also sits inside the try.
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return nullptr;
    std::unique_ptr<WorkflowEntity> workflow = FromJson(root);
    ok = workflow != nullptr;
    return workflow;
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::unique_ptr<WorkflowEntity> WorkflowEntity::FromJson(const Json::Value& value) {
  // Null is accepted and yields a workflow with its default values, so the text "null"
  // deserializes with ok true; an array or a scalar is refused.
  if (!value.isObject() && !value.isNull()) return nullptr;
  auto workflow = std::make_unique<WorkflowEntity>();
  try {
    // Read may throw after filling some members. The half-filled workflow is then dropped and
    // never handed out.
    workflow->Read(value);
  } catch (const std::exception&) {
    return nullptr;
  }
  return workflow;
}

// The order matters: this workflow's own members are read before the follow-up one, which copies
// from them at the end.
void WorkflowEntity::Read(const Json::Value& value) {
  if (value.isNull()) return;
  type_ = Text(value, "type");
  id_ = Text(value, "id");
  instanceId_ = Text(value, "instanceId");
  version_ = Text(value, "version");
  entryUrl_ = Text(value, "entryUrl");
  interceptUrl_ = Text(value, "interceptUrl");
  // Absent keeps the member's initial value, while a text such as "true" is not convertible,
  // throws, and makes the whole workflow unreadable.
  if (value.isMember("chainedWorkflow")) chainedWorkflow_ = value["chainedWorkflow"].asBool();
  if (value.isMember("onAbort")) onAbort_ = OnAbortFromString(value["onAbort"].asString());
  initialContent_ = Text(value, "initialContent");
  initialAuth_ = Nested<InitialAuthEntity>(value, "initialAuth", InitialAuthEntity::FromJson);
  initialDimensions_ =
      Nested<WorkflowDimensions>(value, "initialDimensions", WorkflowDimensions::FromJson);
  minDimensions_ = Nested<WorkflowDimensions>(value, "minDimensions", WorkflowDimensions::FromJson);
  maxDimensions_ = Nested<WorkflowDimensions>(value, "maxDimensions", WorkflowDimensions::FromJson);
  std::unique_ptr<WorkflowEntity> postAuth =
      Nested<WorkflowEntity>(value, "postAuthWorkflow", WorkflowEntity::FromJson);
  if (postAuth != nullptr) {
    // Whether onAbort was given is asked of the JSON because the parsed value cannot tell: an
    // explicit ABORT and a default look alike. The member is sure to be an object at this point,
    // since null and other kinds have left postAuth empty.
    postAuth->InheritFrom(*this, value["postAuthWorkflow"].isMember("onAbort"));
    postAuthWorkflow_ = std::move(postAuth);
  }
}

// Texts and dimensions follow opposite rules. A text is taken over only where this workflow has
// none, but dimensions set on the outer workflow replace this one's: with 400 by 300 outside and
// 200 by 100 here, the result is 400 by 300. The entry URL, initial content, sign-in settings and
// chained flag are not inherited.
void WorkflowEntity::InheritFrom(const WorkflowEntity& outer, bool ownOnAbort) {
  for (auto field : {&WorkflowEntity::interceptUrl_, &WorkflowEntity::type_, &WorkflowEntity::id_,
                     &WorkflowEntity::instanceId_, &WorkflowEntity::version_}) {
    if ((this->*field).empty()) this->*field = outer.*field;
  }
  if (outer.initialDimensions_) initialDimensions_ = CopyOf(outer.initialDimensions_.get());
  if (outer.minDimensions_) minDimensions_ = CopyOf(outer.minDimensions_.get());
  if (outer.maxDimensions_) maxDimensions_ = CopyOf(outer.maxDimensions_.get());
  if (!ownOnAbort) onAbort_ = outer.onAbort_;
}

bool WorkflowEntity::ToJson(Json::Value& value) const {
  value = Json::Value(Json::objectValue);
  value["type"] = type_;
  value["id"] = id_;
  value["instanceId"] = instanceId_;
  value["version"] = version_;
  value["entryUrl"] = entryUrl_;
  value["interceptUrl"] = interceptUrl_;
  value["chainedWorkflow"] = chainedWorkflow_;
  // Written every time, so when the text is read back a follow-up workflow counts as having its
  // own onAbort and keeps it.
  value["onAbort"] = OnAbortToString(onAbort_);
  // Indexing creates the member and ToJson fills it in place; the members skipped when absent do
  // not appear in the output at all.
  if (initialAuth_) initialAuth_->ToJson(value["initialAuth"]);
  if (minDimensions_) minDimensions_->ToJson(value["minDimensions"]);
  if (maxDimensions_) maxDimensions_->ToJson(value["maxDimensions"]);
  if (initialDimensions_) {
    initialDimensions_->ToJson(value["initialDimensions"]);
  } else {
    // Unlike the other two dimensions, a missing initial one is written as an explicit null, and
    // so is empty initial content below. Read takes both back as absent and empty.
    value["initialDimensions"] = Json::Value();
  }
  value["initialContent"] = initialContent_.empty() ? Json::Value() : Json::Value(initialContent_);
  if (postAuthWorkflow_ && !postAuthWorkflow_->ToJson(value["postAuthWorkflow"])) return false;
  return true;
}

bool WorkflowEntity::Serialize(std::string& text) const {
  try {
    Json::Value value;
    if (!ToJson(value)) return false;
    text = Json::writeString(Json::StreamWriterBuilder(), value);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace zelvo::kor::internal
