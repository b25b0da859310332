#include "platform/format_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Short texts are formatted in one pass, longer ones measured first: both whole.
TEST(FormatText, AnyLengthComesOutWhole) {
  for (const std::size_t length : {0, 1, 254, 255, 256, 257, 5000}) {
    const std::string name(length, 'n');
    EXPECT_EQ(format_text("%s", name.c_str()), name) << length;
    EXPECT_EQ(format_text("<%s> %d", name.c_str(), 42), "<" + name + "> 42") << length;
  }
}

}  // namespace
