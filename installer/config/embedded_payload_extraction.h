#ifndef INSTALLER_CONFIG_EMBEDDED_PAYLOAD_EXTRACTION_H_
#define INSTALLER_CONFIG_EMBEDDED_PAYLOAD_EXTRACTION_H_

#include <optional>
#include <ostream>
#include <string>

// The payload-extraction run's output: the decoded payload written whole to `outputPath`
// through a temporary file and a rename, never through a symbolic link (a failed write is not
// reported), or, without a payload, "Embedded data not found." on `out`.
void WriteExtractedPayload(const std::optional<std::string>& data, const std::string& outputPath,
                           std::ostream& out);

#endif  // INSTALLER_CONFIG_EMBEDDED_PAYLOAD_EXTRACTION_H_
