#pragma once
// The field-by-field difference of two device configurations. Each value is
// named by its path in the tree ("Device 0/Sensor 0/Detection 0/TriggerMode");
// a name that occurs more than once in one node carries its occurrence number
// from the second on ("Description[3]"), and a node is named by its type and
// index ("Region 2"). The file header (versions and file date) is not part of
// a configuration and is not compared.

#include <cstdint>
#include <string>
#include <vector>

class KTX_ConfigDevice;

struct KTX_ConfigDifference {
  enum Kind { c_eChanged, c_eAdded, c_eRemoved };
  Kind eKind = c_eChanged;
  std::string strPath;
  // The value in the first and in the second configuration, as the text form
  // writes it (empty on the side that lacks it, and for a node).
  std::string strFirst;
  std::string strSecond;
};

class KTX_ConfigDiff {
public:
  // Every value that differs, in the order of the first configuration, then
  // what only the second holds in its own order. p_rvoDifferences is empty when
  // they are equal. A tree that cannot be written gives its code.
  static int32_t Compare(KTX_ConfigDevice &p_roFirst, KTX_ConfigDevice &p_roSecond,
                         std::vector<KTX_ConfigDifference> &p_rvoDifferences);

  // One value of a configuration: its path and value as the text form has them.
  struct Entry {
    std::string strPath;
    std::string strValue;
    bool bNode = false;
  };
  // The entries of p_roRoot in the text form's order.
  static int32_t Entries(KTX_ConfigDevice &p_roRoot, std::vector<Entry> &p_rvoEntries);
};
