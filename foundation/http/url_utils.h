#ifndef FOUNDATION_HTTP_URL_UTILS_H_
#define FOUNDATION_HTTP_URL_UTILS_H_

#include <map>
#include <string>

// Adds "key=value" pairs in key order before the URL's fragment: after "?" when the URL has
// no parameter yet, after "&" otherwise. Keys and values are inserted as they are.
std::string AppendQueryParameters(const std::string& url,
                                  const std::map<std::string, std::string>& parameters);

// "file://" and the absolute `path`, with the bytes that would end or change the path part of the
// address escaped, so that the address names exactly that path.
std::string FileUrlForPath(const std::string& path);

// Opens the URL in the user's default browser, with "mv=product&mv2=zovc" added when asked.
// False only for an empty text; an address the desktop refuses (not http or https) opens
// nothing and still gives true.
bool OpenURLInDefaultBrowser(const std::string& url, bool addProductParameters);

// The platform-name helper's fixed predicate: always true.
bool IsTranslatedPlatformSupported();

#endif  // FOUNDATION_HTTP_URL_UTILS_H_
