#include "ConfigDiff.h"

#include "buffers/BufferHeap.h"
#include "buffers/BufferToken.h"
#include "config/Config.h"
#include "config/ConfigCom.h"
#include "config/ConfigDevice.h"
#include "runtime/DateTime.h"
#include "runtime/ReturnCode.h"
#include "runtime/Version.h"

#include <map>
#include <unordered_map>

namespace {

// The text form of p_roRoot, header included.
int32_t TextOf(KTX_ConfigDevice &p_roRoot, std::string &p_rstrText) {
  KTX_BufferHeap heap;
  heap.SetStackVariable();
  KTX_BufferToken token;
  token.SetStackVariable();
  token.SetWriteEncoding(KTX_BufferToken::c_u32EncodingText);
  int32_t rc = WriteTokenFile(&token, &heap, KTX_Version(), KTX_DateTime(), &p_roRoot);
  if (rc != KTX_RC_OK) return rc;
  uint32_t remaining = 0;
  uint32_t total = 0;
  rc = heap.GetByteCount(&remaining, &total);
  if (rc != KTX_RC_OK) return rc;
  p_rstrText.assign(remaining, '\0');
  uint32_t count = remaining;
  return remaining > 0 ? heap.Read(reinterpret_cast<uint8_t *>(p_rstrText.data()), &count) : KTX_RC_OK;
}

struct Line {
  size_t uIndent = 0;
  std::string strName;
  std::string strValue;
};

// The lines of the text form after its header, each as indent, name and the
// value as written (what follows "[TYPE] ").
std::vector<Line> LinesOf(const std::string &p_rstrText) {
  std::vector<Line> lines;
  bool inTree = false;
  size_t pos = 0;
  while (pos < p_rstrText.size()) {
    size_t end = p_rstrText.find('\n', pos);
    if (end == std::string::npos) end = p_rstrText.size();
    std::string text = p_rstrText.substr(pos, end - pos);
    pos = end + 1;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) continue;
    Line line;
    line.uIndent = start;
    const size_t nameEnd = text.find(' ', start);
    line.strName = text.substr(start, nameEnd == std::string::npos ? std::string::npos : nameEnd - start);
    const size_t typeEnd = text.find(']', start);
    if (typeEnd != std::string::npos && typeEnd + 2 <= text.size()) line.strValue = text.substr(typeEnd + 2);
    // The header ends at the root's "Begin".
    if (line.strName == "Begin") inTree = true;
    if (inTree) lines.push_back(std::move(line));
  }
  return lines;
}

struct Group {
  size_t uIndent = 0;
  std::string strPath;
  std::unordered_map<std::string, uint32_t> mapSeen;
};

// The name of the next p_strName in p_roGroup: bare the first time, with its
// occurrence number from the second on.
std::string Occurrence(Group &p_roGroup, const std::string &p_strName) {
  const uint32_t n = p_roGroup.mapSeen[p_strName]++;
  return n == 0 ? p_strName : p_strName + "[" + std::to_string(n) + "]";
}

} // namespace

int32_t KTX_ConfigDiff::Entries(KTX_ConfigDevice &p_roRoot, std::vector<Entry> &p_rvoEntries) {
  p_rvoEntries.clear();
  std::string text;
  const int32_t rc = TextOf(p_roRoot, text);
  if (rc != KTX_RC_OK) return rc;

  // Nesting is what the indentation shows: a node's "Begin" and a value
  // followed by deeper lines (a detector's regions and their edges) open a
  // group that the next line at their own depth closes.
  const std::vector<Line> lines = LinesOf(text);
  std::vector<Group> groups;
  groups.push_back({});
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line &line = lines[i];
    while (groups.size() > 1 && groups.back().uIndent >= line.uIndent) groups.pop_back();
    if (line.strName == "End") continue;
    const bool opens = line.strName == "Begin" || (i + 1 < lines.size() && lines[i + 1].uIndent > line.uIndent);
    Group &parent = groups.back();
    const std::string prefix = parent.strPath.empty() ? std::string() : parent.strPath + "/";
    if (!opens) {
      p_rvoEntries.push_back({prefix + Occurrence(parent, line.strName), line.strValue, false});
      continue;
    }
    // A group is named by its type and index ("Sensor 0", "DetectorRegion 2").
    std::string label = line.strName == "Begin" ? line.strValue
                        : line.strValue.empty() ? line.strName
                                                : line.strName + " " + line.strValue;
    Group group;
    group.uIndent = line.uIndent;
    group.strPath = prefix + Occurrence(parent, label);
    p_rvoEntries.push_back({group.strPath, {}, true});
    groups.push_back(std::move(group));
    // The option of the network settings exists only in the binary form: it
    // is compared all the same.
    if (label == "Communications 0" && groups.size() == 3) {
      p_rvoEntries.push_back({groups.back().strPath + "/NetworkOption",
                              std::to_string(p_roRoot.GetCommunications().GetNetworkOption()), false});
      groups.back().mapSeen["NetworkOption"] = 1;
    }
  }
  return KTX_RC_OK;
}

int32_t KTX_ConfigDiff::Compare(KTX_ConfigDevice &p_roFirst, KTX_ConfigDevice &p_roSecond,
                                std::vector<KTX_ConfigDifference> &p_rvoDifferences) {
  p_rvoDifferences.clear();
  std::vector<Entry> first;
  std::vector<Entry> second;
  int32_t rc = Entries(p_roFirst, first);
  if (rc == KTX_RC_OK) rc = Entries(p_roSecond, second);
  if (rc != KTX_RC_OK) return rc;

  std::map<std::string, const Entry *> inSecond;
  for (const Entry &entry : second) inSecond.emplace(entry.strPath, &entry);
  std::map<std::string, const Entry *> inFirst;
  for (const Entry &entry : first) {
    inFirst.emplace(entry.strPath, &entry);
    const auto found = inSecond.find(entry.strPath);
    if (found == inSecond.end()) {
      p_rvoDifferences.push_back({KTX_ConfigDifference::c_eRemoved, entry.strPath, entry.strValue, {}});
    } else if (found->second->strValue != entry.strValue) {
      p_rvoDifferences.push_back(
          {KTX_ConfigDifference::c_eChanged, entry.strPath, entry.strValue, found->second->strValue});
    }
  }
  for (const Entry &entry : second) {
    if (inFirst.count(entry.strPath) == 0) {
      p_rvoDifferences.push_back({KTX_ConfigDifference::c_eAdded, entry.strPath, {}, entry.strValue});
    }
  }
  return KTX_RC_OK;
}
