#pragma once
// Where the user lays out the detection regions of the sensor's detector on
// the right camera's picture: "&Add Region" and "&Delete Region", the region
// tool for corners and outputs, and a context menu that excludes a region.

#include "host/WizardPage.h"
#include "imaging/ImagePool.h"
#include "model/WizardModelViewWindow.h"
#include "viewers/DrawToolPedCall.h"

class KTX_Detector;
class KTX_WizardDrawToolWnd;
class QAction;
class QMenu;
class QPushButton;

class KTX_WizardPageConfigureLayout : public KTX_WizardPage {
public:
  static constexpr int32_t c_i32TemplateId = 108;
  static constexpr int32_t IDC_VIEWER = 1023;
  static constexpr int32_t IDC_ADD_REGION = 1025;
  static constexpr int32_t IDC_DELETE_REGION = 1026;

  KTX_WizardPageConfigureLayout();
  ~KTX_WizardPageConfigureLayout() override;

  // Entered when a sensor is selected, it has a configuration and a selected image.
  bool CanEnter() override;
  void Activate() override;
  void SetModel(KTX_WizardModel *p_poModel) override;
  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;

  KTX_WizardDrawToolWnd *GetViewer() const { return c_poViewer; }
  KTX_DrawToolPedCall *GetRegionTool() { return &c_oTool; }
  QPushButton *GetAddButton() const { return c_poAdd; }
  QPushButton *GetDeleteButton() const { return c_poDelete; }
  // The context menu's one command; its state follows the region under the menu.
  QAction *GetExcludeAction() const { return c_poExclude; }
  QMenu *GetContextMenu() const { return c_poMenu; }
  bool IsImageShown() const { return c_bImageShown; }

protected:
  void OnInitDialog() override;
  void contextMenuEvent(QContextMenuEvent *p_poEvent) override;

private:
  // Detector 0 of the selected sensor, created for the sensor's hardware model when there is none (and p_bCreate).
  KTX_Detector *GetDetector(bool p_bCreate);
  void AddDefaultRegion();
  void OnAddRegion();
  void OnDeleteRegion();
  void OnExcludeRegion();
  // A region added, deleted or excluded by the user is unsaved work.
  void MarkModified();
  void UpdateButtons();
  void RefreshImage();
  void ClearTarget() { c_oTarget = KTX_DrawToolPedCall::Hover{}; }

  KTX_DrawToolPedCall c_oTool;
  KTX_ImagePool c_oPool;
  KTX_WizardDrawToolWnd *c_poViewer;
  KTX_WizardModelViewWindow *c_poViewerView;
  QPushButton *c_poAdd;
  QPushButton *c_poDelete;
  QMenu *c_poMenu;
  QAction *c_poExclude;
  KTX_DrawToolPedCall::Hover c_oTarget;
  bool c_bImageShown;
};
