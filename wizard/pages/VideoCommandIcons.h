#pragma once
// The pictures on the Aim Sensor page's toolbar buttons, drawn at run time so
// that each command shows what it does: playback, which cameras are shown, what
// is drawn over the video, the analog output format and the stream resolution.

#include <QIcon>

class KTX_VideoCommandIcons {
public:
  // The icon of one toolbar command of the Aim Sensor page (its command id);
  // an unknown id gives an empty icon.
  static QIcon ForCommand(int p_iCommandId);
};
