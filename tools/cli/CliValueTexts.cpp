#include "CliValueTexts.h"

#include <cstdio>

namespace {

struct Text {
  uint32_t u32Value;
  const char *szText;
};

constexpr Text kProgramIds[] = {{0, "Unknown"}, {1, "Boot Loader"}, {2, "Burn In"}, {3, "Normal"}};

constexpr Text kProgramModes[] = {
    {0, "Unknown"},
    {256, "Boot Loader"},
    {257, "Boot Loader (Software Controlled Reboot)"},
    {258, "Boot Loader (Double Power Cycle)"},
    {259, "Boot Loader (Bad RTC)"},
    {260, "Boot Loader (Bad Time)"},
    {261, "Boot Loader (SRAM Corrupted)"},
    {262, "Boot Loader (No Program Found)"},
    {263, "Boot Loader (CRC Failure)"},
    {264, "Boot Loader (Program Corrupted)"},
    {265, "Boot Loader (Program Disabled)"},
    {266, "Boot Loader (Invalid Application ID)"},
    {267, "BootLoader (Invalid Program Length)"},
    {512, "Burn In"},
    {513, "Video Loopback (No Camera)"},
    {514, "Video Loopback (Left Camera)"},
    {515, "Video Loopback (Right Camera)"},
    {516, "Video Loopback (Interlaced Cameras)"},
    {768, "Normal"},
    {769, "Normal (No Configuration)"},
    {770, "Normal (Configuration CRC Failure)"},
    {771, "Normal (Configuration Corrupted)"},
    {1024, "Flash Writer"},
    {1025, "Flash Writer (No Configuration)"},
    {1026, "Flash Writer (Configuration CRC Failure)"},
    {1027, "Flash Writer (Configuration Corrupted)"},
};

constexpr Text kHardwareModels[] = {
    {1, "Pedestrian Waiting Area"}, {2, "Pedestrian On-Crossing"}, {3, "Vehicle Call"}};

template <size_t N> const char *Find(const Text (&p_raoTable)[N], uint32_t p_u32Value) {
  for (const Text &row : p_raoTable) {
    if (row.u32Value == p_u32Value) return row.szText;
  }
  return nullptr;
}

std::string Format(const char *p_szFormat, int p_iValue) {
  char text[64];
  std::snprintf(text, sizeof text, p_szFormat, p_iValue);
  return text;
}

} // namespace

std::string CCliValueTexts::ProgramId(uint32_t p_u32Id) {
  const char *text = Find(kProgramIds, p_u32Id);
  return text != nullptr ? text : Format("Unknown Program Id (%d)", static_cast<int>(p_u32Id));
}

std::string CCliValueTexts::ProgramMode(uint32_t p_u32Mode) {
  const char *text = Find(kProgramModes, p_u32Mode);
  return text != nullptr ? text : Format("Unknown Program Mode (%d)", static_cast<int>(p_u32Mode));
}

std::string CCliValueTexts::HardwareModel(int32_t p_i32Model) {
  const char *text = p_i32Model >= 0 ? Find(kHardwareModels, static_cast<uint32_t>(p_i32Model)) : nullptr;
  return text != nullptr ? text : Format("Unknown Hardware Model (%d)", p_i32Model);
}
