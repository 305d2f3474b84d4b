#pragma once
// The bytes of one image (pixel rows or a whole encoded file) together with a
// fixed buffer over them, so that image data can be read and written through
// the buffer interface like any other byte stream.

#include <cstdint>

class KTX_BufferFixed;

class KTX_BufferImage {
public:
  KTX_BufferImage();
  ~KTX_BufferImage();
  KTX_BufferImage(const KTX_BufferImage &) = delete;
  KTX_BufferImage &operator=(const KTX_BufferImage &) = delete;

  // Drops the previous block, allocates p_u32Size zero bytes and wraps them in a
  // new fixed buffer. KTX_RC_MALLOC_FAILED (and nothing held) when either allocation fails.
  int32_t Allocate(uint32_t p_u32Size);

  // The fixed buffer's capacity; 0 when nothing is held.
  uint32_t GetSize() const;
  uint8_t *GetData() { return c_pu8Data; }
  const uint8_t *GetData() const { return c_pu8Data; }
  // The buffer over the block; absent when nothing is held.
  KTX_BufferFixed *GetBuffer() { return c_poBuffer; }

  // Test hook: the allocation that follows p_i32After successful ones fails
  // as if memory had run out, once; a negative count switches it off. Lets
  // tests reach the paths of a memory shortage in the images and pools.
  static void FailAllocationAfter(int32_t p_i32After);

private:
  void Release();

  uint8_t *c_pu8Data;
  KTX_BufferFixed *c_poBuffer;
};
