#include "emulator/scenario.h"

#include <fstream>
#include <iterator>
#include <set>
#include <utility>

#include "emulator/web_text.h"

namespace emulator {
namespace {

// Reads the members of one JSON object, each of an expected kind; the first problem is kept
// in `error`, named by its place ("faults[2].status"), and so is any member left unread.
class ObjectReader {
 public:
  ObjectReader(const Json::Value& value, std::string place, std::string& error)
      : value_(value), place_(std::move(place)), error_(error) {
    if (!value_.isObject()) Fail(place_ + " is not an object");
  }

  const Json::Value* Member(const char* name) {
    known_.insert(name);
    if (!error_.empty() || !value_.isObject() || !value_.isMember(name)) return nullptr;
    return &value_[name];
  }
  std::string Place(const char* name) const { return place_ + "." + name; }

  void Text(const char* name, std::string& out) {
    if (const Json::Value* member = Member(name)) {
      member->isString() ? void(out = member->asString()) : Fail(Place(name) + " is not a text");
    }
  }
  void Number(const char* name, uint64_t& out) {
    if (const Json::Value* member = Member(name)) {
      member->isUInt64() ? void(out = member->asUInt64())
                         : Fail(Place(name) + " is not a whole number from 0");
    }
  }
  void Flag(const char* name, bool& out) {
    if (const Json::Value* member = Member(name)) {
      member->isBool() ? void(out = member->asBool()) : Fail(Place(name) + " is not true or false");
    }
  }
  void Texts(const char* name, std::vector<std::string>& out) {
    const Json::Value* member = Member(name);
    if (member == nullptr) return;
    if (!member->isArray()) return Fail(Place(name) + " is not an array of texts");
    out.clear();
    for (const Json::Value& item : *member) {
      if (!item.isString()) return Fail(Place(name) + " is not an array of texts");
      out.push_back(item.asString());
    }
  }
  // Any JSON value, kept as its text.
  void JsonText(const char* name, std::string& out) {
    if (const Json::Value* member = Member(name)) out = CompactJson(*member);
  }

  void Fail(const std::string& message) {
    if (error_.empty()) error_ = message;
  }
  // False when anything failed or a member was not read.
  bool Finish() {
    if (error_.empty() && value_.isObject()) {
      for (const std::string& name : value_.getMemberNames()) {
        if (!known_.contains(name)) Fail(place_ + " has an unknown member \"" + name + "\"");
      }
    }
    return error_.empty();
  }

 private:
  const Json::Value& value_;
  const std::string place_;
  std::string& error_;
  std::set<std::string> known_;
};

// Calls `read` for each element of an array, or once for a single object.
template <typename ReadOne>
bool ForEachObject(const Json::Value& value, const std::string& place, std::string& error,
                   ReadOne read) {
  if (!value.isArray()) return read(value, place);
  for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
    if (!read(value[i], place + "[" + std::to_string(i) + "]")) return false;
  }
  return error.empty();
}

bool ReadFault(const Json::Value& value, const std::string& place, std::string& error,
               ScriptedFault& scripted) {
  ObjectReader reader(value, place, error);
  uint64_t request = 0, count = 1, status = 0, delayMs = 0, afterBytes = 0;
  bool always = false, wrongAcknowledgement = false, proxyAuthentication = false;
  std::string interrupt;
  Fault& fault = scripted.fault;
  reader.Text("path", scripted.path);
  reader.Number("request", request);
  reader.Number("count", count);
  reader.Flag("always", always);
  reader.Number("status", status);
  reader.Text("body", fault.body);
  if (const Json::Value* headers = reader.Member("headers")) {
    if (!headers->isObject()) reader.Fail(reader.Place("headers") + " is not an object");
    for (const std::string& name : headers->getMemberNames()) {
      if (!(*headers)[name].isString()) {
        reader.Fail(reader.Place("headers") + "." + name + " is not a text");
      } else {
        fault.headers.emplace_back(name, (*headers)[name].asString());
      }
    }
  }
  reader.Number("delayMs", delayMs);
  reader.Text("interrupt", interrupt);
  const bool hasAfterBytes = reader.Member("afterBytes") != nullptr;
  reader.Number("afterBytes", afterBytes);
  reader.Flag("ignoreRange", fault.ignoreRange);
  reader.Flag("changeETag", fault.changeETag);
  reader.Flag("wrongAcknowledgement", wrongAcknowledgement);
  reader.Flag("proxyAuthentication", proxyAuthentication);
  if (!reader.Finish()) return false;

  if (scripted.path.empty() || scripted.path.front() != '/') {
    error = place + ".path must be a path beginning with /";
  } else if (always == (request != 0)) {
    error = place + " needs either \"request\" (from 1) or \"always\": true";
  } else if (count == 0) {
    error = place + ".count must be at least 1";
  } else if (status != 0 && (status < 100 || status > 599)) {
    error = place + ".status must be an HTTP status";
  } else if (delayMs > 600'000) {
    error = place + ".delayMs must be at most 600000";
  }
  static const std::map<std::string, Interruption> kInterruptions = {
      {"drop", Interruption::kDrop}, {"stall", Interruption::kStall}, {"reset", Interruption::kReset}};
  if (!interrupt.empty()) {
    const auto found = kInterruptions.find(interrupt);
    if (found == kInterruptions.end()) {
      error = place + ".interrupt must be drop, stall or reset";
    } else {
      fault.interruption = found->second;
      if (hasAfterBytes) fault.interruptAfterBytes = afterBytes;
    }
  }
  if (!error.empty()) return false;

  scripted.always = always;
  scripted.first = static_cast<size_t>(request);
  scripted.count = static_cast<size_t>(count);
  fault.delayMs = static_cast<int>(delayMs);
  if (status != 0) fault.status = static_cast<int>(status);
  if (proxyAuthentication) {
    fault.status = 407;
    fault.headers.emplace_back("Proxy-Authenticate", "Basic realm=\"zov-services\"");
  }
  if (wrongAcknowledgement) {
    fault.status = 200;
    fault.headers = {{"Content-Type", "text/xml"}};
    fault.body =
        "<EventList><EventAck eventGuid=\"00000000-0000-0000-0000-000000000000\"/></EventList>";
  }
  return true;
}

bool ReadSignIn(const Json::Value& value, const std::string& place, std::string& error,
                std::map<size_t, ScriptedSignIn>& signIns) {
  ObjectReader reader(value, place, error);
  uint64_t number = 0;
  std::string outcome;
  ScriptedSignIn signIn;
  reader.Number("number", number);
  reader.Text("outcome", outcome);
  reader.Text("error", signIn.error);
  if (!reader.Finish()) return false;
  static const std::map<std::string, SignInOutcome> kOutcomes = {
      {"device_token", SignInOutcome::kDeviceToken}, {"error", SignInOutcome::kError},
      {"type3", SignInOutcome::kType3},              {"social", SignInOutcome::kSocial},
      {"social_error", SignInOutcome::kSocialError}};
  const auto found = kOutcomes.find(outcome);
  if (number == 0) {
    error = place + ".number must be at least 1";
  } else if (found == kOutcomes.end()) {
    error = place + ".outcome must be device_token, error, type3, social or social_error";
  } else if (signIn.error.empty()) {
    error = place + ".error must not be empty";
  }
  if (!error.empty()) return false;
  signIn.outcome = found->second;
  signIns[static_cast<size_t>(number)] = signIn;
  return true;
}

bool ReadAccount(const Json::Value& value, std::string& error, AccountConfig& account) {
  ObjectReader reader(value, "account", error);
  reader.Text("email", account.email);
  reader.Text("password", account.password);
  reader.Text("userId", account.userId);
  reader.Text("firstName", account.firstName);
  reader.Text("lastName", account.lastName);
  reader.Text("displayName", account.displayName);
  reader.Text("countryCode", account.countryCode);
  reader.Text("accountType", account.accountType);
  reader.Text("serviceLevel", account.serviceLevel);
  reader.Text("serviceCode", account.serviceCode);
  reader.Texts("organizations", account.organizationIds);
  if (!reader.Finish()) return false;
  if (account.email.empty() || account.password.empty()) {
    error = "account.email and account.password must not be empty";
  }
  return error.empty();
}

bool ReadClients(const Json::Value& value, std::string& error, std::vector<ClientConfig>& clients) {
  if (!value.isArray()) {
    error = "clients is not an array";
    return false;
  }
  clients.clear();
  return ForEachObject(value, "clients", error, [&](const Json::Value& item, const std::string& place) {
    ObjectReader reader(item, place, error);
    ClientConfig client;
    reader.Text("id", client.id);
    reader.Text("secret", client.secret);
    if (!reader.Finish()) return false;
    if (client.id.empty()) error = place + ".id must not be empty";
    // A client without a secret of its own gets a random one.
    if (client.secret.empty()) client.secret = RandomToken(24);
    clients.push_back(client);
    return error.empty();
  });
}

bool ReadProducts(const Json::Value& value, std::string& error, std::vector<ProductConfig>& products) {
  if (!value.isArray()) {
    error = "products is not an array";
    return false;
  }
  products.clear();
  return ForEachObject(value, "products", error, [&](const Json::Value& item, const std::string& place) {
    ObjectReader reader(item, place, error);
    ProductConfig product;
    reader.Text("sapCode", product.sapCode);
    reader.Text("version", product.version);
    reader.Text("compatibilityCheckScript", product.compatibilityCheckScript);
    reader.Texts("osRanges", product.osRanges);
    reader.Texts("locales", product.locales);
    reader.Text("bundleId", product.bundleId);
    reader.Text("systemRequirementURL", product.systemRequirementUrl);
    reader.Text("isVersionDisabled", product.isVersionDisabled);
    reader.Text("translationModeEnabled", product.translationModeEnabled);
    if (!reader.Finish()) return false;
    if (product.sapCode.empty() || product.version.empty()) {
      error = place + " needs a sapCode and a version";
    }
    products.push_back(product);
    return error.empty();
  });
}

bool ReadFeatures(const Json::Value& value, std::string& error, std::vector<FeatureConfig>& features) {
  if (!value.isArray()) {
    error = "features is not an array";
    return false;
  }
  features.clear();
  return ForEachObject(value, "features", error, [&](const Json::Value& item, const std::string& place) {
    ObjectReader reader(item, place, error);
    FeatureConfig feature;
    reader.Text("id", feature.id);
    reader.Text("state", feature.state);
    // A JSON value is kept as its text; a text is taken as it stands (for XML values).
    if (const Json::Value* data = reader.Member("data")) {
      feature.data = data->isString() ? data->asString() : CompactJson(*data);
    }
    if (!reader.Finish()) return false;
    if (feature.id.empty()) error = place + ".id must not be empty";
    features.push_back(feature);
    return error.empty();
  });
}

}  // namespace

bool ParseFaults(const Json::Value& value, std::vector<ScriptedFault>& faults, std::string& error) {
  return ForEachObject(value, "faults", error, [&](const Json::Value& item, const std::string& place) {
    ScriptedFault fault;
    if (!ReadFault(item, place, error, fault)) return false;
    faults.push_back(std::move(fault));
    return true;
  });
}

bool ParseSignIns(const Json::Value& value, std::map<size_t, ScriptedSignIn>& signIns,
                  std::string& error) {
  return ForEachObject(value, "signIns", error,
                       [&](const Json::Value& item, const std::string& place) {
                         return ReadSignIn(item, place, error, signIns);
                       });
}

bool ParseScenario(const std::string& text, const ServicesConfiguration& base, Scenario& scenario,
                   std::string& error) {
  Json::Value root;
  if (!ParseJson(text, root)) {
    error = "the scenario is not JSON";
    return false;
  }
  scenario = Scenario{base, {}};
  ServicesConfiguration& services = scenario.services;
  ObjectReader reader(root, "scenario", error);
  reader.Text("interceptUrl", services.interceptUrl);
  reader.Number("tokenLifetimeMs", services.tokenLifetimeMs);
  reader.Number("logUploadLimitBytes", services.logUploadLimitBytes);
  reader.JsonText("onboarding", services.onboardingContent);
  reader.JsonText("questionnaire", services.questionnaireContent);
  if (const Json::Value* clients = reader.Member("clients")) {
    ReadClients(*clients, error, services.clients);
  }
  if (const Json::Value* account = reader.Member("account")) {
    ReadAccount(*account, error, services.account);
  }
  if (const Json::Value* products = reader.Member("products")) {
    ReadProducts(*products, error, services.products);
  }
  if (const Json::Value* features = reader.Member("features")) {
    ReadFeatures(*features, error, services.features);
  }
  if (const Json::Value* signIns = reader.Member("signIns")) {
    ParseSignIns(*signIns, services.signIns, error);
  }
  if (const Json::Value* faults = reader.Member("faults")) ParseFaults(*faults, scenario.faults, error);
  if (!reader.Finish()) return false;
  std::string& intercept = services.interceptUrl;
  while (intercept.ends_with('/')) intercept.pop_back();
  if (!intercept.starts_with("https://") && !intercept.starts_with("http://")) {
    error = "interceptUrl must be an http or https address";
  } else if (intercept.find_first_of("?#", intercept.find("//") + 2) != std::string::npos) {
    error = "interceptUrl must have no query or fragment";
  }
  return error.empty();
}

bool LoadScenarioFile(const std::string& path, const ServicesConfiguration& base,
                      Scenario& scenario, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read the scenario file " + path;
    return false;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!ParseScenario(text, base, scenario, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

void AddFaults(const std::vector<ScriptedFault>& faults, FaultScript& script) {
  for (const ScriptedFault& scripted : faults) {
    if (scripted.always) {
      script.AddAlways(scripted.path, scripted.fault);
    } else {
      script.AddBurst(scripted.path, scripted.first, scripted.count, scripted.fault);
    }
  }
}

}  // namespace emulator
