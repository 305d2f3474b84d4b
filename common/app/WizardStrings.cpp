/*
 * Maps numeric string ids to fixed texts for the pages and viewers. GetWizardString scans the
 * table in order and returns the first matching row's text, or an empty string for an id that is
 * not listed.
 */
#include "app/WizardStrings.h"

namespace {

// One table row: the id a caller asks for and its text.
struct StringRow {
  int32_t i32Id;
  const char *szText;
};

// Ids are unique and ascending, but lookup is a linear scan and does not depend on the order;
// texts with %s are format strings the caller fills in.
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
    {152, "Find a high contrast point on the ground near the center of the left image and click on it.  Then find "
          "the corresponding point on the right image and click on it.  Only select points on the ground."},
    {153, "Now select several other high contrast points on the ground in the right image and click on them."},
    {154, "You should now see a grayed out area where the camera images do not overlap and a grid showing an "
          "alignment between the two cameras. You may continue to select new high contrast points on the ground to "
          "refine the calibration. Select F1 for more help on using the Grid to verify your calibration."},
    {160, "Failed to write the configuration: %s"},
    {193, "An error occurred during video playback: %s"},
    {198, "This command will erase the configuration on the device.  Doing so will require the device to be "
          "reconfigured.  Do you want to continue?"},
    {199, "Failed to erase device configuration: %s"},
    {200, "Erasing configuration"},
    {201, "Finished erasing configuration"},
    {202, "The selected point is too close to the right or left border of the image."},
    {203, "The selected point is too close to the top or bottom border of the image."},
    {204, "The selected point does not contain enough contrast to locate the corresponding point in the other "
          "image."},
};

} // namespace

const char *GetWizardString(int32_t p_i32Id) {
  for (const StringRow &roRow : c_aoStrings) {
    if (roRow.i32Id == p_i32Id) {
      return roRow.szText;
    }
  }
  // Never null, so callers can print or copy the result without a check.
  return "";
}
