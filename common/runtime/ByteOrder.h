#pragma once
// Little-endian numbers in byte arrays: the memory-image headers (the flash
// configuration record, the software image record) and the CRC's word loads.

#include <cstdint>

class KTX_ByteOrder {
public:
  static uint32_t LoadLe32(const uint8_t *p_pu8In) {
    return static_cast<uint32_t>(p_pu8In[0]) | (static_cast<uint32_t>(p_pu8In[1]) << 8) |
           (static_cast<uint32_t>(p_pu8In[2]) << 16) | (static_cast<uint32_t>(p_pu8In[3]) << 24);
  }
  static void StoreLe32(uint8_t *p_pu8Out, uint32_t p_u32Value) {
    for (int i = 0; i < 4; ++i) {
      p_pu8Out[i] = static_cast<uint8_t>(p_u32Value >> (8 * i));
    }
  }
};
