// The fixture of the image-drive tests: mtools set up in the test's own temporary directory,
// and every disk error the drives raise recorded in `codes` and answered Fail.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "images/image_maker.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace tovik::platform {

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseMtoolsIn(tmp.str());
    SetCriticalErrorHandler([this](int code) {
      codes.push_back(code);
      return CriticalAnswer::Fail;
    });
  }
  void TearDown() override { SetCriticalErrorHandler(nullptr); }

  tovik::testing::TempDir tmp;
  std::vector<int> codes;
};

}  // namespace tovik::platform
