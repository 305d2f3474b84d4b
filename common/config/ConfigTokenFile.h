#pragma once
// A configuration as a token file's bytes, in either encoding: decoded into
// its tree, and the tree encoded again, stamped with the program's version
// and a file date. The text encoding is what people diff and read.

#include <cstdint>
#include <memory>
#include <vector>

class KTX_ConfigDevice;
class KTX_DateTime;

class KTX_ConfigTokenFile {
public:
  // Decodes a token file whose root is a device configuration; the encoding
  // it was in and its file date go to p_pu32Encoding and p_poFileDate when
  // given. A token file of another root is KTX_RC_FILE_INVALID_FORMAT.
  static int32_t Decode(const std::vector<uint8_t> &p_rvu8Bytes, std::unique_ptr<KTX_ConfigDevice> &p_rpoRoot,
                        uint32_t *p_pu32Encoding, KTX_DateTime *p_poFileDate = nullptr);
  // The token file of p_roRoot in p_u32Encoding (KTX_BufferToken's encodings),
  // stamped with the program's version and p_poFileDate (the current time when
  // none is given, for a new file; a converted file keeps its date).
  static int32_t Encode(KTX_ConfigDevice &p_roRoot, uint32_t p_u32Encoding, std::vector<uint8_t> &p_rvu8Bytes,
                        const KTX_DateTime *p_poFileDate = nullptr);
  // The same configuration in the text encoding, with the file date it had.
  static int32_t ToText(const std::vector<uint8_t> &p_rvu8Bytes, std::vector<uint8_t> &p_rvu8Text);
};
