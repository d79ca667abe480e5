/*
 * Exercises the validator and its factory by writing validation documents into a temporary folder,
 * loading them back and checking both the result and the captured log. Some documents are
 * generated from random content, which tests writer and reader against each other; others are
 * assembled by hand so that a chosen field can be wrong. gtest builds a new fixture for each test,
 * so folder and log start afresh.
 */
#include "download/pdm/validator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "download/engine/engine_test_server.h"
#include "download/pdm/pdm_test_support.h"
#include "tests/support/file_test_folder.h"

namespace zelvo::PackageDownloadManager {
namespace {

// Inserts the arguments as raw text, so a case can pass values that no uint32_t could carry, such
// as abc or 4294967296.
std::string ValidationXml(const std::string& segmentSize, const std::string& lastSize,
                          const std::string& count, const std::string& segments,
                          const std::string& algorithm = "TYPE1") {
  return "<validationInfo><segmentSize>" + segmentSize + "</segmentSize><version>1.0</version>" +
         "<algorithm>" + algorithm + "</algorithm><segmentCount>" + count +
         "</segmentCount><lastSegmentSize>" + lastSize + "</lastSegmentSize><segments>" +
         segments + "</segments></validationInfo>";
}

// Segment numbers in the document start at 1, while validateSegment takes an index that starts at
// 0.
std::string Segments(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) {
    text += "<segment segmentNumber=\"" + std::to_string(i) +
            "\">00000000000000000000000000000000</segment>";
  }
  return text;
}

class ValidatorTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& content) {
    file_test::WriteFile(folder_ / name, content);
    return folder_ / name;
  }

  file_test::TempFolder folder_;
  pdm_test::CapturedLog log_;
};

TEST_F(ValidatorTest, GeneratedDataValidatesItsFileAndCatchesChanges) {
  // 3172 bytes in segments of 1024 give three full segments and a last one of 100.
  const std::string content = dle_test::RandomContent(3 * 1024 + 100);
  const std::string data = Write("data.bin", content);
  MD5Validator writer;
  ASSERT_TRUE(writer.generateValidationInfo(data, folder_ / "v.xml", 1024));

  ValidatorFactory factory;
  std::unique_ptr<ValidatorBase> validator = factory.createFromValidationFile(folder_ / "v.xml");
  ASSERT_TRUE(validator);
  EXPECT_EQ(validator->kind(), kValidatorKindMD5);
  EXPECT_EQ(validator->getSegmentSize(), 1024u);
  EXPECT_EQ(validator->lastSegmentSize(), 100u);
  EXPECT_EQ(validator->getTotalDataSize(), content.size());
  EXPECT_TRUE(validator->validateFile(data));
  const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
  // Bytes 2048 to 3071 are the third segment, index 2. The same bytes must fail under index 1,
  // since a digest belongs to a position.
  EXPECT_TRUE(validator->validateSegment(bytes + 2048, 1024, 2));
  EXPECT_FALSE(validator->validateSegment(bytes + 2048, 1024, 1));

  std::string flipped = content;
  // Byte 2500 lies in the segment with index 2. Flipping one bit keeps the size, so only the
  // digest can reveal the change.
  flipped[2500] = static_cast<char>(flipped[2500] ^ 0x01);
  EXPECT_FALSE(validator->validateFile(Write("flipped.bin", flipped)));
  EXPECT_TRUE(log_.Contains("Input data signature did not match available signature"));
}

TEST_F(ValidatorTest, AFileOfAnotherSizeFailsBeforeAnyDigest) {
  const std::string content = dle_test::RandomContent(3072);
  MD5Validator writer;
  ASSERT_TRUE(writer.generateValidationInfo(Write("data.bin", content), folder_ / "v.xml", 1024));
  MD5Validator validator;
  ASSERT_TRUE(validator.initFromValidationFile(folder_ / "v.xml"));
  // 3072 is an exact multiple of 1024, so the last segment counts as a full one and not as 0.
  EXPECT_EQ(validator.getTotalDataSize(), 3072u);
  EXPECT_FALSE(validator.validateFile(Write("short.bin", content.substr(0, 3071))));
  EXPECT_FALSE(validator.validateFile(folder_ / "missing.bin"));
  // A digest mismatch logs a warning, so the empty log shows that no segment was compared.
  EXPECT_TRUE(log_.Records().empty());
}

TEST_F(ValidatorTest, ValidationDataIsCheckedBeforeUse) {
  struct Case {
    std::string xml;
    std::string warning;
  };
  // A last size equal to the segment size is accepted, so 1025 is the first value refused against
  // 1024. 4294967296 is one more than uint32_t holds. In the last row the two segments agree with
  // the count of 2, which leaves the number 7 as the only reason to refuse.
  const std::vector<Case> cases = {
      {"<validationInfo>", "Signature file could not be initialized"},
      {"<validationInfo><lastSegmentSize>1</lastSegmentSize></validationInfo>",
       "Segment size not specified"},
      {ValidationXml("abc", "10", "1", Segments(1)), "Invalid segment size (abc) specified"},
      {ValidationXml("1024", "0", "1", Segments(1)), "Invalid Last segment size (0) specified"},
      {ValidationXml("1024", "1025", "1", Segments(1)), "Last segment size is more than segment size"},
      {ValidationXml("1024", "10", "0", ""), "Segment count is invalid"},
      {ValidationXml("1024", "10", "3", Segments(2)),
       "Segment count mismatch in the validation information"},
      // Numbers from outside that do not fit are refused, never wrapped.
      {ValidationXml("4294967296", "10", "1", Segments(1)),
       "Invalid segment size (4294967296) specified"},
      {ValidationXml("1024", "10", "99999999999", Segments(1)), "Segment count is invalid"},
      {ValidationXml("1024", "10", "2",
                     "<segment segmentNumber=\"1\">a</segment><segment segmentNumber=\"7\">b</segment>"),
       "Segment number (7) is out of range"},
  };
  for (const Case& test : cases) {
    MD5Validator validator;
    EXPECT_FALSE(validator.initFromValidationFile(Write("v.xml", test.xml))) << test.xml;
    EXPECT_TRUE(log_.Contains(test.warning)) << test.warning;
  }
}

TEST_F(ValidatorTest, SegmentsWithoutNumberAreSkippedAndDigestsCompareExactly) {
  const std::string content = dle_test::RandomContent(2048);
  MD5Validator hasher;
  std::string first;
  std::string second;
  const auto* bytes = reinterpret_cast<const uint8_t*>(content.data());
  ASSERT_TRUE(hasher.getSignatureHexOfData(bytes, 1024, first));
  ASSERT_TRUE(hasher.getSignatureHexOfData(bytes + 1024, 1024, second));
  std::string upper = second;
  for (char& c : upper) c = static_cast<char>(toupper(c));

  // The unnumbered segment still counts towards segmentCount, or loading would fail with a
  // mismatch; only its digest is dropped.
  MD5Validator skipped;
  ASSERT_TRUE(skipped.initFromValidationFile(Write(
      "v.xml", ValidationXml("1024", "1024", "2",
                             "<segment>" + first + "</segment><segment segmentNumber=\"2\">" +
                                 second + "</segment>"))));
  EXPECT_FALSE(skipped.validateSegment(bytes, 1024, 0));
  EXPECT_TRUE(log_.Contains("Segment ID not found in stored segment signatures"));
  EXPECT_TRUE(skipped.validateSegment(bytes + 1024, 1024, 1));

  // The digest is right for these bytes but in capitals, and the comparison is case-sensitive.
  MD5Validator upperCase;
  ASSERT_TRUE(upperCase.initFromValidationFile(Write(
      "u.xml", ValidationXml("1024", "1024", "1", "<segment segmentNumber=\"1\">" + upper +
                                                      "</segment>"))));
  EXPECT_FALSE(upperCase.validateSegment(bytes + 1024, 1024, 0));
}

TEST_F(ValidatorTest, FactoryKnowsOnlyTypeOneAndRetriesAFileBeingWritten) {
  ValidatorFactory factory;
  std::vector<std::chrono::milliseconds> pauses;
  // Records the waits instead of sleeping, so the test stays fast and can count them.
  factory.setPause([&](std::chrono::milliseconds pause) { pauses.push_back(pause); });
  EXPECT_TRUE(factory.createValidator("TYPE1"));
  EXPECT_FALSE(factory.createValidator("type1"));
  EXPECT_TRUE(log_.Contains("Validator type (type1) is not defined"));

  // A last segment of 2000 exceeds the segment size of 1024, so no attempt can succeed. A pause
  // follows each failure, the third included.
  const std::string broken = Write("v.xml", ValidationXml("1024", "2000", "1", Segments(1)));
  EXPECT_FALSE(factory.createFromValidationFile(broken));
  EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(100)));
  EXPECT_EQ(log_.Count("Validator could not be initialized"), 3);
}

TEST_F(ValidatorTest, HexNeedsRoomForEveryDigitAndTheEnd) {
  MD5Validator validator;
  // Two bytes need four digits and a terminating zero, so 5 is the smallest capacity that works.
  const uint8_t bytes[] = {0x0f, 0xa0};
  char buffer[5];
  EXPECT_FALSE(validator.getHashValueInHex(bytes, 2, buffer, 4));
  ASSERT_TRUE(validator.getHashValueInHex(bytes, 2, buffer, 5));
  EXPECT_STREQ(buffer, "0fa0");
}

}  // namespace
}  // namespace zelvo::PackageDownloadManager
