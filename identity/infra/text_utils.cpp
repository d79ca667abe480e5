/*
 * Splits, compares and copies text, makes random ids and reads one line from a file in the maker's
 * folder. Ids come from GenerateUuid, with a shuffled alphabet as the fallback.
 */
#include "identity/infra/text_utils.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <random>
#include <regex>

#include "identity/infra/platform_facts.h"

namespace zelvo::kor::internal {
namespace {

constexpr char kRandomIdCharacters[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr size_t kRandomIdLength = 36;

std::string ShuffledId() {
  // One generator for the process, seeded once from the system's random device.
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{"/dev/urandom"}()};
  std::string characters = kRandomIdCharacters;
  {
    // Shuffling advances the shared generator, so one thread at a time may do it; `characters` is
    // local and needs no lock.
    const std::lock_guard lock(mutex);
    std::shuffle(characters.begin(), characters.end(), generator);
  }
  // The start of a shuffled alphabet: 36 of its 62 characters, none twice.
  return characters.substr(0, kRandomIdLength);
}

void LowerAscii(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

}  // namespace

std::vector<std::string> SplitStringByRegex(const std::string& text, const std::string& pattern) {
  std::vector<std::string> pieces;
  try {
    const std::regex separator(pattern, std::regex::ECMAScript);
    // -1 selects the text between matches: "a,b,,c," split at "," gives "a", "b", "" and "c".
    std::sregex_token_iterator piece(text.begin(), text.end(), separator, -1);
    for (; piece != std::sregex_token_iterator(); ++piece) pieces.push_back(piece->str());
  } catch (const std::regex_error&) {
    // Matching can throw as well, in which case the pieces gathered so far are dropped.
    return {text};
  }
  // The token iterator gives nothing for an empty text.
  if (pieces.empty()) pieces.emplace_back(text);
  return pieces;
}

std::string GenerateRandomId() {
  std::string uuid;
  if (GenerateUuid(uuid) == 0 && !uuid.empty()) return uuid;
  return ShuffledId();
}

bool ReadFirstLineFromAppSupportFile(const std::string& fileName, std::string& line) {
  line.clear();
  std::string folder;
  if (GetMakerAppSupportFolder(folder) != 0) return false;
  // The folder must end with a separator, as none is added.
  std::ifstream file(folder + fileName);
  if (!file.is_open()) return false;
  std::getline(file, line);
  // An empty file also gives true, with `line` left empty.
  return true;
}

bool AssignString(const std::string& source, std::string& destination) {
  destination = source;
  return true;
}

bool EqualsIgnoreCase(std::string& a, std::string& b) {
  LowerAscii(a);
  LowerAscii(b);
  return a == b;
}

}  // namespace zelvo::kor::internal
