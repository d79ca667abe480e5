/*
 * Ends in one of two ways: a payload goes to the file and nothing is printed, or only the notice
 * is.
 */
#include "installer/config/embedded_payload_extraction.h"

#include "foundation/files/file_utils.h"

void WriteExtractedPayload(const std::optional<std::string>& data, const std::string& outputPath,
                           std::ostream& out) {
  if (!data) {
    out << "Embedded data not found.";
    out.flush();
    return;
  }
  FileUtils::CreateFileWithContentAtPath(outputPath, *data, nullptr, false);
}
