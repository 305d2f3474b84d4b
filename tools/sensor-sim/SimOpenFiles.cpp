#include "sensor-sim/SimOpenFiles.h"

#include <algorithm>

namespace {

// How many closed handles are remembered.
constexpr size_t c_szClosedMemory = 32;

} // namespace

KTX_SimOpenFiles::SnapshotEncoding::~SnapshotEncoding() {
  // A file closed (or a sensor rebooted) while its picture was still being
  // encoded waits for the encoder, which touches this object until it ends.
  if (oThread.joinable()) {
    oThread.join();
  }
}

KTX_SimOpenFiles::KTX_SimOpenFiles() : c_u32NextHandle(0x46000001u) {}

KTX_SimOpenFiles::File *KTX_SimOpenFiles::Find(uint32_t p_u32Handle) {
  for (File &file : c_voFiles) {
    if (file.u32Handle == p_u32Handle) {
      return &file;
    }
  }
  return nullptr;
}

uint32_t KTX_SimOpenFiles::Add(File p_oFile) {
  p_oFile.u32Handle = c_u32NextHandle++;
  c_voFiles.push_back(std::move(p_oFile));
  return c_voFiles.back().u32Handle;
}

bool KTX_SimOpenFiles::Close(uint32_t p_u32Handle) {
  for (auto it = c_voFiles.begin(); it != c_voFiles.end(); ++it) {
    if (it->u32Handle == p_u32Handle) {
      c_dqClosed.push_back(p_u32Handle);
      c_voFiles.erase(it);
      ForgetOldClosed();
      return true;
    }
  }
  return false;
}

void KTX_SimOpenFiles::CloseAll() {
  for (const File &file : c_voFiles) {
    c_dqClosed.push_back(file.u32Handle);
  }
  c_voFiles.clear();
  ForgetOldClosed();
}

bool KTX_SimOpenFiles::WasClosedLately(uint32_t p_u32Handle) const {
  return std::find(c_dqClosed.begin(), c_dqClosed.end(), p_u32Handle) != c_dqClosed.end();
}

void KTX_SimOpenFiles::ForgetOldClosed() {
  while (c_dqClosed.size() > c_szClosedMemory) {
    c_dqClosed.pop_front();
  }
}
