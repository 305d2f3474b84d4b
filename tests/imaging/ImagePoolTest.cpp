/*
 * Tests the image pools in three layers: a plain pool of four slots, a stereo pool that also
 * splits each stored frame into left and right halves, and a masked stereo pool that also keeps
 * blank masks of those halves. Frames are tagged bitmaps, so a helper can check that each half
 * holds the right rows of the right frame. The tests track ownership: a frame taken by Put, or by
 * Replace with the destroy flag, belongs to the pool. A refused frame, or one replaced without the
 * flag, stays with the test, which deletes it. Failing allocations check that a half-built slot is
 * fully undone.
 */
#include "ImageTestSupport.h"
#include "support/LogReader.h"

#include "imaging/ImageFunctions.h"
#include "imaging/ImageJpeg.h"
#include "imaging/ImagePoolStereoMask.h"
#include "runtime/ReturnCode.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Frames whose halves can be told apart: the blue byte carries the tag, the
// red byte the stored row.
KTX_ImageBitmap *Frame(uint8_t p_u8Tag, int32_t p_i32Width = 8, int32_t p_i32Height = 12) {
  return MakeTaggedBitmap(p_i32Width, p_i32Height, 24, p_u8Tag);
}

// True when the pool's halves at the index are those of a frame of this tag and size.
::testing::AssertionResult HalvesOf(KTX_ImagePoolStereo &p_roPool, uint32_t p_u32Index, uint8_t p_u8Tag,
                                    int32_t p_i32Width = 8, int32_t p_i32Height = 12) {
  // The halves are read as bitmaps so their pixels can be compared; every frame this helper is
  // used on is a bitmap.
  auto *left = static_cast<KTX_ImageBitmap *>(p_roPool.GetLeft(p_u32Index));
  auto *right = static_cast<KTX_ImageBitmap *>(p_roPool.GetRight(p_u32Index));
  if (left == nullptr || right == nullptr) {
    return ::testing::AssertionFailure() << "missing half at " << p_u32Index;
  }
  // Integer halving: a 12-row frame gives two halves of 6 rows each.
  const int32_t half = p_i32Height / 2;
  if (left->GetWidth() != p_i32Width || left->GetHeight() != half || right->GetHeight() != half) {
    return ::testing::AssertionFailure() << "halves of the wrong size at " << p_u32Index;
  }
  for (int32_t y = 0; y < half; ++y) {
    // Left row y must carry stored row half + y, and right row y stored row y. With height 12,
    // left row 0 holds stored row 6. Only column 1 is checked.
    if (left->GetPixel(1, y) != TagColor(1, half + y, p_u8Tag) || right->GetPixel(1, y) != TagColor(1, y, p_u8Tag)) {
      return ::testing::AssertionFailure() << "halves at " << p_u32Index << " are not of frame " << int{p_u8Tag};
    }
  }
  return ::testing::AssertionSuccess();
}

bool NoHalves(KTX_ImagePoolStereo &p_roPool, uint32_t p_u32Index) {
  return p_roPool.GetLeft(p_u32Index) == nullptr && p_roPool.GetRight(p_u32Index) == nullptr;
}

} // namespace

// The pool has 4 slots, so index 4 is refused with INVALID_PARAMETER. A filled slot refuses Put
// with VALUE_ALREADY_SET, and deleting an empty slot gives INVALID_CALL.
TEST(ImagePool, SlotsHoldOneImageEachAndRefuseBadIndices) {
  KTX_ImagePool pool;
  EXPECT_EQ(KTX_ImagePool::GetPoolSize(), 4u);
  KTX_Image *a = Frame(1);
  KTX_Image *b = Frame(2);
  EXPECT_EQ(pool.Put(a, 0), KTX_RC_OK);
  EXPECT_EQ(pool.Put(b, 0), KTX_RC_VALUE_ALREADY_SET);
  EXPECT_EQ(pool.Get(0), a);
  EXPECT_EQ(pool.Put(b, 4), KTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(pool.Replace(b, 4, true), KTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(pool.Delete(4), KTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(pool.Delete(3), KTX_RC_INVALID_CALL);
  EXPECT_EQ(pool.Count(), 1u);

  // Replacing without the destroy flag only forgets the old image: it stays the caller's.
  EXPECT_EQ(pool.Replace(b, 0, false), KTX_RC_OK);
  EXPECT_EQ(pool.Get(0), b);
  // The pool dropped a without destroying it, so the test takes it over; reading its width shows
  // it is still a live object.
  std::unique_ptr<KTX_Image> forgotten(a);
  EXPECT_EQ(forgotten->GetWidth(), 8);
  // Replacing an image by itself keeps it.
  EXPECT_EQ(pool.Replace(b, 0, true), KTX_RC_OK);
  EXPECT_EQ(pool.Get(0), b);
  EXPECT_EQ(pool.Replace(Frame(3), 0, true), KTX_RC_OK); // destroys b
  EXPECT_EQ(pool.Put(Frame(4), 2), KTX_RC_OK);
  EXPECT_EQ(pool.Count(), 2u);
  EXPECT_EQ(pool.Delete(2), KTX_RC_OK);
  EXPECT_EQ(pool.Get(2), nullptr);
  pool.Clear();
  EXPECT_EQ(pool.Count(), 0u);
}

// Index 3 is in range and logs nothing. Indices 4 and 0xFFFFFFFF each write one assertion line, so
// two lines are expected, and the message quotes the checked expression.
TEST(ImagePool, AnIndexBeyondThePoolLogsTheAssertion) {
  UseFreshLogFile("index");
  KTX_ImagePool pool;
  EXPECT_EQ(pool.Get(3), nullptr);
  EXPECT_TRUE(ReadLogLines().empty());
  EXPECT_EQ(pool.Get(4), nullptr);
  EXPECT_EQ(pool.Get(0xFFFFFFFFu), nullptr);
  const std::vector<std::string> lines = ReadLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("*ASSERT*"), std::string::npos);
  EXPECT_EQ(ReadLogMessages()[0], "Assertion Failed: \"p_u32Index < MAX_IMAGES\"");
}

TEST(ImagePoolStereo, HalvesFollowTheirFrames) {
  KTX_ImagePoolStereo pool;
  ASSERT_EQ(pool.Put(Frame(1), 0), KTX_RC_OK);
  ASSERT_EQ(pool.Put(Frame(2), 1), KTX_RC_OK);
  EXPECT_TRUE(HalvesOf(pool, 0, 1));
  EXPECT_TRUE(HalvesOf(pool, 1, 2));
  EXPECT_TRUE(NoHalves(pool, 2));

  // An occupied slot keeps frame and halves.
  std::unique_ptr<KTX_ImageBitmap> refused(Frame(9));
  // A refused frame is not taken over, so the unique_ptr still deletes it.
  EXPECT_EQ(pool.Put(refused.get(), 0), KTX_RC_VALUE_ALREADY_SET);
  EXPECT_TRUE(HalvesOf(pool, 0, 1));

  // Replace, destroying the old frame, and replace, only forgetting it.
  ASSERT_EQ(pool.Replace(Frame(3, 10, 7), 0, true), KTX_RC_OK);
  EXPECT_TRUE(HalvesOf(pool, 0, 3, 10, 7));
  // Replace without the destroy flag leaves the old frame with the caller, so it is deleted by
  // hand after the swap.
  KTX_Image *kept = pool.Get(1);
  ASSERT_EQ(pool.Replace(Frame(4), 1, false), KTX_RC_OK);
  EXPECT_TRUE(HalvesOf(pool, 1, 4));
  delete kept;

  // Putting no frame into an empty slot leaves no halves behind.
  ASSERT_EQ(pool.Put(nullptr, 2), KTX_RC_OK);
  EXPECT_TRUE(NoHalves(pool, 2));
  // Replacing with no frame, with the destroy flag set, frees the old frame and removes its
  // halves.
  ASSERT_EQ(pool.Replace(nullptr, 1, true), KTX_RC_OK);
  EXPECT_EQ(pool.Get(1), nullptr);
  EXPECT_TRUE(NoHalves(pool, 1));

  EXPECT_EQ(pool.Delete(0), KTX_RC_OK);
  EXPECT_TRUE(NoHalves(pool, 0));
  EXPECT_EQ(pool.Delete(0), KTX_RC_INVALID_CALL);

  ASSERT_EQ(pool.Put(Frame(5), 3), KTX_RC_OK);
  ASSERT_EQ(pool.Put(Frame(6), 0), KTX_RC_OK);
  // Clear empties the frame slots and both half pools, each of which counts its own slots.
  pool.Clear();
  EXPECT_EQ(pool.Count(), 0u);
  EXPECT_EQ(pool.GetLeftPool().Count(), 0u);
  EXPECT_EQ(pool.GetRightPool().Count(), 0u);
}

TEST(ImagePoolStereo, AFrameThatCannotBeSplitIsNotKept) {
  KTX_ImagePoolStereo pool;
  // A JPEG with no bytes cannot be decoded and split, so Put fails with INVALID_CALL, keeps
  // nothing and leaves the frame with the caller.
  auto *broken = new KTX_ImageJpeg(); // holds no bytes: nothing to decode
  EXPECT_EQ(pool.Put(broken, 1), KTX_RC_INVALID_CALL);
  EXPECT_EQ(pool.Get(1), nullptr);
  EXPECT_TRUE(NoHalves(pool, 1));
  delete broken; // still the caller's
  ASSERT_EQ(pool.Put(Frame(1), 1), KTX_RC_OK);
  pool.Clear();
}

// Flag bit 1 asks for left masks and bit 2 for right masks. A mask pool exists only for a bit that
// is set, and each mask has its half's size: width 9, height 10 / 2 = 5, 24 bits, all bytes zero.
TEST(ImagePoolStereoMask, BlankMasksOfTheHalvesFollowTheFramesForTheFlagsGiven) {
  struct Case {
    uint32_t flags;
    bool left, right;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
  for (const Case &c : cases) {
    KTX_ImagePoolStereoMask pool(c.flags);
    EXPECT_EQ(pool.GetLeftMaskPool() != nullptr, c.left);
    EXPECT_EQ(pool.GetRightMaskPool() != nullptr, c.right);
    ASSERT_EQ(pool.Put(Frame(1, 9, 10), 2), KTX_RC_OK);
    EXPECT_TRUE(HalvesOf(pool, 2, 1, 9, 10));
    for (KTX_Image *mask : {pool.GetLeftMask(2), pool.GetRightMask(2)}) {
      if (mask == nullptr) {
        continue;
      }
      EXPECT_EQ(mask->GetWidth(), 9);
      EXPECT_EQ(mask->GetHeight(), 5);
      EXPECT_EQ(mask->GetBitCount(), 24);
      EXPECT_EQ(DataBytes(*mask), std::vector<uint8_t>(mask->GetDataSize(), 0));
    }
    EXPECT_EQ(pool.GetLeftMask(2) != nullptr, c.left) << c.flags;
    EXPECT_EQ(pool.GetRightMask(2) != nullptr, c.right) << c.flags;

    // A new frame of another size brings fresh masks of its size.
    ASSERT_EQ(pool.Replace(Frame(2, 4, 6), 2, true), KTX_RC_OK);
    if (c.left) {
      EXPECT_EQ(pool.GetLeftMask(2)->GetWidth(), 4);
      EXPECT_EQ(pool.GetLeftMask(2)->GetHeight(), 3);
    }
    // Deleting, replacing with nothing and clearing remove the masks along with the halves.
    ASSERT_EQ(pool.Delete(2), KTX_RC_OK);
    EXPECT_EQ(pool.GetLeftMask(2), nullptr);
    EXPECT_EQ(pool.GetRightMask(2), nullptr);
    EXPECT_TRUE(NoHalves(pool, 2));

    ASSERT_EQ(pool.Put(Frame(3), 0), KTX_RC_OK);
    ASSERT_EQ(pool.Replace(nullptr, 0, true), KTX_RC_OK);
    EXPECT_EQ(pool.GetLeftMask(0), nullptr);
    EXPECT_EQ(pool.GetRightMask(0), nullptr);

    ASSERT_EQ(pool.Put(Frame(4), 1), KTX_RC_OK);
    pool.Clear();
    EXPECT_EQ(pool.GetLeftMask(1), nullptr);
    EXPECT_EQ(pool.GetRightMask(1), nullptr);
    EXPECT_TRUE(NoHalves(pool, 1));
  }
}

TEST(ImagePoolStereoMask, AFrameWhoseHalvesOrMasksCannotBeMadeIsNotKept) {
  // Putting a frame makes four blocks in turn: left half, right half, left mask, right mask.
  const char *const blocks[] = {"left half", "right half", "left mask", "right mask"};
  // Each pass makes a different one of the four blocks fail. Put must then return MALLOC_FAILED
  // and leave no frame, half or mask behind.
  for (int32_t failing = 0; failing < 4; ++failing) {
    // Both mask flags are set, so all four blocks are made on Put.
    KTX_ImagePoolStereoMask pool(KTX_IMAGE_POOL_MASK_LEFT | KTX_IMAGE_POOL_MASK_RIGHT);
    std::unique_ptr<KTX_ImageBitmap> frame(Frame(1));
    {
      AllocationFailure failure(failing);
      EXPECT_EQ(pool.Put(frame.get(), 1), KTX_RC_MALLOC_FAILED) << blocks[failing];
    }
    EXPECT_EQ(pool.Get(1), nullptr) << blocks[failing];
    EXPECT_TRUE(NoHalves(pool, 1)) << blocks[failing];
    EXPECT_EQ(pool.GetLeftMask(1), nullptr) << blocks[failing];
    EXPECT_EQ(pool.GetRightMask(1), nullptr) << blocks[failing];
    // The frame is still the caller's; the slot takes the next frame as if nothing had happened.
    frame.reset();
    ASSERT_EQ(pool.Put(Frame(2), 1), KTX_RC_OK);
    EXPECT_TRUE(HalvesOf(pool, 1, 2));
    // The right mask is the last block made, so its presence shows the slot was fully rebuilt.
    EXPECT_NE(pool.GetRightMask(1), nullptr);
    pool.Clear();
  }
}
