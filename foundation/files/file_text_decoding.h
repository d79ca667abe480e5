#ifndef FOUNDATION_FILES_FILE_TEXT_DECODING_H_
#define FOUNDATION_FILES_FILE_TEXT_DECODING_H_

#include <string>

// The text of a file that is not UTF-8, converted to UTF-8: UTF-32 or UTF-16 when the bytes
// begin with a byte-order mark, else Windows-1252. False when the bytes are not valid in the
// encoding found.
bool DecodeWithDetectedEncoding(const std::string& bytes, std::string& utf8);

#endif  // FOUNDATION_FILES_FILE_TEXT_DECODING_H_
