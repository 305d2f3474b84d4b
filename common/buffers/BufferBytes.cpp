/*
 * Copies every byte left at the buffer's read cursor into a vector, sized by GetByteCount and
 * trimmed to what Read actually delivered.
 */
#include "buffers/BufferBytes.h"

#include "buffers/Buffer.h"
#include "runtime/ReturnCode.h"

int32_t KTX_BufferBytes::Read(KTX_Buffer &p_roBuffer, std::vector<uint8_t> &p_rvu8Bytes) {
  p_rvu8Bytes.clear();
  uint32_t remaining = 0;
  uint32_t total = 0;
  int32_t rc = p_roBuffer.GetByteCount(&remaining, &total);
  if (rc != KTX_RC_OK) return rc;
  p_rvu8Bytes.resize(remaining);
  uint32_t count = remaining;
  rc = remaining > 0 ? p_roBuffer.Read(p_rvu8Bytes.data(), &count) : KTX_RC_OK;
  p_rvu8Bytes.resize(count);
  return rc;
}
