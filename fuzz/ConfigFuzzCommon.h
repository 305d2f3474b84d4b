#pragma once
// Reading a whole configuration token file from fuzz input, shared by the
// targets that start from a configuration.

#include "buffers/BufferHeap.h"
#include "buffers/BufferToken.h"
#include "config/Config.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace config_fuzz {

// A framework object living on the stack.
template <class T> struct Local : T {
  Local() { this->SetStackVariable(); }
};

// The tree the bytes hold, as a token file read from disk gives it.
inline int32_t Read(const uint8_t *p_pu8Data, size_t p_uSize, std::unique_ptr<KTX_Config> &p_roConfig) {
  Local<KTX_BufferHeap> oHeap;
  if (p_uSize > 0) {
    uint32_t u32Count = static_cast<uint32_t>(p_uSize);
    oHeap.Write(p_pu8Data, &u32Count);
  }
  Local<KTX_BufferToken> oToken;
  KTX_Config *poConfig = nullptr;
  const int32_t i32Result = ReadTokenFile(&oToken, &oHeap, nullptr, &poConfig);
  p_roConfig.reset(poConfig);
  return i32Result;
}

} // namespace config_fuzz
