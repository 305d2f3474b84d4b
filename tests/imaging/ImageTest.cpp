/*
 * Tests bitmap and JPEG images, image file loading, stereo frame splitting, grey planes, copies
 * and painting onto a graphics surface. Bitmap files are built byte by byte from the file format,
 * and JPEG files come from a sample scene that stacks two camera views. Some tests patch JPEG
 * headers to damage them. A JPEG image keeps its file bytes unchanged and decodes only on request,
 * into a cached bottom-up bitmap. The tests check that this cache is dropped, reused or copied at
 * the right moments, and that a damaged file affects neither that image's later decodes nor other
 * images. Failed loads and decodes must return a specific code and leave no half-filled image or
 * output pointer behind.
 */
#include "ImageTestSupport.h"
#include "support/LogReader.h"

#include "buffers/BufferFixed.h"
#include "imaging/Graphics.h"
#include "imaging/ImageFunctions.h"
#include "imaging/ImageJpeg.h"
#include "imaging/ImagePoolStereo.h"
#include "imaging/StereoWorkData.h"
#include "runtime/ReturnCode.h"
#include "scenes/SampleScene.h"

#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Little-endian, as every multi-byte field of a bitmap file is stored.
void Put16(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
void Put32(std::vector<uint8_t> &v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) {
    v[at + i] = static_cast<uint8_t>(x >> (8 * i));
  }
}

// A bitmap file written from the file format itself: headers, then rows
// padded to 4 bytes, each pixel byte (x * 7 + y * 13 + channel).
std::vector<uint8_t> BmpFile(int32_t w, int32_t h, int32_t bits) {
  // 24-bit rows are padded to a multiple of 4 bytes: width 5 gives 15 bytes, rounded to 16. At 32
  // bits each row is already whole words.
  const int32_t stride = bits == 24 ? (w * 3 + 3) & ~3 : w * (bits / 8);
  // 54 bytes is the 14-byte file header plus the 40-byte info header. A height of zero or less
  // gives no pixel bytes.
  std::vector<uint8_t> file(54 + static_cast<size_t>(stride) * (h > 0 ? h : 0));
  file[0] = 'B';
  file[1] = 'M';
  // Header fields are written at their offsets: file size at 2, pixel offset at 10, info header
  // size at 14, width at 18, height at 22 (positive means rows bottom-up), planes at 26, bits per
  // pixel at 28. Compression stays 0.
  Put32(file, 2, static_cast<uint32_t>(file.size()));
  Put32(file, 10, 54);
  Put32(file, 14, 40);
  Put32(file, 18, static_cast<uint32_t>(w));
  Put32(file, 22, static_cast<uint32_t>(h));
  Put16(file, 26, 1);
  Put16(file, 28, static_cast<uint32_t>(bits));
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w * (bits / 8); ++x) {
      // Values wrap modulo 256, and padding bytes stay zero.
      file[54 + static_cast<size_t>(y) * stride + x] = static_cast<uint8_t>(x * 7 + y * 13);
    }
  }
  return file;
}

// The encoded picture stacks two camera views, so it is w wide and 2 * h high; the tests below
// expect 50 by 30 to give 60 rows.
std::vector<uint8_t> SceneJpeg(int32_t w, int32_t h, uint32_t frame = 0, int32_t quality = 90) {
  std::vector<uint8_t> jpeg;
  EXPECT_EQ(KTX_SampleScene::EncodeStacked(KTX_SampleScene::ON_CROSSING, w, h, frame, quality, jpeg), KTX_RC_OK);
  return jpeg;
}

// The bytes are taken by value, so the vector the buffer wraps lives through the whole Load call.
int32_t LoadFromBytes(KTX_Image &p_roImage, std::vector<uint8_t> p_vu8Bytes) {
  KTX_BufferFixed source(p_vu8Bytes.data(), static_cast<uint32_t>(p_vu8Bytes.size()));
  source.SetStackVariable();
  return p_roImage.Load(&source);
}

// Where the first segment with this marker starts (at its 0xFF); 0 when there is none.
size_t MarkerAt(const std::vector<uint8_t> &p_rvu8Jpeg, uint8_t p_u8Marker) {
  // Starts at 2, past the start-of-image marker, and returns the first 0xFF followed by the marker
  // byte. Since no match can start at 0, 0 can mean none.
  for (size_t i = 2; i + 1 < p_rvu8Jpeg.size(); ++i) {
    if (p_rvu8Jpeg[i] == 0xFF && p_rvu8Jpeg[i + 1] == p_u8Marker) {
      return i;
    }
  }
  return 0;
}

// The file with its start-of-frame header claiming another size.
std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> p_vu8Jpeg, uint32_t p_u32Width, uint32_t p_u32Height) {
  // 0xC0 is the baseline start-of-frame marker. After it come a 2-byte length and a precision
  // byte, then the height at +5 and the width at +7, both big-endian, so 9 bytes must be present.
  const size_t sof = MarkerAt(p_vu8Jpeg, 0xC0);
  if (sof == 0 || sof + 9 > p_vu8Jpeg.size()) {
    ADD_FAILURE() << "no frame header to patch";
    return p_vu8Jpeg;
  }
  p_vu8Jpeg[sof + 5] = static_cast<uint8_t>(p_u32Height >> 8);
  p_vu8Jpeg[sof + 6] = static_cast<uint8_t>(p_u32Height);
  p_vu8Jpeg[sof + 7] = static_cast<uint8_t>(p_u32Width >> 8);
  p_vu8Jpeg[sof + 8] = static_cast<uint8_t>(p_u32Width);
  return p_vu8Jpeg;
}

} // namespace

// Rows at 24 bits are rounded up to whole words: 17 * 3 = 51 gives 52, 5 * 3 = 15 gives 16. 32-bit
// rows need no rounding, so 17 * 4 = 68. Width 0 or 8 bits gives 0, and so does a width whose row
// would exceed the int32 range: 0x40000000 * 3 or 0x20000000 * 4.
TEST(ImageBitmap, StrideRoundsRowsUpToWholeWords) {
  struct Case {
    int32_t width, bits, stride;
  } cases[] = {{17, 24, 52}, {1, 24, 4}, {4, 24, 12}, {5, 24, 16}, {17, 32, 68}, {0, 24, 0}, {3, 8, 0},
                  {0x40000000, 24, 0}, {0x20000000, 32, 0}};
  for (const Case &c : cases) {
    EXPECT_EQ(KTX_ImageBitmap::StrideFor(c.width, c.bits), c.stride) << c.width << " x " << c.bits;
  }
  KTX_ImageBitmap bitmap;
  ASSERT_EQ(bitmap.Create(17, 3, 24), KTX_RC_OK);
  EXPECT_EQ(bitmap.GetStride(), 52);
  EXPECT_EQ(bitmap.GetDataSize(), 52u * 3);
  // The key value follows the bit count: 0 for a 24-bit bitmap, -1 for a 32-bit one, and -1 after
  // a failed load.
  EXPECT_EQ(bitmap.GetKeyValue(), 0);
  EXPECT_EQ(bitmap.GetFormat(), KTX_IMAGE_FORMAT_BITMAP);
  // Create fills the pixel block with zeros.
  EXPECT_EQ(DataBytes(bitmap), std::vector<uint8_t>(52 * 3, 0));
  ASSERT_EQ(bitmap.Create(4, 2, 32), KTX_RC_OK);
  EXPECT_EQ(bitmap.GetKeyValue(), -1);
}

// Both Create and Load refuse 8 bits, and each refusal writes one assertion line, hence two.
TEST(ImageBitmap, OtherBitCountsAreRefusedWithTheAssertionLine) {
  UseFreshLogFile("bitcount");
  KTX_ImageBitmap bitmap;
  EXPECT_EQ(bitmap.Create(8, 8, 8), KTX_RC_FILE_INVALID_FORMAT);
  EXPECT_EQ(bitmap.GetData(), nullptr);
  EXPECT_EQ(LoadFromBytes(bitmap, BmpFile(8, 8, 8)), KTX_RC_FILE_INVALID_FORMAT);
  EXPECT_EQ(bitmap.GetWidth(), 0);
  const std::vector<std::string> lines = ReadLogLines();
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string &line : lines) {
    EXPECT_NE(line.find("*ASSERT*"), std::string::npos) << line;
  }
  EXPECT_EQ(LogCount("Assertion Failed: \"_T(\"Unhandled bit count in KTX_ImageBitmap\")\""), 2);
}

TEST(ImageBitmap, PixelsPackTheirStoredBytesAsColourValues) {
  KTX_ImageBitmap bitmap;
  ASSERT_EQ(LoadFromBytes(bitmap, BmpFile(3, 2, 24)), KTX_RC_OK);
  // Pixel (1, 1): bytes at 54 + 12 + 3: values 3*7+13 = 34, 35, 36 after the header offset.
  const uint8_t b0 = static_cast<uint8_t>(3 * 7 + 13), b1 = static_cast<uint8_t>(4 * 7 + 13),
                b2 = static_cast<uint8_t>(5 * 7 + 13);
  // GetPixel puts a pixel's first stored byte in bits 16-23 and its third in bits 0-7: the bytes
  // 34, 41 and 48 give 0x00222930.
  EXPECT_EQ(bitmap.GetPixel(1, 1), (uint32_t{b0} << 16) | (uint32_t{b1} << 8) | b2);
  // SetPixel reverses that packing: at x = 2 the bytes 6 to 8 of row 0 receive 0x11, 0x22 and
  // 0x33.
  bitmap.SetPixel(2, 0, 0x00112233);
  const uint8_t *row = bitmap.GetRow(0);
  EXPECT_EQ(row[6], 0x11);
  EXPECT_EQ(row[7], 0x22);
  EXPECT_EQ(row[8], 0x33);
  // Outside the picture nothing is read or written.
  bitmap.SetPixel(3, 0, 0xFFFFFF);
  bitmap.SetPixel(0, -1, 0xFFFFFF);
  EXPECT_EQ(bitmap.GetPixel(3, 0), 0u);
  EXPECT_EQ(row[9], 0);

  // At 32 bits the four bytes hold the value most significant byte first, so 0x00ABCDEF is stored
  // as 00 AB CD EF.
  KTX_ImageBitmap wide;
  ASSERT_EQ(wide.Create(2, 1, 32), KTX_RC_OK);
  wide.SetPixel(1, 0, 0x00ABCDEF);
  const uint8_t *pixel = wide.GetRow(0) + 4;
  EXPECT_EQ(pixel[0], 0);
  EXPECT_EQ(pixel[1], 0xAB);
  EXPECT_EQ(pixel[3], 0xEF);
  EXPECT_EQ(wide.GetPixel(1, 0), 0x00ABCDEFu);
}

TEST(ImageBitmap, SavedFileLoadsBackToTheSamePixels) {
  for (int32_t bits : {24, 32}) {
    std::unique_ptr<KTX_ImageBitmap> made(MakeTaggedBitmap(17, 9, bits, 0x5A));
    const std::string path = "round" + std::to_string(bits) + ".bmp";
    ASSERT_EQ(made->SaveFile(path.c_str()), KTX_RC_OK);
    const std::vector<uint8_t> file = ReadFileBytes(path);
    // The file is headers plus the pixel block, with no palette, for both bit counts.
    ASSERT_EQ(file.size(), 54u + made->GetDataSize());
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');

    KTX_Image *loaded = nullptr;
    ASSERT_EQ(LoadImageFile(path.c_str(), &loaded), KTX_RC_OK);
    std::unique_ptr<KTX_Image> owner(loaded);
    EXPECT_EQ(loaded->GetFormat(), KTX_IMAGE_FORMAT_BITMAP);
    EXPECT_EQ(loaded->GetWidth(), 17);
    EXPECT_EQ(loaded->GetHeight(), 9);
    EXPECT_EQ(loaded->GetBitCount(), bits);
    EXPECT_EQ(loaded->GetKeyValue(), bits == 24 ? 0 : -1);
    EXPECT_EQ(DataBytes(*loaded), DataBytes(*made));
  }
}

// Each case loads over a 2 by 2 image. A failed load must therefore drop the old block, reset the
// width to 0 and the key value to -1.
TEST(ImageBitmap, BrokenFilesGiveAClearCodeAndLeaveTheImageEmpty) {
  UseFreshLogFile("broken");
  auto with = [](std::vector<uint8_t> file, size_t at, uint32_t value, int width) {
    if (width == 2) {
      Put16(file, at, value);
    } else {
      Put32(file, at, value);
    }
    return file;
  };
  const std::vector<uint8_t> good = BmpFile(5, 4, 24);
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    int32_t expected;
  } cases[] = {
      {"empty", {}, KTX_RC_FILE_INVALID_FORMAT},
      {"half a file header", std::vector<uint8_t>(good.begin(), good.begin() + 7), KTX_RC_FILE_INVALID_FORMAT},
      {"no info header", std::vector<uint8_t>(good.begin(), good.begin() + 14), KTX_RC_FILE_INVALID_FORMAT},
      {"wrong magic", with(good, 0, 0x4D43, 2), KTX_RC_FILE_INVALID_FORMAT},
      {"core header", with(good, 14, 12, 4), KTX_RC_FILE_INVALID_FORMAT},
      {"zero width", with(good, 18, 0, 4), KTX_RC_FILE_INVALID_FORMAT},
      {"top-down rows", with(good, 22, static_cast<uint32_t>(-4), 4), KTX_RC_FILE_INVALID_FORMAT},
      {"one pixel byte short", std::vector<uint8_t>(good.begin(), good.end() - 1), KTX_RC_FILE_INVALID_FORMAT},
      {"promises 2 GB", with(good, 22, 0x7FFFFFFF, 4), KTX_RC_FILE_INVALID_FORMAT},
      {"huge width", with(good, 18, 0x40000000, 4), KTX_RC_FILE_INVALID_FORMAT},
      {"16 bits", with(good, 28, 16, 2), KTX_RC_FILE_INVALID_FORMAT},
  };
  // The cases patch the magic at 0, the header size at 14, the width at 18, the height at 22 and
  // the bits per pixel at 28. A negative height (top-down rows), or a size whose rows the file
  // does not hold, is refused rather than read past the end.
  for (const Case &c : cases) {
    KTX_ImageBitmap bitmap;
    ASSERT_EQ(bitmap.Create(2, 2, 24), KTX_RC_OK);
    EXPECT_EQ(LoadFromBytes(bitmap, c.bytes), c.expected) << c.what;
    EXPECT_EQ(bitmap.GetData(), nullptr) << c.what;
    EXPECT_EQ(bitmap.GetWidth(), 0) << c.what;
    EXPECT_EQ(bitmap.GetKeyValue(), -1) << c.what;
  }
  KTX_ImageBitmap bitmap;
  // The unpatched file loads, so each refusal above comes from its patch alone.
  EXPECT_EQ(LoadFromBytes(bitmap, good), KTX_RC_OK);
}

TEST(ImageJpeg, KeepsTheFileBytesAndSavesThemUnchanged) {
  const std::vector<uint8_t> jpeg = SceneJpeg(64, 40);
  KTX_Image *image = nullptr;
  // The stacked picture of 64 by 40 is 64 by 80, the size the call must be told.
  ASSERT_EQ(CreateImageFromMemory(jpeg.data(), static_cast<uint32_t>(jpeg.size()), 64, 80, KTX_IMAGE_FORMAT_JPEG,
                                  &image),
            KTX_RC_OK);
  std::unique_ptr<KTX_Image> owner(image);
  EXPECT_EQ(image->GetFormat(), KTX_IMAGE_FORMAT_JPEG);
  // A JPEG reports bit count 0, and its data is the file bytes unchanged, which SaveFile writes
  // back as they are.
  EXPECT_EQ(image->GetBitCount(), 0);
  EXPECT_EQ(DataBytes(*image), jpeg);
  ASSERT_EQ(image->SaveFile("saved.jpg"), KTX_RC_OK);
  EXPECT_EQ(ReadFileBytes("saved.jpg"), jpeg);

  // And back through the file loader, whatever the case of the extension.
  for (const char *name : {"copy.JPG", "copy.jpeg", "copy.Jpg"}) {
    WriteFileBytes(name, jpeg);
    KTX_Image *loaded = nullptr;
    ASSERT_EQ(LoadImageFile(name, &loaded), KTX_RC_OK) << name;
    std::unique_ptr<KTX_Image> loadedOwner(loaded);
    EXPECT_EQ(loaded->GetFormat(), KTX_IMAGE_FORMAT_JPEG) << name;
    EXPECT_EQ(DataBytes(*loaded), jpeg) << name;
  }
}

TEST(ImageJpeg, DecodesOnceIntoBottomUpBlueGreenRed) {
  const std::vector<uint8_t> jpeg = SceneJpeg(50, 30, 2);
  KTX_ImageJpeg image;
  ASSERT_EQ(LoadFromBytes(image, jpeg), KTX_RC_OK);
  ASSERT_EQ(image.GetWidth(), 50);
  ASSERT_EQ(image.GetHeight(), 60);
  // Loading does not decode. The first GetBitmap decodes and keeps the bitmap, and the second
  // returns the same object.
  EXPECT_FALSE(image.HasDecodedBitmap());
  KTX_Image *bitmap = nullptr;
  ASSERT_EQ(image.GetBitmap(&bitmap), KTX_RC_OK);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetBitCount(), 24);
  // 50 pixels * 3 = 150 bytes, rounded up to 152.
  EXPECT_EQ(bitmap->GetStride(), 152);
  KTX_Image *again = nullptr;
  ASSERT_EQ(image.GetBitmap(&again), KTX_RC_OK);
  EXPECT_EQ(again, bitmap);

  // The same file decoded plainly: top row first, red-green-blue.
  tjhandle handle = tjInitDecompress();
  std::vector<uint8_t> plain(50 * 60 * 3);
  ASSERT_EQ(tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), plain.data(), 50, 0, 60,
                          TJPF_RGB, 0),
            0);
  tjDestroy(handle);
  auto *decoded = static_cast<KTX_ImageBitmap *>(bitmap);
  int mismatches = 0;
  for (int32_t y = 0; y < 60; ++y) {
    for (int32_t x = 0; x < 50; ++x) {
      // Bitmap row y is picture row 59 - y. Blue, rgb[2], sits in bits 16-23 as GetPixel packs it,
      // and every pixel must match exactly.
      const uint8_t *rgb = &plain[(static_cast<size_t>(59 - y) * 50 + x) * 3];
      const uint32_t expected = (uint32_t{rgb[2]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[0];
      mismatches += decoded->GetPixel(x, y) != expected ? 1 : 0;
    }
  }
  EXPECT_EQ(mismatches, 0);

  // New bytes drop the decoded picture.
  ASSERT_EQ(LoadFromBytes(image, SceneJpeg(32, 16)), KTX_RC_OK);
  EXPECT_FALSE(image.HasDecodedBitmap());
  ASSERT_EQ(image.GetBitmap(&bitmap), KTX_RC_OK);
  EXPECT_EQ(bitmap->GetWidth(), 32);
}

TEST(ImageJpeg, BrokenFilesGiveAClearCode) {
  const std::vector<uint8_t> good = SceneJpeg(48, 32);
  const size_t sof = MarkerAt(good, 0xC0);
  ASSERT_GT(sof, 0u);
  auto patched = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> bytes = good;
    bytes[at] = value;
    return bytes;
  };
  // Pseudo-random bytes behind a valid start-of-image marker: Load accepts them, decoding does
  // not.
  std::vector<uint8_t> noise(good.size());
  for (size_t i = 0; i < noise.size(); ++i) {
    noise[i] = static_cast<uint8_t>(i * 131 + 7);
  }
  noise[0] = 0xFF;
  noise[1] = 0xD8;
  // The size scan takes the last frame marker; the decoder the real one.
  std::vector<uint8_t> trailing = good;
  const uint8_t frame[] = {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x10, 0x00, 0x10, 0x03, 0x01, 0x22, 0x00};
  trailing.insert(trailing.end(), std::begin(frame), std::end(frame));
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
    int32_t load;
    int32_t decode;
  } cases[] = {
      {"empty", {}, KTX_RC_FILE_INVALID_FORMAT, KTX_RC_INVALID_CALL},
      {"one byte", {0xFF}, KTX_RC_FILE_INVALID_FORMAT, KTX_RC_INVALID_CALL},
      {"no start marker", patched(1, 0xD9), KTX_RC_FILE_INVALID_FORMAT, KTX_RC_INVALID_CALL},
      {"truncated to half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), KTX_RC_OK,
       KTX_RC_FILE_INVALID_FORMAT},
      {"headers only", std::vector<uint8_t>(good.begin(), good.begin() + sof + 20), KTX_RC_OK,
       KTX_RC_FILE_INVALID_FORMAT},
      {"frame taller than the data", patched(sof + 5, 0x02), KTX_RC_OK, KTX_RC_FILE_INVALID_FORMAT},
      {"frame wider than the data", patched(sof + 7, 0x03), KTX_RC_OK, KTX_RC_FILE_INVALID_FORMAT},
      {"noise after the start marker", noise, KTX_RC_OK, KTX_RC_FILE_INVALID_FORMAT},
      {"a later frame marker of another size", trailing, KTX_RC_OK, KTX_RC_FILE_INVALID_FORMAT},
  };
  for (const Case &c : cases) {
    KTX_ImageJpeg image;
    // Files that are empty, one byte long or without the start marker are refused by Load. The
    // others load and fail only when decoded.
    EXPECT_EQ(LoadFromBytes(image, c.bytes), c.load) << c.what;
    if (c.load != KTX_RC_OK) {
      EXPECT_EQ(image.GetData(), nullptr) << c.what;
    }
    // The out pointer is preset to a non-null value, so the test sees that a failed GetBitmap
    // writes nullptr.
    KTX_Image *bitmap = reinterpret_cast<KTX_Image *>(&image);
    EXPECT_EQ(image.GetBitmap(&bitmap), c.decode) << c.what;
    EXPECT_EQ(bitmap, nullptr) << c.what;
    KTX_Image *left = nullptr;
    KTX_Image *right = nullptr;
    // A frame that cannot be decoded cannot be split, and no left half is handed out.
    EXPECT_NE(SplitStereo(&image, &left, &right), KTX_RC_OK) << c.what;
    EXPECT_EQ(left, nullptr) << c.what;
  }
}

// Every JPEG object counts while it lives, clones included: two more inside the block, and back to
// the start after it.
TEST(ImageJpeg, LiveImagesAreCounted) {
  const int32_t before = KTX_ImageJpeg::GetLiveCount();
  {
    KTX_ImageJpeg a;
    std::unique_ptr<KTX_Image> b(a.Clone());
    EXPECT_EQ(KTX_ImageJpeg::GetLiveCount(), before + 2);
  }
  EXPECT_EQ(KTX_ImageJpeg::GetLiveCount(), before);
}

// The extension alone chooses the loader. .png and a missing extension are refused whatever the
// bytes, and so is ./frame, whose only dot is in the directory. Bitmap bytes named .jpg are
// refused by the JPEG loader. A missing file gives OPERATION_FAILED.
TEST(ImageFiles, TheExtensionChoosesTheLoader) {
  WriteFileBytes("frame.bmp", BmpFile(4, 4, 24));
  WriteFileBytes("frame.jpg", SceneJpeg(16, 16));
  WriteFileBytes("frame.png", SceneJpeg(16, 16));
  WriteFileBytes("frame", SceneJpeg(16, 16));
  WriteFileBytes("bitmap.jpg", BmpFile(4, 4, 24));
  struct Case {
    const char *path;
    int32_t expected;
    int32_t format;
  } cases[] = {
      {"frame.bmp", KTX_RC_OK, KTX_IMAGE_FORMAT_BITMAP},
      {"frame.jpg", KTX_RC_OK, KTX_IMAGE_FORMAT_JPEG},
      {"frame.png", KTX_RC_FILE_INVALID_FORMAT, 0},
      {"frame", KTX_RC_FILE_INVALID_FORMAT, 0},
      {"./frame", KTX_RC_FILE_INVALID_FORMAT, 0},
      {"bitmap.jpg", KTX_RC_FILE_INVALID_FORMAT, 0},
      {"missing.bmp", KTX_RC_OPERATION_FAILED, 0},
  };
  for (const Case &c : cases) {
    // Preset to a non-null value to check that every failure writes nullptr.
    KTX_Image *image = reinterpret_cast<KTX_Image *>(&cases);
    EXPECT_EQ(LoadImageFile(c.path, &image), c.expected) << c.path;
    // Only a successful load hands over an image to delete.
    std::unique_ptr<KTX_Image> owner(c.expected == KTX_RC_OK ? image : nullptr);
    if (c.expected == KTX_RC_OK) {
      ASSERT_NE(image, nullptr);
      EXPECT_EQ(image->GetFormat(), c.format) << c.path;
    } else {
      EXPECT_EQ(image, nullptr) << c.path;
    }
  }
  KTX_Image *image = nullptr;
  // A null path or a null out pointer is refused before any file is read.
  EXPECT_EQ(LoadImageFile(nullptr, &image), KTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(LoadImageFile("frame.bmp", nullptr), KTX_RC_INVALID_PARAMETER);
}

TEST(ImageFiles, ImagesFromMemoryMustHaveTheExpectedSize) {
  const std::vector<uint8_t> jpeg = SceneJpeg(32, 24);
  const std::vector<uint8_t> bmp = BmpFile(6, 4, 24);
  const auto jpegSize = static_cast<uint32_t>(jpeg.size());
  struct Case {
    const char *what;
    const uint8_t *bytes;
    uint32_t size;
    int32_t width, height, format;
    int32_t expected;
  } cases[] = {
      {"jpeg", jpeg.data(), jpegSize, 32, 48, KTX_IMAGE_FORMAT_JPEG, KTX_RC_OK},
      {"bitmap", bmp.data(), static_cast<uint32_t>(bmp.size()), 6, 4, KTX_IMAGE_FORMAT_BITMAP, KTX_RC_OK},
      {"jpeg of another size", jpeg.data(), jpegSize, 32, 24, KTX_IMAGE_FORMAT_JPEG, KTX_RC_INVALID_CALL},
      {"jpeg as bitmap", jpeg.data(), jpegSize, 32, 48, KTX_IMAGE_FORMAT_BITMAP, KTX_RC_FILE_INVALID_FORMAT},
      {"unknown format", jpeg.data(), jpegSize, 32, 48, 2, KTX_RC_INVALID_PARAMETER},
      {"no bytes", nullptr, jpegSize, 32, 48, KTX_IMAGE_FORMAT_JPEG, KTX_RC_INVALID_PARAMETER},
      {"size 0", jpeg.data(), 0, 32, 48, KTX_IMAGE_FORMAT_JPEG, KTX_RC_INVALID_PARAMETER},
      {"width 0", jpeg.data(), jpegSize, 0, 48, KTX_IMAGE_FORMAT_JPEG, KTX_RC_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    KTX_Image *image = nullptr;
    // The caller states width, height and format. A JPEG made from 32 by 24 is 32 by 48, so
    // claiming 32 by 24 gives INVALID_CALL. Bitmap parsing of JPEG bytes fails on format, an
    // unknown format number is INVALID_PARAMETER, and so are null bytes, size 0 and width 0.
    EXPECT_EQ(CreateImageFromMemory(c.bytes, c.size, c.width, c.height, c.format, &image), c.expected) << c.what;
    EXPECT_EQ(image != nullptr, c.expected == KTX_RC_OK) << c.what;
    // On failure image stays nullptr, and deleting it does nothing.
    delete image;
  }
}

TEST(StereoFrames, TheUpperHalfOfThePictureIsTheLeftCamera) {
  // 481 rows: the halves have 240 rows each and the last stored row is not used.
  std::unique_ptr<KTX_ImageBitmap> frame(MakeTaggedBitmap(6, 481, 24, 1));
  KTX_Image *left = nullptr;
  KTX_Image *right = nullptr;
  ASSERT_EQ(SplitStereo(frame.get(), &left, &right), KTX_RC_OK);
  std::unique_ptr<KTX_Image> leftOwner(left), rightOwner(right);
  for (KTX_Image *half : {left, right}) {
    EXPECT_EQ(half->GetWidth(), 6);
    EXPECT_EQ(half->GetHeight(), 240);
    EXPECT_EQ(half->GetBitCount(), 24);
  }
  auto *l = static_cast<KTX_ImageBitmap *>(left);
  auto *r = static_cast<KTX_ImageBitmap *>(right);
  for (int32_t y : {0, 1, 120, 239}) {
    for (int32_t x : {0, 5}) {
      // Left row y holds stored row 240 + y, and right row y holds stored row y.
      EXPECT_EQ(l->GetPixel(x, y), TagColor(x, 240 + y, 1)) << x << "," << y;
      EXPECT_EQ(r->GetPixel(x, y), TagColor(x, y, 1)) << x << "," << y;
    }
  }

  // A decoded snapshot: the left half is what the left camera rendered.
  std::vector<uint8_t> jpeg;
  ASSERT_EQ(KTX_SampleScene::EncodeStacked(KTX_SampleScene::WAITING_AREA, 64, 48, 0, 95, jpeg), KTX_RC_OK);
  KTX_ImageJpeg snapshot;
  ASSERT_EQ(LoadFromBytes(snapshot, jpeg), KTX_RC_OK);
  ASSERT_EQ(SplitStereo(&snapshot, &left, &right), KTX_RC_OK);
  leftOwner.reset(left);
  rightOwner.reset(right);
  std::vector<uint8_t> camera(64 * 48 * 3);
  for (int32_t cam = 0; cam < 2; ++cam) {
    KTX_SampleScene::RenderCamera(KTX_SampleScene::WAITING_AREA, cam, 64, 48, 0, camera.data());
    auto *half = static_cast<KTX_ImageBitmap *>(cam == 0 ? left : right);
    long difference = 0;
    for (int32_t y = 0; y < 48; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        // The rendered camera is top row first, RGB, so bitmap row y is camera row 47 - y. Bits
        // 0-7 hold red and bits 16-23 blue.
        const uint8_t *rgb = &camera[(static_cast<size_t>(47 - y) * 64 + x) * 3];
        const uint32_t c = half->GetPixel(x, y);
        difference += std::abs(static_cast<int>(c & 255) - rgb[0]) + std::abs(static_cast<int>((c >> 16) & 255) - rgb[2]);
      }
    }
    // Mean absolute error over red and blue below 8 allows for JPEG loss at quality 95.
    EXPECT_LT(difference / (64 * 48 * 2), 8) << "camera " << cam;
  }
}

TEST(StereoFrames, SideBySidePutsTheLeftCameraInTheLeftColumns) {
  std::unique_ptr<KTX_ImageBitmap> frame(MakeTaggedBitmap(5, 8, 32, 3));
  KTX_Image *image = nullptr;
  // A 5 by 8 frame gives 10 by 4. Columns 0-4 come from stored rows 4-7 (the left camera) and
  // columns 5-9 from stored rows 0-3, with the bit count kept.
  ASSERT_EQ(SideBySide(frame.get(), &image), KTX_RC_OK);
  std::unique_ptr<KTX_Image> owner(image);
  ASSERT_EQ(image->GetWidth(), 10);
  ASSERT_EQ(image->GetHeight(), 4);
  EXPECT_EQ(image->GetBitCount(), 32);
  auto *both = static_cast<KTX_ImageBitmap *>(image);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      EXPECT_EQ(both->GetPixel(x, y), TagColor(x, 4 + y, 3));
      EXPECT_EQ(both->GetPixel(5 + x, y), TagColor(x, y, 3));
    }
  }
}

TEST(StereoFrames, GreyPlanesRunTopDownFromTheBlueBytes) {
  std::unique_ptr<KTX_ImageBitmap> image(MakeTaggedBitmap(3, 2, 24, 0));
  // 0x00C00000 puts 0xC0 in the pixel's first stored byte; at stored row 1 and column 2 that is
  // the last pixel of the plane's first row.
  image->SetPixel(2, 1, 0x00C00000); // top row of the picture, last column: blue byte 0xC0
  image->SetPixel(0, 0, 0x00400000);
  // Fed the way the sensor object feeds a camera half: its rows, stride and pixel size.
  auto planes = std::make_unique<KTX_StereoWorkData>();
  ASSERT_EQ(planes->Refresh(3, 2), KTX_RC_OK);
  const uint8_t *rows = image->GetData()->GetData();
  ASSERT_EQ(planes->SetGreyPlane(KTX_StereoWorkData::c_i32RightCamera, rows, 3, 2, image->GetStride(), true, 3),
            KTX_RC_OK);
  const uint8_t *plane = planes->GetGreyPlane(KTX_StereoWorkData::c_i32RightCamera);
  // Rows are reversed, so stored row 1 comes first: {0, 0, 0xC0} then {0x40, 0, 0} from stored row
  // 0.
  EXPECT_EQ(std::vector<uint8_t>(plane, plane + 6), (std::vector<uint8_t>{0, 0, 0xC0, 0x40, 0, 0}));
  // The planes were sized 3 by 2 by Refresh, so a 2 by 3 plane is refused.
  EXPECT_EQ(planes->SetGreyPlane(KTX_StereoWorkData::c_i32RightCamera, rows, 2, 3, image->GetStride(), true, 3),
            KTX_RC_INVALID_PARAMETER);
}

TEST(ImageCopies, CopiesCarryFieldsBytesAndHeaders) {
  std::unique_ptr<KTX_ImageBitmap> source(MakeTaggedBitmap(7, 3, 24, 9));
  std::unique_ptr<KTX_Image> clone(source->Clone());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetFormat(), KTX_IMAGE_FORMAT_BITMAP);
  EXPECT_EQ(DataBytes(*clone), DataBytes(*source));
  // The clone carries the info header as well as the pixel bytes.
  EXPECT_EQ(static_cast<KTX_ImageBitmap *>(clone.get())->GetInfoHeader().i32Width, 7);

  // Assigning over an image with a block of another size replaces the block.
  std::unique_ptr<KTX_ImageBitmap> small(MakeTaggedBitmap(1, 1, 24, 0));
  ASSERT_EQ(small->Assign(*source), KTX_RC_OK);
  EXPECT_EQ(small->GetDataSize(), source->GetDataSize());
  EXPECT_EQ(DataBytes(*small), DataBytes(*source));
  // Assigning an image to itself leaves its bytes as they were.
  EXPECT_EQ(small->Assign(*small), KTX_RC_OK);
  EXPECT_EQ(DataBytes(*small), DataBytes(*source));
  // An empty image assigned leaves no bytes behind.
  KTX_Image empty;
  // An empty image has no block, so assigning it frees the target's block and zeroes its width.
  ASSERT_EQ(small->Assign(empty), KTX_RC_OK);
  EXPECT_EQ(small->GetData(), nullptr);
  EXPECT_EQ(small->GetWidth(), 0);

  // A JPEG clone brings a copy of the decoded picture along.
  KTX_ImageJpeg jpeg;
  ASSERT_EQ(LoadFromBytes(jpeg, SceneJpeg(16, 16)), KTX_RC_OK);
  KTX_Image *decoded = nullptr;
  ASSERT_EQ(jpeg.GetBitmap(&decoded), KTX_RC_OK);
  std::unique_ptr<KTX_Image> jpegClone(jpeg.Clone());
  auto *copy = static_cast<KTX_ImageJpeg *>(jpegClone.get());
  EXPECT_TRUE(copy->HasDecodedBitmap());
  KTX_Image *copyDecoded = nullptr;
  ASSERT_EQ(copy->GetBitmap(&copyDecoded), KTX_RC_OK);
  // The clone's decoded bitmap is a separate object with the same bytes.
  EXPECT_NE(copyDecoded, decoded);
  EXPECT_EQ(DataBytes(*copyDecoded), DataBytes(*decoded));
  EXPECT_EQ(DataBytes(*copy), DataBytes(jpeg));
}

namespace {

// A surface that keeps what it was asked to paint, as a toolkit would receive it.
class RecordingGraphics : public KTX_Graphics {
public:
  // Each paint primitive reached is recorded by name, and the bitmap parameters and rows of the
  // last image are kept.
  std::vector<std::string> calls;
  std::vector<uint8_t> bits;
  int32_t width = 0, height = 0, bitCount = 0, stride = 0, rop = 0;

protected:
  void PaintBits(const uint8_t *p_pu8Bits, int32_t p_i32Width, int32_t p_i32Height, int32_t p_i32BitCount,
                 int32_t p_i32Stride, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 int32_t p_i32RasterOperation) override {
    calls.push_back("bits");
    // The copy takes stride * height bytes, so padding is part of what is compared.
    bits.assign(p_pu8Bits, p_pu8Bits + static_cast<size_t>(p_i32Stride) * p_i32Height);
    width = p_i32Width;
    height = p_i32Height;
    bitCount = p_i32BitCount;
    stride = p_i32Stride;
    rop = p_i32RasterOperation;
  }
  void PaintLine(int32_t, int32_t, int32_t, int32_t) override { calls.push_back("line"); }
  void PaintPolygon(const KTX_GraphicsPoint *, int32_t p_i32Count) override {
    calls.push_back("polygon " + std::to_string(p_i32Count));
  }
  void PaintRect(const KTX_GraphicsRect &) override { calls.push_back("rect"); }
  void PaintText(const char *p_szText, int32_t, int32_t) override { calls.push_back(std::string("text ") + p_szText); }
};

} // namespace

TEST(Graphics, ImagesReachTheSurfaceAsTheirBitmapRows) {
  RecordingGraphics graphics;
  KTX_ImageJpeg jpeg;
  ASSERT_EQ(LoadFromBytes(jpeg, SceneJpeg(20, 16)), KTX_RC_OK);
  // DrawOn decodes the JPEG and hands on its bitmap rows: 20 by 16 stacked is 20 by 32 at 24 bits,
  // painted with source copy.
  jpeg.DrawOn(graphics, 0, 0, 40, 40, 0, 0, 20, 20);
  KTX_Image *decoded = nullptr;
  ASSERT_EQ(jpeg.GetBitmap(&decoded), KTX_RC_OK);
  EXPECT_EQ(graphics.bits, DataBytes(*decoded));
  EXPECT_EQ(graphics.width, 20);
  EXPECT_EQ(graphics.height, 32);
  EXPECT_EQ(graphics.bitCount, 24);
  EXPECT_EQ(graphics.rop, KTX_ROP_SRCCOPY);

  // An image without a picture draws nothing.
  KTX_ImageJpeg empty;
  graphics.calls.clear();
  empty.DrawOn(graphics, 0, 0, 1, 1, 0, 0, 1, 1);
  graphics.DrawImage(nullptr, 0, 0, 1, 1, 0, 0, 1, 1, KTX_ROP_SRCCOPY);
  // Neither an image with no bytes nor a null image reaches any paint primitive.
  EXPECT_TRUE(graphics.calls.empty());
}

TEST(Graphics, StateSettersReturnThePreviousValue) {
  RecordingGraphics graphics;
  // The initial state is pen colour 0, pen width 1, brush colour 0 and a brush that is not hollow.
  EXPECT_EQ(graphics.SetPenColor(0x0000FF), 0u);
  EXPECT_EQ(graphics.SetPenColor(0x00FF00), 0x0000FFu);
  EXPECT_EQ(graphics.SetPenWidth(3), 1);
  EXPECT_EQ(graphics.SetBrushColor(0x123456), 0u);
  EXPECT_FALSE(graphics.SetBrushHollow(true));
  EXPECT_TRUE(graphics.IsBrushHollow());
  const KTX_GraphicsPoint points[3] = {{0, 0}, {4, 0}, {4, 4}};
  graphics.DrawPolygon(points, 1);
  graphics.DrawPolygon(points, 3);
  graphics.DrawLine(0, 0, 1, 1);
  graphics.FillRect({0, 0, 2, 2});
  graphics.DrawText("Region 1", 3, 4);
  // A one-point polygon paints nothing; the three-point one is the first call recorded.
  EXPECT_EQ(graphics.calls, (std::vector<std::string>{"polygon 3", "line", "rect", "text Region 1"}));
}

TEST(ImageJpeg, EachNewPictureDecodesToItsOwnPixels) {
  // One image object taking a camera's pictures in turn, as a live view does,
  // with a damaged one in between.
  const std::vector<uint8_t> first = SceneJpeg(40, 24, 1);
  const std::vector<uint8_t> second = SceneJpeg(40, 24, 6);
  const std::vector<uint8_t> damaged(second.begin(), second.begin() + second.size() * 2 / 3);
  ASSERT_NE(first, second);
  KTX_ImageJpeg live;
  KTX_Image *bitmap = nullptr;
  // One object loads the pictures in turn. Each must decode to the same pixels as a fresh object,
  // and a failed decode in between must leave no stale picture.
  for (const std::vector<uint8_t> *bytes : {&first, &damaged, &second, &first}) {
    ASSERT_EQ(LoadFromBytes(live, *bytes), KTX_RC_OK);
    if (bytes == &damaged) {
      EXPECT_EQ(live.GetBitmap(&bitmap), KTX_RC_FILE_INVALID_FORMAT);
      continue;
    }
    ASSERT_EQ(live.GetBitmap(&bitmap), KTX_RC_OK);
    KTX_ImageJpeg fresh;
    ASSERT_EQ(LoadFromBytes(fresh, *bytes), KTX_RC_OK);
    KTX_Image *expected = nullptr;
    ASSERT_EQ(fresh.GetBitmap(&expected), KTX_RC_OK);
    EXPECT_EQ(DataBytes(*bitmap), DataBytes(*expected));
  }
}

TEST(ImageJpeg, ADamagedFileDoesNotSpoilLaterDecodes) {
  const std::vector<uint8_t> good = SceneJpeg(48, 32);
  const size_t dqt = MarkerAt(good, 0xDB);
  ASSERT_GT(dqt, 0u);
  // One bit flipped in a quantisation table's number: the decoder fails in the middle of the header.
  std::vector<uint8_t> badTable = good;
  badTable[dqt + 4] ^= 0x04;
  const std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  // Another JPEG image stays alive throughout, as the wizard's pools always keep one.
  KTX_ImageJpeg alive;
  ASSERT_EQ(LoadFromBytes(alive, good), KTX_RC_OK);
  KTX_Image *bitmap = nullptr;
  ASSERT_EQ(alive.GetBitmap(&bitmap), KTX_RC_OK);
  const std::vector<uint8_t> expected = DataBytes(*bitmap);

  // The bad table comes twice, so repeated failures are covered too. After each one a new good
  // image must decode to the same pixels as before.
  const std::vector<uint8_t> *const damagedFiles[] = {&badTable, &truncated, &badTable};
  for (const std::vector<uint8_t> *damaged : damagedFiles) {
    KTX_ImageJpeg bad;
    ASSERT_EQ(LoadFromBytes(bad, *damaged), KTX_RC_OK);
    EXPECT_EQ(bad.GetBitmap(&bitmap), KTX_RC_FILE_INVALID_FORMAT);
    KTX_ImageJpeg next;
    ASSERT_EQ(LoadFromBytes(next, good), KTX_RC_OK);
    ASSERT_EQ(next.GetBitmap(&bitmap), KTX_RC_OK) << (damaged == &truncated ? "after a truncated file" : "after a bad table");
    EXPECT_EQ(DataBytes(*bitmap), expected);
  }

  // The same road through a stereo pool: a good frame after a bad one splits.
  KTX_ImagePoolStereo pool;
  const std::vector<uint8_t> *frames[] = {&good, &badTable, &good};
  for (uint32_t i = 0; i < 3; ++i) {
    auto *frame = new KTX_ImageJpeg();
    ASSERT_EQ(LoadFromBytes(*frame, *frames[i]), KTX_RC_OK);
    // A frame that fails to decode is refused by Put and not kept; the loop deletes whatever the
    // pool did not take.
    const int32_t expectedPut = frames[i] == &good ? KTX_RC_OK : KTX_RC_FILE_INVALID_FORMAT;
    EXPECT_EQ(pool.Put(frame, i), expectedPut) << "frame " << i;
    if (pool.Get(i) != frame) {
      delete frame;
    }
  }
  EXPECT_NE(pool.GetLeft(0), nullptr);
  EXPECT_EQ(pool.GetLeft(1), nullptr);
  EXPECT_NE(pool.GetLeft(2), nullptr);
  pool.Clear();
}

// Each side may be at most 4096. A larger header gives FILE_TOO_BIG on Load, with no data and a
// zero width, and GetBitmap then returns INVALID_CALL. 4096 by 4096 loads, with its width taken
// from the header.
TEST(ImageJpeg, FrameHeadersLargerThanAnySensorFrameAreRefusedOnLoad) {
  const std::vector<uint8_t> good = SceneJpeg(16, 16);
  struct Case {
    uint32_t width, height;
    int32_t load;
  } cases[] = {{65500, 10928, KTX_RC_FILE_TOO_BIG},
               {4097, 16, KTX_RC_FILE_TOO_BIG},
               {16, 4097, KTX_RC_FILE_TOO_BIG},
               {4096, 4096, KTX_RC_OK}};
  for (const Case &c : cases) {
    KTX_ImageJpeg image;
    ASSERT_EQ(LoadFromBytes(image, WithFrameSize(good, c.width, c.height)), c.load) << c.width << "x" << c.height;
    if (c.load == KTX_RC_OK) {
      EXPECT_EQ(image.GetWidth(), static_cast<int32_t>(c.width));
      continue;
    }
    EXPECT_EQ(image.GetData(), nullptr);
    EXPECT_EQ(image.GetWidth(), 0);
    KTX_Image *bitmap = nullptr;
    EXPECT_EQ(image.GetBitmap(&bitmap), KTX_RC_INVALID_CALL);
  }
}

TEST(ImageJpeg, AssignTakesTheOtherPictureNotTheOldDecodedOne) {
  KTX_ImageJpeg first;
  KTX_ImageJpeg second;
  ASSERT_EQ(LoadFromBytes(first, SceneJpeg(40, 24, 1)), KTX_RC_OK);
  ASSERT_EQ(LoadFromBytes(second, SceneJpeg(40, 24, 6)), KTX_RC_OK);
  KTX_Image *bitmap = nullptr;
  ASSERT_EQ(second.GetBitmap(&bitmap), KTX_RC_OK);
  const std::vector<uint8_t> secondPixels = DataBytes(*bitmap);
  ASSERT_EQ(first.GetBitmap(&bitmap), KTX_RC_OK);
  ASSERT_NE(DataBytes(*bitmap), secondPixels);

  KTX_Image &target = first;
  // Assigning through the base class copies the other file's bytes. The next decode gives the
  // other's pixels, not first's cached ones.
  ASSERT_EQ(target.Assign(second), KTX_RC_OK);
  EXPECT_EQ(DataBytes(first), DataBytes(second));
  ASSERT_EQ(first.GetBitmap(&bitmap), KTX_RC_OK);
  EXPECT_EQ(DataBytes(*bitmap), secondPixels);

  // A bitmap's pixel rows are not a JPEG file: refused, the image unchanged.
  std::unique_ptr<KTX_ImageBitmap> rows(MakeTaggedBitmap(4, 4, 24, 1));
  // Bitmap rows are refused with INVALID_PARAMETER, and the JPEG keeps its bytes and its bit count
  // of 0.
  EXPECT_EQ(target.Assign(*rows), KTX_RC_INVALID_PARAMETER);
  EXPECT_EQ(DataBytes(first), DataBytes(second));
  EXPECT_EQ(first.GetBitCount(), 0);
}

TEST(ImageJpeg, NewBytesReuseThePictureRowsButClearGivesThemUp) {
  const std::vector<uint8_t> jpeg = SceneJpeg(40, 24, 3);
  for (bool clear : {false, true}) {
    KTX_ImageJpeg image;
    ASSERT_EQ(LoadFromBytes(image, jpeg), KTX_RC_OK);
    KTX_Image *bitmap = nullptr;
    ASSERT_EQ(image.GetBitmap(&bitmap), KTX_RC_OK);
    if (clear) {
      image.Clear();
    }
    ASSERT_EQ(LoadFromBytes(image, jpeg), KTX_RC_OK);
    // Decoding now needs a new block only when the old rows were given up.
    AllocationFailure failNext(0);
    // With the next allocation made to fail, a reload decodes into the rows already held and
    // succeeds. After Clear the rows are gone and the decode fails with MALLOC_FAILED.
    EXPECT_EQ(image.GetBitmap(&bitmap), clear ? KTX_RC_MALLOC_FAILED : KTX_RC_OK) << (clear ? "cleared" : "reloaded");
  }
}
