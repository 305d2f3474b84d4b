#pragma once
// Making images from files and memory, and cutting stacked stereo frames into
// their camera halves. A stacked frame holds the left camera's picture above
// the right camera's; in the bottom-up rows of a bitmap the upper half of the
// picture is the second half of the rows.

#include <cstdint>

class KTX_Image;

// Loads an image file, the class chosen by the extension after the last "."
// ("jpg", "jpeg": JPEG; "bmp": bitmap; case-insensitive, compared as a prefix
// of the extension). KTX_RC_INVALID_PARAMETER for an absent path or output,
// KTX_RC_FILE_INVALID_FORMAT for no or another extension, otherwise the load's
// result; on failure nothing is returned.
int32_t LoadImageFile(const char *p_szPath, KTX_Image **p_ppoImage);

// Makes an image from bytes: format 0 a JPEG image, 1 a bitmap.
// KTX_RC_INVALID_PARAMETER for another format, absent bytes or a zero size,
// width or height; KTX_RC_INVALID_CALL when the image is not of the expected size.
int32_t CreateImageFromMemory(const uint8_t *p_pu8Bytes, uint32_t p_u32Size, int32_t p_i32Width,
                              int32_t p_i32Height, int32_t p_i32Format, KTX_Image **p_ppoImage);

// Two new bitmaps of the frame's width and half its height (rounded down), of
// the bit count of the frame's bitmap: the first the upper half of the picture
// (left camera), the second the lower half (right camera).
int32_t SplitStereo(KTX_Image *p_poFrame, KTX_Image **p_ppoLeft, KTX_Image **p_ppoRight);

// One new bitmap of twice the frame's width and half its height: the left
// camera's picture in the left columns, the right camera's beside it.
int32_t SideBySide(KTX_Image *p_poFrame, KTX_Image **p_ppoImage);
