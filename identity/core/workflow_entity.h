#ifndef IDENTITY_CORE_WORKFLOW_ENTITY_H_
#define IDENTITY_CORE_WORKFLOW_ENTITY_H_

#include <cstdint>
#include <memory>
#include <string>

namespace Json {
class Value;
}

namespace zelvo::kor::internal {

// What the browser window does when the user abandons a workflow.
enum OnAbortAction : int32_t {
  ABORT = 0,
  CONTINUE = 1,
  RETRY = 2,
};

// "RETRY", "CONTINUE", and "ABORT" for every other value.
std::string OnAbortToString(OnAbortAction action);
// CONTINUE and RETRY by name in any case; ABORT for every other text.
OnAbortAction OnAbortFromString(const std::string& text);

// The identity-service authorisation a workflow asks for before its first page.
class InitialAuthEntity {
 public:
  InitialAuthEntity(std::string clientId, std::string scope, std::string responseType = "token");

  const std::string& GetClientId() const { return clientId_; }
  const std::string& GetScope() const { return scope_; }
  const std::string& GetResponseType() const { return responseType_; }

  // Null for a value that is not an object or has a member that is no text.
  static std::unique_ptr<InitialAuthEntity> FromJson(const Json::Value& value);
  // {"clientId", "scope", "responseType"}, with "token" for an empty response type.
  bool ToJson(Json::Value& value) const;
  bool Serialize(std::string& text) const;

 private:
  std::string clientId_;
  std::string scope_;
  std::string responseType_;
};

// A window size of a workflow.
class WorkflowDimensions {
 public:
  WorkflowDimensions(int32_t width, int32_t height) : width_(width), height_(height) {}

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }

  // Null for a value that is not an object or has a member that is no number.
  static std::unique_ptr<WorkflowDimensions> FromJson(const Json::Value& value);
  bool ToJson(Json::Value& value) const;

 private:
  int32_t width_;
  int32_t height_;
};

// A web workflow the application shows in a browser window on the library's behalf: where it
// starts (`entryUrl`), the address whose loading ends it (`interceptUrl`), what the window does
// on abort, its sizes, an authorisation to obtain first and a workflow that follows it. Read
// from and written to the JSON text the library and the application exchange.
class WorkflowEntity {
 public:
  WorkflowEntity() = default;
  WorkflowEntity(std::string type, std::string version, std::string id, std::string instanceId,
                 std::string entryUrl, std::string interceptUrl, bool chainedWorkflow,
                 OnAbortAction onAbort, std::unique_ptr<InitialAuthEntity> initialAuth,
                 std::string initialContent, std::unique_ptr<WorkflowDimensions> minDimensions,
                 std::unique_ptr<WorkflowDimensions> maxDimensions,
                 std::unique_ptr<WorkflowDimensions> initialDimensions,
                 std::shared_ptr<WorkflowEntity> postAuthWorkflow);

  // The workflow of a JSON text: null and `ok` false for text that is not JSON, a root that is
  // neither an object nor null, or a top-level member that does not convert; a nested member
  // that cannot be read counts as absent. A follow-up workflow inherits from its outer one.
  static std::unique_ptr<WorkflowEntity> Deserialize(const std::string& text, bool& ok);
  static std::unique_ptr<WorkflowEntity> FromJson(const Json::Value& value);
  // The JSON text (tab-indented, keys in order); false, `text` unchanged, when writing fails.
  bool Serialize(std::string& text) const;
  bool ToJson(Json::Value& value) const;

  const std::string& GetType() const { return type_; }
  const std::string& GetVersion() const { return version_; }
  const std::string& GetId() const { return id_; }
  const std::string& GetInstanceId() const { return instanceId_; }
  const std::string& GetEntryUrl() const { return entryUrl_; }
  const std::string& GetInterceptUrl() const { return interceptUrl_; }
  bool GetChainedWorkflow() const { return chainedWorkflow_; }
  OnAbortAction GetOnAbort() const { return onAbort_; }
  const InitialAuthEntity* GetInitialAuth() const { return initialAuth_.get(); }
  const std::string& GetInitialContent() const { return initialContent_; }
  const WorkflowDimensions* GetMinDimensions() const { return minDimensions_.get(); }
  const WorkflowDimensions* GetMaxDimensions() const { return maxDimensions_.get(); }
  const WorkflowDimensions* GetInitialDimensions() const { return initialDimensions_.get(); }
  std::shared_ptr<WorkflowEntity> GetPostAuthWorkflow() const { return postAuthWorkflow_; }

  void SetEntryUrl(const std::string& entryUrl) { entryUrl_ = entryUrl; }
  void SetInitialAuth(std::unique_ptr<InitialAuthEntity> initialAuth) {
    initialAuth_ = std::move(initialAuth);
  }

 private:
  // Fills this workflow from an object (or null); throws for a member that does not convert.
  void Read(const Json::Value& value);
  // Takes what a follow-up workflow does not say itself from its outer workflow.
  void InheritFrom(const WorkflowEntity& outer, bool ownOnAbort);

  std::string type_;
  std::string version_;
  std::string id_;
  std::string instanceId_;
  std::string entryUrl_;
  std::string interceptUrl_;
  bool chainedWorkflow_ = false;
  OnAbortAction onAbort_ = ABORT;
  std::unique_ptr<InitialAuthEntity> initialAuth_;
  std::string initialContent_;
  std::unique_ptr<WorkflowDimensions> minDimensions_;
  std::unique_ptr<WorkflowDimensions> maxDimensions_;
  std::unique_ptr<WorkflowDimensions> initialDimensions_;
  std::shared_ptr<WorkflowEntity> postAuthWorkflow_;
};

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_CORE_WORKFLOW_ENTITY_H_
