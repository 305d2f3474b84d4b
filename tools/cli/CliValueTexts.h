#pragma once
// The texts the wizard shows for a program id, a program mode and a hardware
// model, so that the command line prints a sensor as the Front Panel page and
// the Select Device list show it.

#include <cstdint>
#include <string>

class CCliValueTexts {
public:
  static std::string ProgramId(uint32_t p_u32Id);
  static std::string ProgramMode(uint32_t p_u32Mode);
  static std::string HardwareModel(int32_t p_i32Model);
};
