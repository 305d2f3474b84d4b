/*
 * Maps numeric string ids to the wizard's fixed English texts through a constant table; some texts
 * carry a %s for the caller to fill in.
 */
#include "app/WizardStrings.h"

namespace {

struct StringRow {
  int32_t i32Id;
  const char *szText;
};

const StringRow c_aoStrings[] = {
    {112, "Initializing..."},
    {113, "Downloading..."},
    {116, "No Image"},
    {120, "Reading image..."},
    {124, "Writing flash..."},
    {138, "Rebooting..."},
    {140, "Configuration download complete. Click to continue."},
    {141, "An error occurred while downloading the configuration: %s"},
    {150, "Reading configuration..."},
    {151, "Finished reading configuration"},
    {160, "Failed to write the configuration: %s"},
    {193, "An error occurred during video playback: %s"},
    {198, "This command will erase the configuration on the device.  Doing so will require the device to be "
          "reconfigured.  Do you want to continue?"},
    {199, "Failed to erase device configuration: %s"},
    {200, "Erasing configuration"},
    {201, "Finished erasing configuration"},
};

} // namespace

// Scans the rows in table order and returns the first match; an unknown id yields an empty string,
// never nullptr.
const char *GetWizardString(int32_t p_i32Id) {
  for (const StringRow &roRow : c_aoStrings) {
    if (roRow.i32Id == p_i32Id) {
      return roRow.szText;
    }
  }
  return "";
}
