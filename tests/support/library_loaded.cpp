// The library does its load work on the first export call. The suite also reaches the internals
// directly, so the work is done before the first test, as an application's first call would.
#include <gtest/gtest.h>

#include "entry/library_load.h"

namespace {

class TLibraryLoaded : public ::testing::Environment {
 public:
  void SetUp() override { travix::EnsureLibraryLoaded(); }
};

[[maybe_unused]] ::testing::Environment* const kLibraryLoaded =
    ::testing::AddGlobalTestEnvironment(new TLibraryLoaded);

}  // namespace
