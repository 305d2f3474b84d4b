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

  // Runs a toolbar or menu command as its button would.
  void OnCommand(int p_iCommand);
  // The states the toolbar and the menu show for a command.
  void UpdateCommand(int p_iCommand, bool &p_rbEnabled, bool &p_rbChecked);

  bool IsPlaying() const { return c_bPlaying; }
  bool IsContinuous() const { return c_bContinuous; }
  bool IsFormatChangePending() const { return c_bFormatChangePending; }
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
  void resizeEvent(QResizeEvent *p_poEvent) override;

private:
  void PlaceControls();
  // Sends the display format; not 0: it could not be sent.
  int32_t SendDisplayFormat();
  void RequestFrame();
  // After a setting changed: sent now, or after the running frame.
  void SettingChanged();
  void OnTimer();
  void ShowFrame(KTX_Buffer *p_poBuffer);

  KTX_ImageViewerVideo *c_poViewer;
  KTX_WizardPageToolBar *c_poToolBar;
  QLabel *c_poQualityLabel;
  QSlider *c_poQuality;
  QTimer *c_poTimer;
  KTX_ImagePool c_oPool;
  KTX_ImageJpeg c_oJpeg;

  bool c_bPlaying;
  bool c_bContinuous;
  int32_t c_i32Camera;
  bool c_bDetails;
  bool c_bStatistics;
  bool c_bDetector;
  int32_t c_i32AnalogOutput;
  int32_t c_i32Resolution;
  bool c_bFormatChangePending;
  // A frame request was started and has not ended.
  bool c_bFrameOutstanding;
  // A display format request is on its way; another change is to be sent after its reply.
  bool c_bFormatInFlight;
  bool c_bFormatResend;
  int32_t c_i32Frames;
};
