#ifndef PLATFORM_ELF_EMBEDDED_INFO_PLIST_H_
#define PLATFORM_ELF_EMBEDDED_INFO_PLIST_H_

/* A shared library carries its Info.plist in one section of its own file, where the library
   version reader finds it without loading the library. Use once per library, at file scope,
   from C or C++:

     ZOV_EMBED_LIBRARY_VERSION("1.2.3.4");

   or, for a whole property list of your own:

     ZOV_EMBED_INFO_PLIST("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">"
                          "<dict><key>CFBundleVersion</key><string>1.2.3.4</string></dict>"
                          "</plist>");
*/

#define ZOV_INFO_PLIST_SECTION ".zov_info_plist"

/* "retain" keeps the section through a link that drops unreferenced sections. */
#define ZOV_EMBED_INFO_PLIST(text)                                                 \
  __attribute__((used, retain, section(ZOV_INFO_PLIST_SECTION))) static const char \
      zov_embedded_info_plist[] = text

#define ZOV_EMBED_LIBRARY_VERSION(version)                                              \
  ZOV_EMBED_INFO_PLIST("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"                     \
                       "<plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>" \
                       version "</string></dict></plist>")

#endif /* PLATFORM_ELF_EMBEDDED_INFO_PLIST_H_ */
