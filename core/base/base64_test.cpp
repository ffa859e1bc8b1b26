#include "core/base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace mf {
namespace {

TEST(Base64, KnownVectorsWithPadding) {
  struct Case {
    std::string input;
    const char* encoded;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // Both characters beyond the letters and digits, and NUL bytes kept.
      {std::string("\xfb\xff\xbf\0", 4), "+/+/AA=="},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.input), c.encoded) << c.input;
}

TEST(Base64, LargeInputsStayOneLineAcrossPieces) {
  // Longer than one piece of the encoder and not a multiple of three.
  std::string input((std::size_t{3} << 20) + 4, '\0');
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>(i * 7);
  const std::string encoded = base64_encode(input);
  ASSERT_EQ(encoded.size(), (input.size() + 2) / 3 * 4);
  EXPECT_EQ(encoded.find('\n'), std::string::npos);
  EXPECT_TRUE(encoded.ends_with("=="));
  // The piece boundary falls between groups: the text there is the encoding of those bytes.
  const std::size_t boundary = (std::size_t{3} << 20);
  EXPECT_EQ(encoded.substr(boundary / 3 * 4, 8), base64_encode(input.substr(boundary)));
}

}  // namespace
}  // namespace mf
