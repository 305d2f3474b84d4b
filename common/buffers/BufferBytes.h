#pragma once
// What a buffer holds, from its read cursor on, as a vector of bytes.

#include <cstdint>
#include <vector>

class KTX_Buffer;

class KTX_BufferBytes {
public:
  // Reads the buffer's remaining bytes into p_rvu8Bytes (which holds what was
  // read, also on failure); the buffer's code.
  static int32_t Read(KTX_Buffer &p_roBuffer, std::vector<uint8_t> &p_rvu8Bytes);
};
