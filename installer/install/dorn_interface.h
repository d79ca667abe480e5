/* The C interface of the package-installation library ZelvoDORN.dylib: the functions the
 * installer resolves by name, the records it passes to the start functions and the record the
 * library hands to the progress callback. Shared by the installer and by any library that plays
 * this one, so both sides compile against the same layout (64-bit). Every text is NUL-terminated
 * UTF-8; every status is a 32-bit integer, 0 meaning success. */
#ifndef INSTALLER_INSTALL_DORN_INTERFACE_H_
#define INSTALLER_INSTALL_DORN_INTERFACE_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Event types of DornProgressEvent.eventType; any other value counts as DORN_EVENT_PROGRESS. */
enum DornEventType {
  DORN_EVENT_DOWNLOAD_START = 1,
  DORN_EVENT_DOWNLOAD_END = 2,
  DORN_EVENT_DOWNLOAD_ERROR = 3,
  DORN_EVENT_PROGRESS = 4,
  DORN_EVENT_INSTALL_START = 5
};

/* What the installer answers from the progress callback. */
enum DornCallbackAnswer {
  DORN_ANSWER_NO_RECORD = -1,
  DORN_ANSWER_CONTINUE = 0,
  DORN_ANSWER_HOLD = 2,
  DORN_ANSWER_QUIT_DECLINED = 3,
  DORN_ANSWER_STOP = 4,
  DORN_ANSWER_RETRY = 5
};

/* Status codes: the install results, which are also installer error codes. Code 6 means the
 * desktop application needed no update. */
enum DornStatus {
  DORN_STATUS_SUCCESS = 0,
  DORN_STATUS_ERROR = 1,
  DORN_STATUS_INVALID_LIBRARY_REF = 2,
  DORN_STATUS_INVALID_ARGUMENTS = 3,
  DORN_STATUS_PACKAGE_NOT_GENUINE = 4,
  DORN_STATUS_PACKAGE_NOT_INSTALLED = 5,
  DORN_STATUS_NO_UPDATE_NEEDED = 6,
  DORN_STATUS_INCOMPATIBLE_OS = 21,
  DORN_STATUS_CASE_SENSITIVE_VOLUME = 22,
  DORN_STATUS_INSUFFICIENT_FREE_DISK_SPACE = 23,
  DORN_STATUS_NO_ADMIN_PRIVILEGE = 24,
  DORN_STATUS_INVALID_ARCHITECTURE = 25,
  DORN_STATUS_FILE_NOT_FOUND = 41,
  DORN_STATUS_FILE_CORRUPTED = 42,
  DORN_STATUS_FILE_COPY_ERROR = 43,
  DORN_STATUS_FILE_CREATE_ERROR = 44,
  DORN_STATUS_FILE_DELETE_ERROR = 45,
  DORN_STATUS_FILE_EXTRACTION_ERROR = 46,
  DORN_STATUS_FILE_SET_PERMISSIONS_ERROR = 47,
  DORN_STATUS_FILE_CORRUPTED_APPLICATION_XML = 48,
  DORN_STATUS_FILE_CORRUPTED_DORNX = 49,
  DORN_STATUS_FAILED_TO_BACKUP = 50,
  DORN_STATUS_DATABASE_INIT_ERROR = 62,
  DORN_STATUS_DATABASE_CLOSE_ERROR = 63,
  DORN_STATUS_DATABASE_DELETE_ERROR = 64,
  DORN_STATUS_INVALID_RELATIONSHIP_TYPE = 65,
  DORN_STATUS_INVALID_APPLET_TYPE = 66,
  DORN_STATUS_WUR_RUNNING_FROM_NETWORK_PATH = 71,
  DORN_STATUS_DORN_VALIDATION_FAILURE = 72,
  DORN_STATUS_OV_HELPER_VALIDATION_FAILURE = 73,
  DORN_STATUS_ZELVO_INSTALLER_RUNNING = 81,
  DORN_STATUS_QRM_RUNNING = 82,
  DORN_STATUS_QRM_CLOSE_ERROR = 83,
  DORN_STATUS_NOTIFIER_RUNNING = 84,
  DORN_STATUS_NOTIFIER_CLOSE_ERROR = 85,
  DORN_STATUS_ZOV_RUNNING = 86,
  DORN_STATUS_MSI_INSTALLER_RUNNING = 87,
  DORN_STATUS_QRMDETECTPLUGIN_LOADED = 88,
  DORN_STATUS_ZOV_FAILED_TO_QUIT = 89,
  DORN_STATUS_UNINSTALL_FAILED = 101,
  DORN_STATUS_UNINSTALL_PARTIAL_SUCCESS = 102,
  DORN_STATUS_DOWNLOAD_ERROR = 201,
  DORN_STATUS_DOWNLOAD_EXTRACTION_ERROR = 202,
  DORN_STATUS_DOWNLOAD_SIGN_CHECK_ERROR = 203,
  DORN_STATUS_DOWNLOAD_FILE_HANDLING_ERROR = 204,
  DORN_STATUS_DOWNLOAD_DOWNLOAD_INVALID_FILE_ERROR = 205,
  DORN_STATUS_DOWNLOAD_NETWORK_UNAVAILABLE = 206,
  DORN_STATUS_DOWNLOAD_SERVER_UNRESPONSIVE = 207,
  DORN_STATUS_DOWNLOAD_OUTPUT_DISK_FULL = 208,
  DORN_STATUS_DOWNLOAD_WRITE_PERMISSION = 209,
  DORN_STATUS_DOWNLOAD_HTTP_BYTE_RANGE_NOT_SUPPORTED = 210,
  DORN_STATUS_DOWNLOAD_INVALID_CONFIGURATION = 211,
  DORN_STATUS_DOWNLOAD_PROXY_AUTHENTICATION_REQUIRED = 212,
  DORN_STATUS_DOWNLOAD_HTTP_INVALID_URL = 213,
  DORN_STATUS_DOWNLOAD_DATA_VALIDATION_ERROR = 214,
  DORN_STATUS_DOWNLOAD_CANCELED = 215
};

/* The record the library hands to the progress callback. The installer reads the fields and
 * writes only the two proxy answers; the bytes between the fields belong to the library. */
typedef struct DornProgressEvent {
  float progress;                      /* 0: overall progress in percent, 0 to 100 */
  int32_t eventType;                   /* 4: DornEventType */
  float downloadCompleteBeforeCancel;  /* 8 */
  uint8_t reservedAt12[16];            /* 12 */
  int32_t errorCode;                   /* 28: DornStatus, 0 none */
  uint8_t retryable;                   /* 32: the library can retry the failed step */
  const char* proxyUsername;           /* 40: written by the installer */
  const char* proxyPassword;           /* 48: written by the installer */
  float downloadRate;                  /* 56 */
  int32_t upgradeButtonClickTime;      /* 60 */
  const char* downloadDetail;          /* 64 */
  int32_t subErrorCode;                /* 72 */
} DornProgressEvent;

/* Returns a DornCallbackAnswer. Called on whatever thread the library reports from. */
typedef int32_t (*DornProgressCallback)(DornProgressEvent* event);

/* The record given to the start functions. */
typedef struct DornWorkflowParams {
  int32_t installMode;               /* 0: 0 normal, 1 ESD, 5 OEM-ESD */
  DornProgressCallback callback;     /* 8 */
  const char* applicationEntryXml;   /* 16: the desktop application's catalogue entry, or "" */
  const char* proxyUsername;         /* 24 */
  const char* proxyPassword;         /* 32 */
} DornWorkflowParams;

/* An opaque reference made by dorn_createLibraryRef. */
typedef struct DornLibraryRefData* DornLibraryRef;

/* The library's functions, by the names the installer resolves. */
#define DORN_CREATE_LIBRARY_REF "dorn_createLibraryRef"
#define DORN_GET_INSTALLED_PACKAGES_INFO "dorn_getInstalledPackagesInfo"
#define DORN_FREE_LIBRARY_REF "dorn_freeLibraryRef"
#define DORN_START_WORKFLOW "dorn_startWorkflow"
#define DORN_START_WORKFLOW_WITH_DATA "dorn_startWorkflowWithData"
#define DORN_GET_INSTALL_STATUS "dorn_getInstallStatus"
#define DORN_FREE_STRING "dorn_freeString"

/* `suitePath`: the installed suite's utility folder. */
typedef int32_t (*DornCreateLibraryRefFn)(DornLibraryRef* ref, const char* suitePath);
/* `xml` is set to the installed packages' XML, owned by the reference until it is freed. */
typedef int32_t (*DornGetInstalledPackagesInfoFn)(DornLibraryRef ref, const char** xml);
typedef void (*DornFreeLibraryRefFn)(DornLibraryRef* ref);
/* Blocks until the install has ended, reporting through params->callback meanwhile; returns the
 * install result. `slot` points to a pointer-sized value set to 0 by the caller. */
typedef int32_t (*DornStartWorkflowFn)(const DornWorkflowParams* params, void** slot);
typedef int32_t (*DornStartWorkflowWithDataFn)(const DornWorkflowParams* params,
                                               const char* dataXml, void** slot);
/* `statusXml` (set to null by the caller) receives an install-status XML text, freed with
 * dorn_freeString. */
typedef int32_t (*DornGetInstallStatusFn)(char** statusXml);
typedef void (*DornFreeStringFn)(char** text);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#ifdef __cplusplus
static_assert(offsetof(DornProgressEvent, eventType) == 4);
static_assert(offsetof(DornProgressEvent, downloadCompleteBeforeCancel) == 8);
static_assert(offsetof(DornProgressEvent, errorCode) == 28);
static_assert(offsetof(DornProgressEvent, retryable) == 32);
static_assert(offsetof(DornProgressEvent, proxyUsername) == 40);
static_assert(offsetof(DornProgressEvent, proxyPassword) == 48);
static_assert(offsetof(DornProgressEvent, downloadRate) == 56);
static_assert(offsetof(DornProgressEvent, upgradeButtonClickTime) == 60);
static_assert(offsetof(DornProgressEvent, downloadDetail) == 64);
static_assert(offsetof(DornProgressEvent, subErrorCode) == 72);
static_assert(offsetof(DornWorkflowParams, callback) == 8);
static_assert(offsetof(DornWorkflowParams, applicationEntryXml) == 16);
static_assert(offsetof(DornWorkflowParams, proxyUsername) == 24);
static_assert(offsetof(DornWorkflowParams, proxyPassword) == 32);
#else
_Static_assert(offsetof(DornProgressEvent, errorCode) == 28, "DornProgressEvent layout");
_Static_assert(offsetof(DornProgressEvent, subErrorCode) == 72, "DornProgressEvent layout");
_Static_assert(offsetof(DornWorkflowParams, proxyPassword) == 32, "DornWorkflowParams layout");
#endif

#endif /* INSTALLER_INSTALL_DORN_INTERFACE_H_ */
