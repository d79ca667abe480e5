#ifndef INSTALLER_CONFIG_CONFIG_XML_H_
#define INSTALLER_CONFIG_CONFIG_XML_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

struct ProductInfoFacts;

// The installer's configuration: one map of text keys to text values, laid in layers during
// pre-initialisation (the bundle's config.xml, the embedded payload, the signed configuration
// file's properties through setValue, the "environment" option through setEnvironment) and
// read through the accessors below. Keys are case-sensitive; a missing key reads as empty.
//
// The six service bases are base URLs that any layer may set under "cdnBaseUrlStage",
// "cdnBaseUrlQE", "cdnBaseUrlProduction", "serviceBaseUrlStage", "serviceBaseUrlQE" and
// "serviceBaseUrlProduction"; each defaults to a ".invalid" host.
//
// Thread safety: every operation may be called from any thread; the map is guarded by one lock.
class ConfigXml {
 public:
  ConfigXml() = default;
  ConfigXml(const ConfigXml&) = delete;
  ConfigXml& operator=(const ConfigXml&) = delete;

  // Replaces the whole map with the root element's children (first of a name wins); false,
  // with the map unchanged, for text that is not a well-formed document.
  bool loadConfigXml(const std::string& xmlText);
  // Lays the embedded payload over the map; false, with nothing changed, for text that is not
  // JSON. `runsTranslated` selects the payload's "macarm64" architecture entry.
  bool applyEmbeddedJson(const std::string& jsonText, bool runsTranslated = false);

  void setValue(const std::string& key, const std::string& value);
  void setEnvironment(const std::string& value);
  void setIgnoreProductInstall();
  // A `generatedFlag` of exactly "true" marks the GUID as generated; "false" never clears it.
  void setContextGuid(const std::string& guid, const std::string& generatedFlag);

  std::string getSapCode() const;  // upper-cased
  std::string getSecondarySapCode() const;
  std::string getVersion() const;
  std::string getProductName() const;
  // Hexadecimal after "0x" or "0X", decimal otherwise; 0 when absent or not a number.
  uint64_t getProductSize() const;
  std::string getLocale() const;
  std::string getEnvironment() const;  // upper-cased
  std::string getManifestUrl() const;
  std::string getContextID() const;
  std::string getComponent() const;
  std::string getVisitorGuid() const;
  std::string getCampaignId() const;
  std::string getVariationId() const;
  std::string getContextParams() const;
  std::string getContextParamsString() const;
  std::string getContextComName() const;
  std::string getContextSvcName() const;
  std::string getUserGuid() const;
  std::string getActionList() const;
  std::string getBrowser() const;

  bool isStage() const;
  bool isOVDOnly() const;
  bool isInAppInstaller() const;
  bool isIgnoreProductInstall() const;

  std::string getServiceBaseUrl(bool cdn) const;
  std::string getPackageServiceUrl() const;
  std::string getFeatureServiceUrl() const;
  std::string getProductServiceUrl(bool cdn) const;
  // Base URL of the home-content service (onboarding, questionnaire, answers):
  // "homeContentServiceUrl" when set, else the stage or the production service base by isStage.
  std::string getHomeContentServiceUrl() const;
  // Base URLs of the analytics ingest and event-tracking services ("ingestServiceUrl",
  // "eventServiceUrl"); empty: the environment's own hosts.
  std::string getIngestServiceUrl() const;
  std::string getEventServiceUrl() const;
  // The key the ingest service knows the installer by ("ingestApiKey"), by default
  // "ovinstaller-service".
  std::string getIngestApiKey() const;

  // The context GUID, made and stored on first use; `generated` is "true" when this process
  // (or the process that handed the GUID over) made it, else "false".
  std::string getOrCreateContextGuid(std::string& generated);
  std::string getContextGuid();

  // Writes productInfo.xml for the desktop service; `facts` carries what the rest of the run
  // knows (catalogue, feature data, workflow state, hand-over flag).
  bool writeProductInfoXml(const std::string& path, bool includeActionList, bool includeProduct,
                           const ProductInfoFacts& facts);

 private:
  std::string value(const std::string& key) const;
  std::optional<std::string> find(const std::string& key) const;
  std::string baseUrl(const char* key, const char* fallback) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
  bool contextGuidGenerated_ = false;
};

#endif  // INSTALLER_CONFIG_CONFIG_XML_H_
