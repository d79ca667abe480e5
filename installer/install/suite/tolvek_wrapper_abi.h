/* The C interface of the desktop-service message library TolvekWrapper.dylib: the functions the
 * installer resolves by name and the message record passed both ways. Shared by the installer and
 * by any library that plays this one, so both sides compile against the same layout (64-bit).
 * Every text is NUL-terminated UTF-8. */
#ifndef INSTALLER_INSTALL_SUITE_TOLVEK_WRAPPER_ABI_H_
#define INSTALLER_INSTALL_SUITE_TOLVEK_WRAPPER_ABI_H_

#ifdef __cplusplus
extern "C" {
#endif

/* One suite message. As sent: name, data (empty text when there is none), target ("ZDCS"), an
 * empty text and a zero byte. As received only name and data are read. 40 bytes. */
typedef struct TolvekSuiteMessage {
  const char* name;
  const char* data;
  const char* target;
  const char* reserved;
  unsigned char flags;
} TolvekSuiteMessage;

/* The caller's log entry: level, module, category, an ignored text, tag, printf format. */
typedef int (*TolvekLogCallback)(int level, const char* module, const char* category,
                                 const char* ignored, const char* tag, const char* format, ...);
/* Receives every message addressed to this client, on the library's own thread. The record and
 * its texts are valid only during the call. */
typedef void (*TolvekReceiveCallback)(const TolvekSuiteMessage* message);

/* 0 on success. */
typedef int (*InitializeTolvekFunction)(TolvekLogCallback log, const char* clientName,
                                        TolvekReceiveCallback receive);
/* Stops the library; once it returns the receive callback is never called again. */
typedef void (*CloseTolvekFunction)(void);
/* Queues the message; the record may be freed when the call returns. */
typedef void (*SendMessageFunction)(const TolvekSuiteMessage* message);

#ifdef __cplusplus
}
#endif

#endif /* INSTALLER_INSTALL_SUITE_TOLVEK_WRAPPER_ABI_H_ */
