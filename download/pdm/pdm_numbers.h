#ifndef DOWNLOAD_PDM_PDM_NUMBERS_H_
#define DOWNLOAD_PDM_PDM_NUMBERS_H_

#include <cstdint>
#include <string>

namespace zelvo::PackageDownloadManager {

// Reads the leading decimal digits of a text from outside (blanks before them are skipped;
// anything after them is ignored; no digits read as 0). False when the number exceeds `limit`,
// so an oversized value is refused rather than wrapped.
bool ReadLeadingDecimal(const std::string& text, uint64_t limit, uint64_t& value);

}  // namespace zelvo::PackageDownloadManager

#endif  // DOWNLOAD_PDM_PDM_NUMBERS_H_
