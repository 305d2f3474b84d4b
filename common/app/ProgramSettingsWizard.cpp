/*
 * Loads and saves the wizard's settings through the serializer the supervisor holds, after the
 * supervisor's own Read or Write has succeeded; any other code is returned before a wizard key is
 * touched. Lists are stored as a count key plus one key per entry named stem and index, and the
 * device list as two such key families per entry. The settings object is a single process-wide
 * instance, made on the first GetProgramSettings call and freed by DestroyProgramSettings, after
 * which the next call makes a fresh one.
 */
#include "app/ProgramSettingsWizard.h"

#include "app/ProgramSettingsSerializer.h"
#include "runtime/Path.h"
#include "runtime/ReturnCode.h"

#include <cstdio>
#include <limits>
#include <unistd.h>

namespace {

constexpr uint32_t kUintMax = std::numeric_limits<uint32_t>::max();

// Owned here: created lazily by GetProgramSettings, deleted and reset by DestroyProgramSettings.
KTX_ProgramSettingsWizard *g_poSettings = nullptr;

// Stem and decimal index joined, e.g. ("DeviceID", 3) gives "DeviceID3".
std::string IndexedKey(const char *p_szStem, size_t p_uIndex) {
  char key[64];
  std::snprintf(key, sizeof key, "%s%zu", p_szStem, p_uIndex);
  return key;
}

// Reads "<count key>" and the non-empty "<stem>%d" entries below it.
void ReadList(KTX_ProgramSettingsSerializer &p_roStore, const char *p_szCountKey, const char *p_szStem,
              int32_t p_i32MaxCount, std::vector<std::string> &p_roList) {
  int32_t count = 0;
  p_roStore.ReadInt(p_szCountKey, count, 0, 0, p_i32MaxCount);
  // Empty entries are dropped, so a list written with an empty item comes back shorter and
  // renumbered on the next Write; entries are appended to whatever p_roList already holds.
  for (int32_t i = 0; i < count; ++i) {
    KTX_StringAscii value;
    value.SetStackVariable();
    p_roStore.ReadString(IndexedKey(p_szStem, static_cast<size_t>(i)).c_str(), value, nullptr);
    if (value.GetLength() > 0) {
      p_roList.emplace_back(value.GetText());
    }
  }
}

void WriteList(KTX_ProgramSettingsSerializer &p_roStore, const char *p_szCountKey, const char *p_szStem,
               const std::vector<std::string> &p_roList) {
  // The count is written first and every entry after it, empty ones included.
  p_roStore.WriteInt(p_szCountKey, static_cast<int32_t>(p_roList.size()));
  for (size_t i = 0; i < p_roList.size(); ++i) {
    p_roStore.WriteString(IndexedKey(p_szStem, i).c_str(), p_roList[i].c_str());
  }
}

} // namespace

std::string GetProgramDirectory() { return KTX_Path::ProgramDirectory(); }

std::string MakeTextCopyName(const std::string &p_strFileName) {
  // Only the file name's own extension is replaced, never a dot in a folder name.
  const size_t slash = p_strFileName.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // Examples: "/x/cfg.bin" gives "/x/cfg.txt.ktxcfg"; "/a.b/cfg" has its last dot before the name
  // start, so it gives "/a.b/cfg.txt.ktxcfg"; ".hidden" has its dot at the name start and gets the
  // suffix appended whole.
  const size_t dot = p_strFileName.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) {
    return p_strFileName + ".txt.ktxcfg";
  }
  return p_strFileName.substr(0, dot) + ".txt.ktxcfg";
}

KTX_ProgramSettingsWizard::KTX_ProgramSettingsWizard()
    : c_u32InstallFlags(0), c_u32PreviousAddress(0), c_u32PreviousNetMask(0), c_u32PreviousGateway(0),
      c_bTextCopy(false), c_u32VideoQuality(0) {
  for (KTX_StringAscii *s : {&c_oSelectedChannel, &c_oSelectedDevice, &c_oInstallDirectory, &c_oInstallFile}) {
    s->SetStackVariable();
  }
  // This default, program folder plus "ktxbin/", is the value Write compares against to store an
  // empty InstallFileDir.
  c_oInstallDirectory.Assign(GetProgramDirectory().c_str());
  c_oInstallDirectory.Append("ktxbin/");
}

int32_t KTX_ProgramSettingsWizard::Read() {
  const int32_t rc = KTX_ProgramSettingsSupervisor::Read();
  if (rc != KTX_RC_OK) {
    return rc;
  }
  KTX_ProgramSettingsSerializer &store = *GetSerializer();
  ReadList(store, "ChannelCount", "ChannelAddress", 20, c_oChannelList);
  store.ReadString("SelChannel", c_oSelectedChannel, nullptr);

  int32_t devices = 0;
  // A device is kept only when both its ID and its address are non-empty.
  store.ReadInt("DeviceCount", devices, 0, 0, 256);
  for (int32_t i = 0; i < devices; ++i) {
    KTX_StringAscii id, address;
    id.SetStackVariable();
    address.SetStackVariable();
    store.ReadString(IndexedKey("DeviceID", static_cast<size_t>(i)).c_str(), id, nullptr);
    store.ReadString(IndexedKey("DeviceAddress", static_cast<size_t>(i)).c_str(), address, nullptr);
    if (id.GetLength() > 0 && address.GetLength() > 0) {
      c_oDeviceList.emplace_back(id.GetText(), address.GetText());
    }
  }
  store.ReadString("SelDevice", c_oSelectedDevice, nullptr);
  store.ReadString("InstallFile", c_oInstallFile, nullptr);

  KTX_StringAscii directory;
  directory.SetStackVariable();
  store.ReadString("InstallFileDir", directory, nullptr);
  // An empty stored folder keeps the constructed default, so the empty string Write stores for the
  // default round-trips to it.
  if (directory.GetLength() > 0) {
    c_oInstallDirectory.Assign(directory);
  }
  // Distinct from the single "InstallFile" key read above: the list entries are "InstallFile0",
  // "InstallFile1" and so on.
  ReadList(store, "InstallFileCount", "InstallFile", 20, c_oInstallFileList);

  uint32_t text = 0;
  // The full unsigned range is accepted, so these values are taken as stored.
  store.ReadUint("InstallFlags", c_u32InstallFlags, 0, 0, kUintMax);
  store.ReadUint("Text", text, 0, 0, kUintMax);
  c_bTextCopy = text != 0;
  store.ReadUint("VideoQuality", c_u32VideoQuality, 0, 0, kUintMax);
  store.ReadUint("PrevAddress", c_u32PreviousAddress, 0, 0, kUintMax);
  store.ReadUint("PrevNetMask", c_u32PreviousNetMask, 0, 0, kUintMax);
  store.ReadUint("PrevGateway", c_u32PreviousGateway, 0, 0, kUintMax);
  return KTX_RC_OK;
}

int32_t KTX_ProgramSettingsWizard::Write() {
  const int32_t rc = KTX_ProgramSettingsSupervisor::Write();
  if (rc != KTX_RC_OK) {
    return rc;
  }
  KTX_ProgramSettingsSerializer &store = *GetSerializer();
  WriteList(store, "ChannelCount", "ChannelAddress", c_oChannelList);
  store.WriteString("SelChannel", c_oSelectedChannel.GetText());
  // Written as a count and ID/address key pairs with the same indices Read walks.
  store.WriteInt("DeviceCount", static_cast<int32_t>(c_oDeviceList.size()));
  for (size_t i = 0; i < c_oDeviceList.size(); ++i) {
    store.WriteString(IndexedKey("DeviceID", i).c_str(), c_oDeviceList[i].first.c_str());
    store.WriteString(IndexedKey("DeviceAddress", i).c_str(), c_oDeviceList[i].second.c_str());
  }
  store.WriteString("SelDevice", c_oSelectedDevice.GetText());
  store.WriteString("InstallFile", c_oInstallFile.GetText());
  // The constructed default is stored as empty: it is this program's own folder,
  // and another program sharing the store (the command-line front) would
  // otherwise move the desktop program's browsing into its folder.
  store.WriteString("InstallFileDir", GetProgramDirectory() + "ktxbin/" == c_oInstallDirectory.GetText()
                                          ? ""
                                          : c_oInstallDirectory.GetText());
  WriteList(store, "InstallFileCount", "InstallFile", c_oInstallFileList);
  // "Text" is only ever set by hand in the store and is never written back.
  store.WriteUint("InstallFlags", c_u32InstallFlags, 0, kUintMax);
  store.WriteUint("VideoQuality", c_u32VideoQuality, 0, kUintMax);
  store.WriteUint("PrevAddress", c_u32PreviousAddress, 0, kUintMax);
  store.WriteUint("PrevNetMask", c_u32PreviousNetMask, 0, kUintMax);
  store.WriteUint("PrevGateway", c_u32PreviousGateway, 0, kUintMax);
  return KTX_RC_OK;
}

// Not guarded by a lock; every call returns the same object until DestroyProgramSettings.
KTX_ProgramSettingsWizard *GetProgramSettings() {
  if (g_poSettings == nullptr) {
    g_poSettings = new KTX_ProgramSettingsWizard();
  }
  return g_poSettings;
}

void DestroyProgramSettings() {
  delete g_poSettings;
  g_poSettings = nullptr;
}
