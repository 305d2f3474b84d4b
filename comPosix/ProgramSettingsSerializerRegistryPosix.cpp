/*
 * Keeps program settings in a text file of [section] headers and key=int:… or key=str:… lines,
 * read into an in-memory store on the first Find or Write and written back whole by Save. Reads
 * and writes touch only the section named at construction, but Format writes every section held,
 * so other sections loaded from the file are kept. Writes only mark the store dirty; Flush, which
 * the destructor also calls, saves it. When the file exists but cannot be read, or is too large,
 * Load marks the store unreadable and Save then refuses, leaving the user's file as it was.
 */
#include "comPosix/ProgramSettingsSerializerRegistryPosix.h"

#include "runtime/DebugLog.h"
#include "runtime/FileReplace.h"
#include "runtime/Path.h"
#include "runtime/ReturnCode.h"
#include "runtime/StringAscii.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Load stops gathering bytes once past this size, and such a file is treated as unreadable rather
// than cut short.
constexpr size_t kMaxFileSize = 4 * 1024 * 1024;

// Keeps a string on one line: backslash, CR and LF get their own escapes, and other control bytes
// become \x and two hex digits, e.g. a tab (0x09) gives "\x09". Bytes from 0x80 pass through
// unchanged.
std::string Escape(const std::string &p_strText) {
  const char *kHex = KTX_StringAscii::c_acHexDigits;
  std::string out;
  for (unsigned char c : p_strText) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Inverse of Escape; a lone trailing backslash, an unknown escape or bad hex digits fail, so Parse
// counts the whole line as bad.
bool Unescape(const std::string &p_strText, std::string &p_rstrOut) {
  p_rstrOut.clear();
  for (size_t i = 0; i < p_strText.size(); ++i) {
    const char c = p_strText[i];
    if (c != '\\') {
      p_rstrOut += c;
      continue;
    }
    if (++i >= p_strText.size()) {
      return false;
    }
    switch (p_strText[i]) {
    case '\\': p_rstrOut += '\\'; break;
    case 'n': p_rstrOut += '\n'; break;
    case 'r': p_rstrOut += '\r'; break;
    case 'x': {
      // i is at the 'x', so both digits need i + 2 to be inside the text.
      if (i + 2 >= p_strText.size()) return false;
      const int32_t hi = KTX_StringAscii::HexDigitValue(p_strText[i + 1]);
      const int32_t lo = KTX_StringAscii::HexDigitValue(p_strText[i + 2]);
      if (hi < 0 || lo < 0) return false;
      const char byte = static_cast<char>(hi * 16 + lo);
      // A NUL would cut the value short once ReadString hands it on through c_str().
      if (byte == '\0') return false;
      p_rstrOut += byte;
      i += 2;
      break;
    }
    default:
      return false;
    }
  }
  return true;
}

// Accepts from INT32_MIN to UINT32_MAX; text longer than 12 characters is refused before
// conversion. E.g. "4294967295" is stored as the pattern 0xFFFFFFFF, read by ReadInt as -1.
bool ParseInt32(const std::string &p_strText, int32_t &p_ri32Value) {
  if (p_strText.empty() || p_strText.size() > 12) {
    return false;
  }
  char *end = nullptr;
  errno = 0;
  const long long v = std::strtoll(p_strText.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0' || v < INT32_MIN || v > UINT32_MAX) {
    return false;
  }
  // Unsigned values above INT32_MAX are the same 32-bit pattern.
  p_ri32Value = static_cast<int32_t>(static_cast<uint32_t>(v));
  return true;
}

// 1 to 255 bytes with no space, control byte, DEL, '=' or brackets, since '=' ends the key and
// brackets mark a section header in the file.
bool ValidKey(const std::string &p_strKey) {
  if (p_strKey.empty() || p_strKey.size() > 255) {
    return false;
  }
  for (unsigned char c : p_strKey) {
    if (c <= 0x20 || c == '=' || c == '[' || c == ']' || c == 0x7F) {
      return false;
    }
  }
  return true;
}

} // namespace

// A null section becomes "Settings" and a null path the DefaultPath() location.
KTX_ProgramSettingsSerializerRegistry::KTX_ProgramSettingsSerializerRegistry(const char *p_szSection,
                                                                             const char *p_szPath)
    : c_strSection(p_szSection != nullptr ? p_szSection : "Settings"),
      c_strPath(p_szPath != nullptr ? p_szPath : DefaultPath()), c_bLoaded(false), c_bDirty(false) {}

KTX_ProgramSettingsSerializerRegistry::~KTX_ProgramSettingsSerializerRegistry() { Flush(); }

// Writes only when a Write* call happened since the last flush.
int32_t KTX_ProgramSettingsSerializerRegistry::Flush() {
  if (!c_bDirty) {
    return KTX_RC_OK;
  }
  // Tried once: a store that cannot be written gives one error line, not one per save attempt.
  c_bDirty = false;
  return Save();
}

// XDG_CONFIG_HOME counts only when absolute; otherwise $HOME/.config, and with no HOME the working
// directory.
std::string KTX_ProgramSettingsSerializerRegistry::DefaultPath() {
  std::string base;
  if (const char *xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char *home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::string(home) + "/.config";
  } else {
    base = ".";
  }
  return base + "/Tarnvel/Tarnvel Wizard.conf";
}

// Splits on LF, dropping a trailing CR, and skips blank and '#' or ';' comment lines. Each bad
// line is counted and skipped while good lines still enter the store, so a partly damaged file
// still yields its readable settings; a later duplicate key overwrites an earlier one.
int32_t KTX_ProgramSettingsSerializerRegistry::Parse(const char *p_pData, size_t p_uSize, Store &p_roStore,
                                                     int32_t &p_ri32BadLines) {
  p_ri32BadLines = 0;
  std::string section;
  bool inSection = false;
  size_t pos = 0;
  while (pos < p_uSize) {
    const void *nl = std::memchr(p_pData + pos, '\n', p_uSize - pos);
    const size_t end = nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - p_pData) : p_uSize;
    std::string line(p_pData + pos, end - pos);
    // Steps past the newline; with no newline end equals p_uSize and the loop ends.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.empty() || line[0] == '#' || line[0] == ';') {
      continue;
    }
    if (line.find('\0') != std::string::npos) {
      ++p_ri32BadLines;
      continue;
    }
    if (line.front() == '[') {
      if (line.size() < 3 || line.back() != ']') {
        ++p_ri32BadLines;
        // Key lines after a broken header count as bad until the next good header.
        inSection = false;
        continue;
      }
      section = line.substr(1, line.size() - 2);
      inSection = true;
      continue;
    }
    const size_t eq = line.find('=');
    if (!inSection || eq == std::string::npos || !ValidKey(line.substr(0, eq))) {
      ++p_ri32BadLines;
      continue;
    }
    const std::string key = line.substr(0, eq);
    const std::string rest = line.substr(eq + 1);
    Value value{false, 0, std::string()};
    // The prefix picks the kind: "count=int:42" gives the number 42, and "name=str:a\nb" a
    // two-line string.
    if (rest.compare(0, 4, "int:") == 0 && ParseInt32(rest.substr(4), value.i32Number)) {
      value.bIsString = false;
    } else if (rest.compare(0, 4, "str:") == 0 && Unescape(rest.substr(4), value.strText)) {
      value.bIsString = true;
    } else {
      ++p_ri32BadLines;
      continue;
    }
    p_roStore[section][key] = value;
  }
  return p_ri32BadLines == 0 ? KTX_RC_OK : KTX_RC_FILE_INVALID_FORMAT;
}

// Escaping values and validating keys on write let Parse read this text back into the same store.
std::string KTX_ProgramSettingsSerializerRegistry::Format(const Store &p_roStore) {
  std::string out;
  for (const auto &[name, section] : p_roStore) {
    out += "[" + name + "]\n";
    for (const auto &[key, value] : section) {
      out += key;
      if (value.bIsString) {
        out += "=str:" + Escape(value.strText) + "\n";
      } else {
        out += "=int:" + std::to_string(value.i32Number) + "\n";
      }
    }
    out += "\n";
  }
  return out;
}

// Runs once per object; later calls do nothing, even after a failure.
void KTX_ProgramSettingsSerializerRegistry::Load() {
  if (c_bLoaded) {
    return;
  }
  c_bLoaded = true;
  c_oStore.clear();
  const auto unreadable = [this](const char *p_szWhy) {
    c_bUnreadable = true;
    c_strUnreadable = p_szWhy;
    KTX_LOG(KTX_WARNING, "Settings store %s cannot be read (%s); using defaults and leaving it as it is",
            c_strPath.c_str(), p_szWhy);
  };
  const int fd = ::open(c_strPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Nothing there (or no folder for it yet): nothing of the user's to keep.
    if (errno != ENOENT && errno != ENOTDIR) {
      unreadable(std::strerror(errno));
    }
    return;
  }
  std::string data;
  char chunk[8192];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
    data.append(chunk, static_cast<size_t>(n));
    if (data.size() > kMaxFileSize) {
      break;
    }
  }
  // errno is taken before close, which may change it.
  const int readError = n < 0 ? errno : 0;
  ::close(fd);
  if (readError != 0) {
    unreadable(std::strerror(readError));
    c_oStore.clear();
    return;
  }
  if (data.size() > kMaxFileSize) {
    unreadable("too large");
    c_oStore.clear();
    return;
  }
  int32_t bad = 0;
  // Lines Parse could not read are not kept in the store, so the next Save writes the file without
  // them.
  if (Parse(data.data(), data.size(), c_oStore, bad) != KTX_RC_OK) {
    KTX_LOG(KTX_WARNING, "Settings store %s: %d unreadable line(s) ignored", c_strPath.c_str(), bad);
  }
}

int32_t KTX_ProgramSettingsSerializerRegistry::Save() {
  if (c_bUnreadable) {
    KTX_LOG(KTX_ERROR, "Settings store %s was not read (%s): it is left as it was and this session's settings are "
                       "not saved",
            c_strPath.c_str(), c_strUnreadable.c_str());
    return KTX_RC_ACCESS_DENIED;
  }
  // The folder is made for a first save; a link to the store keeps its place
  // (the file it leads to is the one replaced).
  const std::string target = KTX_FileReplace::FinalTarget(c_strPath);
  if (target.empty() || KTX_Path::MakeFolders(KTX_Path::Folder(target), 0700) != KTX_RC_OK) {
    KTX_LOG(KTX_ERROR, "Settings store %s cannot be written (%s)", c_strPath.c_str(), std::strerror(errno));
    return KTX_RC_FILE_OPEN_FAILED;
  }
  const std::string text = Format(c_oStore);
  // The text is handed to KTX_FileReplace::Write with mode 0600, replacing the whole store at
  // once.
  return KTX_FileReplace::Write(c_strPath, text.data(), text.size(), 0600);
}

// Loads first; the pointer refers into c_oStore and lasts only until the store changes.
const KTX_ProgramSettingsSerializerRegistry::Value *KTX_ProgramSettingsSerializerRegistry::Find(const char *p_szKey) {
  Load();
  auto section = c_oStore.find(c_strSection);
  if (section == c_oStore.end() || p_szKey == nullptr) {
    return nullptr;
  }
  auto it = section->second.find(p_szKey);
  return it == section->second.end() ? nullptr : &it->second;
}

// A missing key or a string value gives the default, then the result is clamped, e.g. a stored 500
// with range 0..255 gives 255; the return is always KTX_RC_OK.
int32_t KTX_ProgramSettingsSerializerRegistry::ReadInt(const char *p_szKey, int32_t &p_ri32Value,
                                                       int32_t p_i32Default, int32_t p_i32Minimum,
                                                       int32_t p_i32Maximum) {
  const Value *v = Find(p_szKey);
  int32_t value = (v != nullptr && !v->bIsString) ? v->i32Number : p_i32Default;
  value = value < p_i32Minimum ? p_i32Minimum : value;
  value = value > p_i32Maximum ? p_i32Maximum : value;
  p_ri32Value = value;
  return KTX_RC_OK;
}

int32_t KTX_ProgramSettingsSerializerRegistry::ReadUint(const char *p_szKey, uint32_t &p_ru32Value,
                                                        uint32_t p_u32Default, uint32_t p_u32Minimum,
                                                        uint32_t p_u32Maximum) {
  const Value *v = Find(p_szKey);
  // The cast recovers the pattern ParseInt32 stored: -1 reads back as 4294967295.
  uint32_t value = (v != nullptr && !v->bIsString) ? static_cast<uint32_t>(v->i32Number) : p_u32Default;
  value = value < p_u32Minimum ? p_u32Minimum : value;
  value = value > p_u32Maximum ? p_u32Maximum : value;
  p_ru32Value = value;
  return KTX_RC_OK;
}

int32_t KTX_ProgramSettingsSerializerRegistry::ReadString(const char *p_szKey, KTX_StringAscii &p_roValue,
                                                          const char *p_szDefault) {
  const Value *v = Find(p_szKey);
  if (v != nullptr && v->bIsString) {
    p_roValue.Assign(v->strText.c_str());
  } else {
    p_roValue.Assign(p_szDefault != nullptr ? p_szDefault : "");
  }
  return KTX_RC_OK;
}

// Only the in-memory store changes; nothing reaches the file until Flush or the destructor.
int32_t KTX_ProgramSettingsSerializerRegistry::WriteInt(const char *p_szKey, int32_t p_i32Value) {
  if (p_szKey == nullptr || !ValidKey(p_szKey)) {
    return KTX_RC_INVALID_PARAMETER;
  }
  Load();
  c_oStore[c_strSection][p_szKey] = Value{false, p_i32Value, std::string()};
  c_bDirty = true;
  return KTX_RC_OK;
}

// The range arguments are not used; the value goes in as its 32-bit pattern, which ReadUint turns
// back.
int32_t KTX_ProgramSettingsSerializerRegistry::WriteUint(const char *p_szKey, const uint32_t &p_ru32Value, uint32_t,
                                                         uint32_t) {
  return WriteInt(p_szKey, static_cast<int32_t>(p_ru32Value));
}

// A null value is stored as an empty string.
int32_t KTX_ProgramSettingsSerializerRegistry::WriteString(const char *p_szKey, const char *p_szValue) {
  if (p_szKey == nullptr || !ValidKey(p_szKey)) {
    return KTX_RC_INVALID_PARAMETER;
  }
  Load();
  c_oStore[c_strSection][p_szKey] = Value{true, 0, p_szValue != nullptr ? p_szValue : ""};
  c_bDirty = true;
  return KTX_RC_OK;
}
