// The names of a sensor's coded values, shared by the desktop program and the
// command line.

#include "operations/DeviceValueTexts.h"

#include <gtest/gtest.h>

#include <cstdint>

// Each case passes a kind and a value to ValueText: a known value gets its name, an unknown one
// gets its kind's "Unknown ... (n)" text with the number, and a kind outside the three gets both
// type and value numbered.
TEST(DeviceValueTexts, NamesKnownValuesAndNumbersTheOthers) {
  struct Case {
    int32_t i32Kind, i32Value;
    const char *szText;
  };
  // The cases include zero and negative values, and kinds 3 and -1, which match none of
  // PROGRAM_ID, PROGRAM_MODE or HARDWARE_MODEL.
  const Case aoCases[] = {
      {KTX_DeviceValueTexts::PROGRAM_ID, 1, "Boot Loader"},
      {KTX_DeviceValueTexts::PROGRAM_ID, 4, "Unknown Program Id (4)"},
      {KTX_DeviceValueTexts::PROGRAM_MODE, 256, "Boot Loader"},
      {KTX_DeviceValueTexts::PROGRAM_MODE, 516, "Video Loopback (Interlaced Cameras)"},
      {KTX_DeviceValueTexts::PROGRAM_MODE, 1024, "Flash Writer"},
      {KTX_DeviceValueTexts::PROGRAM_MODE, 517, "Unknown Program Mode (517)"},
      {KTX_DeviceValueTexts::HARDWARE_MODEL, 1, "Pedestrian Waiting Area"},
      {KTX_DeviceValueTexts::HARDWARE_MODEL, 3, "Vehicle Call"},
      {KTX_DeviceValueTexts::HARDWARE_MODEL, 0, "Unknown Hardware Model (0)"},
      {KTX_DeviceValueTexts::HARDWARE_MODEL, -1, "Unknown Hardware Model (-1)"},
      {3, 1, "Unknown Type (3), Unknown Value (1)"},
      {-1, -2, "Unknown Type (-1), Unknown Value (-2)"},
  };
  for (const Case &c : aoCases) {
    // Streaming kind/value names the failing case in the test output.
    EXPECT_EQ(KTX_DeviceValueTexts::ValueText(c.i32Kind, c.i32Value), c.szText) << c.i32Kind << "/" << c.i32Value;
  }
  // The functions of each kind give the same texts.
  EXPECT_EQ(KTX_DeviceValueTexts::ProgramId(3), KTX_DeviceValueTexts::ValueText(KTX_DeviceValueTexts::PROGRAM_ID, 3));
  // The per-kind functions are checked against values not in the table above.
  EXPECT_EQ(KTX_DeviceValueTexts::ProgramMode(771), "Normal (Configuration Corrupted)");
  EXPECT_EQ(KTX_DeviceValueTexts::HardwareModel(2), "Pedestrian On-Crossing");
}
