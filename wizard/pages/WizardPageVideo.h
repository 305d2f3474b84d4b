#pragma once
// "Aim Sensor": live pictures from the selected sensor to aim its cameras. A
// loop of snapshot requests, each started when the previous one completed,
// with the camera choice, stream resolution, analog video output and the
// overlays drawn by the sensor sent as the video display format, and the JPEG
// quality from a slider. Simulated sensors deliver the sample scenes every two
// seconds. Leaving the page stops the loop; the last picture stays.

#include "host/WizardPage.h"

#include "imaging/ImageJpeg.h"
#include "imaging/ImagePool.h"
#include "model/Sensor.h"

class QLabel;
class QSlider;
class QTimer;
class KTX_ImageViewerVideo;
class KTX_WizardPageToolBar;

class KTX_WizardPageVideo : public KTX_WizardPage {
public:
  static constexpr int32_t c_i32TemplateId = 138;
  static constexpr int32_t c_i32ViewerId = 1053;
  static constexpr int32_t c_i32QualityLabelId = 1072;
  static constexpr int32_t c_i32QualityId = 1073;
  static constexpr int32_t c_i32ToolBarId = 59392;
  // Toolbar and menu commands.
  static constexpr int c_iPlay = 32772;
  static constexpr int c_iStop = 32773;
  static constexpr int c_iContinuous = 32775;
  static constexpr int c_iLeftCamera = 32776;
  static constexpr int c_iRightCamera = 32777;
  static constexpr int c_iBothCameras = 32778;
  static constexpr int c_iDetails = 32780;
  static constexpr int c_iStatistics = 32781;
  static constexpr int c_iNtsc = 32782;
  static constexpr int c_iPal = 32783;
  static constexpr int c_iAnalogOff = 32784;
  static constexpr int c_iDetector = 32786;
  static constexpr int c_iResolution = 32792;
  static constexpr int c_iVga = 32794;
  static constexpr int c_iQvga = 32796;
  static constexpr int c_iQqvga = 32797;

  KTX_WizardPageVideo();
  ~KTX_WizardPageVideo() override;

  bool Leave() override;
  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;

  // Runs a toolbar or menu command as its button would.
  void OnCommand(int p_iCommand);
  // The states the toolbar and the menu show for a command.
  void UpdateCommand(int p_iCommand, bool &p_rbEnabled, bool &p_rbChecked);

  // What the page's one request stream to the selected sensor is doing. One
  // request (a display format or a frame) is on its way at a time, and the
  // stream belongs to the sensor it was started for.
  enum class EPlayback {
    Idle,      // nothing on its way
    Format,    // stopped; a display format is on its way
    Starting,  // playing; the display format is on its way, a frame follows its reply
    Frame,     // playing; a frame is on its way
    Waiting,   // playing a simulated sensor; the timer asks for the next frame
    Finishing, // stopped; a frame is still on its way and is shown when it comes
    Stopping,  // the selected sensor changed: the old one's request was stopped, its end is awaited
  };

  EPlayback GetPlayback() const { return c_ePlayback; }
  bool IsPlaying() const;
  bool IsContinuous() const { return c_bContinuous; }
  // The settings changed since the format last sent; they go after the request on its way.
  bool IsFormatChangePending() const { return c_bFormatDirty; }
  int32_t GetCamera() const { return c_i32Camera; }
  int32_t GetResolution() const { return c_i32Resolution; }
  int32_t GetAnalogOutput() const { return c_i32AnalogOutput; }
  // The display format the current settings make.
  KTX_VideoDisplayFormat MakeDisplayFormat() const;
  // The JPEG quality the next frame is asked for (the slider's position times 5).
  int32_t GetRequestedQuality() const;

  KTX_ImageViewerVideo *GetViewer() const { return c_poViewer; }
  KTX_WizardPageToolBar *GetToolBar() const { return c_poToolBar; }
  QSlider *GetQualitySlider() const { return c_poQuality; }
  KTX_ImagePool &GetDisplayPool() { return c_oPool; }
  // The last frame as received.
  const KTX_ImageJpeg &GetLastFrame() const { return c_oJpeg; }
  // Number of pictures shown since the page was made.
  int32_t GetFrameCount() const { return c_i32Frames; }

protected:
  void OnInitDialog() override;
  void OnStateMachineNotification(KTX_StateMachine *p_poChild, int32_t p_i32State, int32_t p_i32Result) override;
  void UpdateRunning() override;

private:
  // Places the toolbar, the viewer and the quality slider at the design size
  // and binds them, so that the layout engine moves them with the page.
  void PlaceControls();
  // Sends the display format to the selected sensor and binds the stream to
  // it; not 0: it could not be sent.
  int32_t SendDisplayFormat();
  // Asks the selected sensor for a frame; false (and stopped, with a message): it could not be asked.
  bool RequestFrame();
  // After a setting changed: sent now, or after the request on its way.
  void SettingChanged();
  void OnTimer();
  void ShowFrame(KTX_Buffer *p_poBuffer);
  // The request on its way ended: the next one of the stream, or none.
  void FormatEnded();
  void FrameEnded();
  // No more frames: idle, or sending a display format changed meanwhile (not
  // to a simulated sensor).
  void EndPlayback(bool p_bSimulated);
  // A request that ended without a word (its end was stopped) leaves nothing on its way.
  void SettleIfQuiet();

  KTX_ImageViewerVideo *c_poViewer;
  KTX_WizardPageToolBar *c_poToolBar;
  QLabel *c_poQualityLabel;
  QSlider *c_poQuality;
  QTimer *c_poTimer;
  KTX_ImagePool c_oPool;
  KTX_ImageJpeg c_oJpeg;

  EPlayback c_ePlayback;
  // The sensor whose device the stream's requests go to (compared, never used).
  const void *c_pvBoundDevice;
  bool c_bFormatDirty;
  bool c_bContinuous;
  int32_t c_i32Camera;
  bool c_bDetails;
  bool c_bStatistics;
  bool c_bDetector;
  int32_t c_i32AnalogOutput;
  int32_t c_i32Resolution;
  int32_t c_i32Frames;
};
