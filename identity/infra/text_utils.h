#ifndef IDENTITY_INFRA_TEXT_UTILS_H_
#define IDENTITY_INFRA_TEXT_UTILS_H_

#include <string>
#include <vector>

// Text helpers of the identity library. No state of their own; any thread.
namespace zelvo::kor::internal {

// The pieces of `text` between the matches of `pattern` (ECMAScript), in order: empty pieces
// between matches are kept, an empty piece after the last match is not; a text without a match
// gives itself. A pattern that is not a valid expression gives the text as the only piece.
std::vector<std::string> SplitStringByRegex(const std::string& text, const std::string& pattern);

// A new UUID text (36 lower-case characters); should none be had, 36 distinct letters and
// digits in random order.
std::string GenerateRandomId();

// The first line (without its line feed) of the file `fileName` in the maker's folder under the
// machine-wide Application Support folder. `line` is emptied first; false when the folder or
// the file cannot be had.
bool ReadFirstLineFromAppSupportFile(const std::string& fileName, std::string& line);

// destination = source; always true.
bool AssignString(const std::string& source, std::string& destination);

// Lower-cases both texts in place (ASCII) and compares them.
bool EqualsIgnoreCase(std::string& a, std::string& b);

}  // namespace zelvo::kor::internal

#endif  // IDENTITY_INFRA_TEXT_UTILS_H_
