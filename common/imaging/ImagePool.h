#pragma once
// Numbered image slots: the up to four snapshots of a sensor, or of a page
// showing them. A slot owns the image put into it until it is deleted, replaced
// with the destroy flag, or cleared. Destroying the pool does not destroy the
// images it still holds: an owner clears it first, a pool that only borrows
// images (a page showing images owned elsewhere) is simply destroyed.

#include <cstdint>

class KTX_Image;

constexpr uint32_t MAX_IMAGES = 4;

class KTX_ImagePool {
public:
  KTX_ImagePool();
  virtual ~KTX_ImagePool();
  KTX_ImagePool(const KTX_ImagePool &) = delete;
  KTX_ImagePool &operator=(const KTX_ImagePool &) = delete;

  // Stores the image (which may be absent) in an empty slot:
  // KTX_RC_VALUE_ALREADY_SET when the slot is occupied, KTX_RC_INVALID_PARAMETER above 3.
  virtual int32_t Put(KTX_Image *p_poImage, uint32_t p_u32Index);
  // Empties the slot first (destroying its image when p_bDestroyOld is true,
  // only forgetting it otherwise), then Put.
  virtual int32_t Replace(KTX_Image *p_poImage, uint32_t p_u32Index, bool p_bDestroyOld);
  // Destroys the slot's image: KTX_RC_INVALID_CALL when the slot is empty.
  virtual int32_t Delete(uint32_t p_u32Index);
  // Destroys every image.
  virtual void Clear();

  // The slot's image, absent when empty; above 3 logs the assertion and gives none.
  KTX_Image *Get(uint32_t p_u32Index) const;
  // Number of occupied slots.
  uint32_t Count() const;
  static constexpr uint32_t GetPoolSize() { return MAX_IMAGES; }

protected:
  // Empties the slot without destroying its image.
  void Forget(uint32_t p_u32Index);

private:
  KTX_Image *c_apoImages[MAX_IMAGES];
};
