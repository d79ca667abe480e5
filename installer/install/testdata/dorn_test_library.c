/* A small package-installation library for the wrapper's tests. Its installed-packages text
 * lives in the reference and is wiped and freed with it, so a caller that reads the text after
 * freeing the reference is caught. */
#include <stdlib.h>
#include <string.h>

#include "installer/install/dorn_interface.h"

struct DornLibraryRefData {
  char* xml;
};

__attribute__((visibility("default"))) int32_t dorn_createLibraryRef(DornLibraryRef* ref,
                                                                     const char* suitePath) {
  static const char kXml[] =
      "<package_installation_info><installed_package_element><name>OTHER</name>"
      "<version>9.9.9.9</version></installed_package_element><installed_package_element>"
      "<name>ZOVC</name><version>3.4.5.6</version></installed_package_element>"
      "</package_installation_info>";
  if (ref == NULL || suitePath == NULL) return DORN_STATUS_INVALID_ARGUMENTS;
  *ref = malloc(sizeof(struct DornLibraryRefData));
  if (*ref == NULL) return DORN_STATUS_ERROR;
  (*ref)->xml = malloc(sizeof(kXml));
  if ((*ref)->xml == NULL) return DORN_STATUS_ERROR;
  memcpy((*ref)->xml, kXml, sizeof(kXml));
  return DORN_STATUS_SUCCESS;
}

__attribute__((visibility("default"))) int32_t dorn_getInstalledPackagesInfo(DornLibraryRef ref,
                                                                             const char** xml) {
  if (ref == NULL || xml == NULL) return DORN_STATUS_INVALID_LIBRARY_REF;
  *xml = ref->xml;
  return DORN_STATUS_SUCCESS;
}

__attribute__((visibility("default"))) void dorn_freeLibraryRef(DornLibraryRef* ref) {
  if (ref == NULL || *ref == NULL) return;
  memset((*ref)->xml, 'X', strlen((*ref)->xml));
  free((*ref)->xml);
  free(*ref);
  *ref = NULL;
}
