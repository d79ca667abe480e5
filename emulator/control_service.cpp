/*
 * Serves a control interface through which a test reads what the emulator has seen and scripts
 * what it does next. Answer picks a handler by the rest of the path after the control prefix and
 * checks the method for it. The reading calls turn the request log, the configuration and the
 * service records into JSON. The writing calls change the scripted faults and sign-ins, and they
 * parse a posted body completely first, so a bad body leaves everything as it was.
 */
#include "emulator/control_service.h"

#include <string>

#include "emulator/scenario.h"
#include "emulator/service_paths.h"
#include "emulator/web_text.h"

namespace emulator {
namespace {

Json::Value RequestJson(const RecordedRequest& request) {
  Json::Value json(Json::objectValue);
  json["method"] = request.method;
  json["path"] = request.path;
  json["target"] = request.target;
  // The cast names one of jsoncpp's own integer types, since Json::Value has a constructor for
  // each and another integer type may match none of them exactly.
  json["number"] = Json::UInt64(request.number);
  json["body"] = request.body;
  // An object holds one value per name, so repeated headers have to be joined: "a" and then "b"
  // under one name read "a, b". Names that differ only in case would stay separate keys.
  Json::Value headers(Json::objectValue);
  for (const auto& [name, value] : request.headers) {
    // Headers given more than once read as one list, as HTTP allows.
    headers[name] = headers.isMember(name) ? headers[name].asString() + ", " + value : value;
  }
  json["headers"] = headers;
  return json;
}

Reply BadRequest(const std::string& error) {
  Json::Value body(Json::objectValue);
  body["error"] = error;
  return JsonReply(400, body);
}

}  // namespace

Reply ControlService::Answer(const RecordedRequest& request, const ServerInfo&) {
  // Relies on the path starting with the control prefix; substr throws when the path is shorter
  // than that. The rest keeps its slash, as in "/requests".
  const std::string call = request.path.substr(std::string(kControlPrefix).size());
  if (call == "/requests") return request.method == "GET" ? Requests(request) : MethodNotAllowed("GET");
  if (call == "/faults") {
    return request.method == "POST" || request.method == "DELETE" ? Faults(request)
                                                                  : MethodNotAllowed("POST, DELETE");
  }
  if (call == "/sign-ins") return request.method == "POST" ? SignIns(request) : MethodNotAllowed("POST");
  if (call == "/configuration") {
    return request.method == "GET" ? Configuration() : MethodNotAllowed("GET");
  }
  if (call == "/records") return request.method == "GET" ? Records() : MethodNotAllowed("GET");
  return StatusReply(404);
}

Reply ControlService::Requests(const RecordedRequest& request) const {
  const FormFields query = QueryFields(request.target);
  // It is the presence of the field that decides, not its value: without it the whole log is
  // listed, with it only the requests to that path.
  const auto path = query.find("path");
  Json::Value list(Json::arrayValue);
  for (const RecordedRequest& recorded :
       path == query.end() ? log_.All() : log_.To(path->second)) {
    list.append(RequestJson(recorded));
  }
  return JsonReply(200, list);
}

Reply ControlService::Faults(const RecordedRequest& request) {
  // Answer lets only POST and DELETE through, so whatever passes this branch is a POST.
  if (request.method == "DELETE") {
    faults_.Clear();
    return StatusReply(204);
  }
  Json::Value body;
  std::vector<ScriptedFault> faults;
  std::string error;
  // Text that is not JSON gets a fixed message, while JSON that does not describe faults gets the
  // parser's own, which says more.
  if (!ParseJson(request.body, body)) return BadRequest("the body is not JSON");
  if (!ParseFaults(body, faults, error)) return BadRequest(error);
  AddFaults(faults, faults_);
  return StatusReply(204);
}

Reply ControlService::SignIns(const RecordedRequest& request) {
  Json::Value body;
  // Keyed by the sign-in's number, so one body can hold only one outcome for each.
  std::map<size_t, ScriptedSignIn> signIns;
  std::string error;
  if (!ParseJson(request.body, body)) return BadRequest("the body is not JSON");
  if (!ParseSignIns(body, signIns, error)) return BadRequest(error);
  for (const auto& [number, outcome] : signIns) state_->ScriptSignIn(number, outcome);
  return StatusReply(204);
}

Reply ControlService::Configuration() const {
  const ServicesConfiguration& config = state_->config();
  Json::Value json(Json::objectValue);
  json["interceptUrl"] = config.interceptUrl;
  // Set to an array before the loop, so that without clients the field reads [] and not null. The
  // lists in Records are prepared in the same way.
  json["clients"] = Json::Value(Json::arrayValue);
  for (const ClientConfig& client : config.clients) {
    Json::Value entry(Json::objectValue);
    entry["id"] = client.id;
    entry["secret"] = client.secret;
    json["clients"].append(entry);
  }
  // Indexing a member that does not exist creates it, so the first assignment makes `account` an
  // object.
  json["account"]["email"] = config.account.email;
  json["account"]["password"] = config.account.password;
  json["account"]["userId"] = config.account.userId;
  return JsonReply(200, json);
}

Reply ControlService::Records() const {
  Json::Value json(Json::objectValue);
  json["answers"] = Json::Value(Json::arrayValue);
  for (const PostedAnswers& answers : records_->answers()) {
    Json::Value entry(Json::objectValue);
    entry["context"] = answers.context;
    // The posted body goes in as a string, even when it is JSON itself, so a reader has to parse
    // it a second time.
    entry["body"] = answers.body;
    json["answers"].append(entry);
  }
  json["ingestEvents"] = Json::Value(Json::arrayValue);
  // These events are held as JSON values and are nested directly, unlike the bodies in the other
  // lists, which are strings.
  for (const Json::Value& event : records_->ingestEvents()) json["ingestEvents"].append(event);
  json["trackedEvents"] = Json::Value(Json::arrayValue);
  for (const TrackedEvent& event : records_->trackedEvents()) {
    Json::Value entry(Json::objectValue);
    entry["guid"] = event.guid;
    entry["body"] = event.body;
    json["trackedEvents"].append(entry);
  }
  json["uploadedLogs"] = Json::Value(Json::arrayValue);
  for (const UploadedLog& log : records_->uploadedLogs()) {
    Json::Value entry(Json::objectValue);
    entry["clientId"] = log.clientId;
    entry["content"] = log.content;
    json["uploadedLogs"].append(entry);
  }
  return JsonReply(200, json);
}

}  // namespace emulator
