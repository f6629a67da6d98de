// An image format's library that cannot be loaded, or lacks a function the
// program calls, says which and why instead of failing at the call.
#include "io/images/ImageLibrary.h"

#include <gtest/gtest.h>

namespace quorvel::images {
namespace {

TEST(ImageLibrary, AMissingLibraryOrFunctionIsNamed) {
  const ImageLibrary missing("libquorvel-no-such-library.so.9");
  EXPECT_NE(missing.failure().find("libquorvel-no-such-library.so.9 could not be loaded"), std::string::npos)
      << missing.failure();

  ImageLibrary zlib("libz.so.1");
  ASSERT_EQ(zlib.failure(), "");
  int (*present)() = nullptr;
  zlib.bind(present, "zlibCompileFlags");
  EXPECT_NE(present, nullptr);
  EXPECT_EQ(zlib.failure(), "");
  int (*absent)() = nullptr;
  zlib.bind(absent, "quorvel_no_such_function");
  EXPECT_EQ(absent, nullptr);
  EXPECT_EQ(zlib.failure(), "libz.so.1 has no function quorvel_no_such_function");
}

}  // namespace
}  // namespace quorvel::images
