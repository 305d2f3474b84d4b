// The body of the display-format SET request: what each camera choice,
// resolution, analog format, statistics and overlay puts on the wire.

#include "operations/VideoDisplayFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(VideoDisplayFormat, RequestValuesForEachCameraResolutionAndOverlay) {
  struct Case {
    const char *what;
    int32_t i32Camera, i32Resolution, i32Analog, i32Statistics, i32Overlay;
    std::vector<uint32_t> display1; // the first display's values; the second follows the same rules
  };
  const Case cases[] = {
      {"both cameras: no resolution item", 3, 5, 1, 0, 0, {1, 17, 16, 8, 260, 16, 2, 20, 40, 3, 21, 20, 40, 4, 21, 0}},
      {"left camera, VGA, PAL", 1, 3, 3, 0, 0, {1, 17, 17, 8, 260, 16, 17, 22, 1, 20, 40, 3, 21, 0}},
      {"right camera, QQVGA, statistics, both overlays", 2, 6, 0, 5, 3,
       {1, 17, 0, 8, 260, 9, 5, 16, 17, 22, 4, 20, 40, 4, 43, 1, 42, 1, 21, 0}},
      {"an unknown resolution is sent as QVGA", 1, 7, 0, 0, 0, {1, 17, 0, 8, 260, 16, 17, 22, 2, 20, 40, 3, 21, 0}},
  };
  for (const Case &c : cases) {
    KTX_VideoDisplayFormat format;
    format.i32Camera = c.i32Camera;
    format.i32Resolution = c.i32Resolution;
    format.i32AnalogFormat = c.i32Analog;
    format.i32Statistics = c.i32Statistics;
    format.i32OverlayFlags = c.i32Overlay;
    const std::vector<uint32_t> values = format.GetValues();
    ASSERT_GE(values.size(), c.display1.size()) << c.what;
    EXPECT_EQ(std::vector<uint32_t>(values.begin(), values.begin() + static_cast<long>(c.display1.size())), c.display1)
        << c.what;
    // The stream display: 2, 17, 33, 8, ratio 1:4, frame limit, rate.
    const std::vector<uint32_t> stream(values.begin() + static_cast<long>(c.display1.size()), values.end());
    ASSERT_GE(stream.size(), 11u) << c.what;
    EXPECT_EQ(std::vector<uint32_t>(stream.begin(), stream.begin() + 9),
              (std::vector<uint32_t>{2, 17, 33, 8, 260, 48, 409600, 49, 8}))
        << c.what;
  }
}

} // namespace
