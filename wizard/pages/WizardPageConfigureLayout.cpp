/*
 * Lets the user lay out the regions of the selected sensor's first detector over the sensor's
 * selected right image, shown in a draw-tool viewer fed from the page's own image pool.
 * GetDetector finds detector 0 or, when asked, creates one whose type follows the sensor's
 * hardware model. Activate creates that detector, hands the page's region tool to the model and
 * seeds one default region into an empty detector. The add and delete buttons append a default
 * region or remove the last one, and UpdateButtons resets their enabled state after each. A
 * right-click hit-tests the region tool and keeps the result in c_oTarget for the exclude command;
 * most actions and every model change clear that target first.
 */
#include "pages/WizardPageConfigureLayout.h"

#include "config/ConfigDetection.h"
#include "config/Detector.h"
#include "model/Sensor.h"
#include "model/WizardModel.h"
#include "operations/DeviceState.h"
#include "runtime/DebugLog.h"
#include "runtime/ReturnCode.h"
#include "viewers/WizardDrawToolWnd.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>

namespace {

const char *const c_szAddRegion = "&Add Region";
const char *const c_szDeleteRegion = "&Delete Region";
const char *const c_szExcludeRegion = "&Exclude Region";
const char *const c_szExcludeStatus = "Toggle the region between a normal and excluded region";
// The sensors whose detector the page creates, by the hardware model they are
// built as: waiting area and on-crossing. The program id cannot tell them apart:
// every sensor runs the same normal program (3) while it detects.
constexpr int32_t c_i32ModelWaitingArea = 1;
constexpr int32_t c_i32ModelOnCrossing = 2;

} // namespace

// The viewer and its model view are built here rather than in OnInitDialog, so c_poViewerView
// exists whenever SetModel registers it; the viewer draws from c_oPool, which RefreshImage fills.
KTX_WizardPageConfigureLayout::KTX_WizardPageConfigureLayout()
    : KTX_WizardPage(c_i32TemplateId, DialogUnitsToPixels(227, 216)), c_poViewer(nullptr), c_poViewerView(nullptr),
      c_poAdd(nullptr), c_poDelete(nullptr), c_poMenu(nullptr), c_poExclude(nullptr), c_bImageShown(false) {
  c_poViewer = new KTX_WizardDrawToolWnd(this, IDC_VIEWER);
  c_poViewer->SetImagePool(&c_oPool);
  c_poViewer->SetHorizontalScale(1, false);
  c_poViewer->SetVerticalScale(2, false);
  c_poViewerView = new KTX_WizardModelViewWindow(c_poViewer->viewport());
}

// The model is told to drop the draw tool only when it still points at this page's c_oTool, which
// dies with the page; another page's tool is left alone. The viewer lets go of the tool and pool
// before those members are destroyed.
KTX_WizardPageConfigureLayout::~KTX_WizardPageConfigureLayout() {
  if (GetModel() != nullptr && GetModel()->GetDrawTool() == &c_oTool) {
    GetModel()->SetDrawTool(nullptr);
  }
  // The pool only borrows the sensor's image.
  c_poViewer->SetDrawTool(nullptr);
  c_poViewer->SetImagePool(nullptr);
  delete c_poViewerView;
}

bool KTX_WizardPageConfigureLayout::CanEnter() {
  KTX_Sensor *sensor = GetSelectedSensor();
  return sensor != nullptr && sensor->IsConfigurationPresent() && sensor->HasSelectedImage();
}

// Registering c_poViewerView makes the viewer a view of the model; a null model still reaches the
// base class but registers nothing.
void KTX_WizardPageConfigureLayout::SetModel(KTX_WizardModel *p_poModel) {
  KTX_WizardPage::SetModel(p_poModel);
  if (p_poModel != nullptr) {
    p_poModel->AddView(c_poViewerView);
  }
}

void KTX_WizardPageConfigureLayout::OnInitDialog() {
  KTX_WizardPage::OnInitDialog();
  const QFontMetrics metrics(font());
  // dx and dy turn template dialog units into pixels of the page font: four units per average
  // character width, eight per line height. With a 7-pixel average width, dx(213) = 213 * 7 / 4 =
  // 372 pixels after integer division.
  const auto dx = [&](int p_iUnits) { return p_iUnits * metrics.averageCharWidth() / 4; };
  const auto dy = [&](int p_iUnits) { return p_iUnits * metrics.height() / 8; };
  c_poViewer->setProperty("controlId", IDC_VIEWER);
  c_poViewer->setGeometry(dx(7), dy(7), dx(213), dy(180));
  c_poViewer->setFont(font());
  c_poViewer->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  c_poViewer->AddStyle(KTX_ImageViewer::c_u32StyleSingleImage);
  c_poAdd = new QPushButton(c_szAddRegion, this);
  c_poAdd->setProperty("controlId", IDC_ADD_REGION);
  c_poAdd->setGeometry(dx(7), dy(193), dx(60), dy(14));
  c_poDelete = new QPushButton(c_szDeleteRegion, this);
  c_poDelete->setProperty("controlId", IDC_DELETE_REGION);
  c_poDelete->setGeometry(dx(72), dy(193), dx(60), dy(14));
  BindExpression(IDC_VIEWER, "CX+CY", c_poViewer);
  BindExpression(IDC_ADD_REGION, "Y", c_poAdd);
  BindExpression(IDC_DELETE_REGION, "Y", c_poDelete);
  // Both buttons start disabled; UpdateButtons enables them once a sensor and detector are known.
  c_poAdd->setEnabled(false);
  c_poDelete->setEnabled(false);
  connect(c_poAdd, &QPushButton::clicked, this, [this] { OnAddRegion(); });
  connect(c_poDelete, &QPushButton::clicked, this, [this] { OnDeleteRegion(); });

  // The menu must hold exactly this one exclude action, which contextMenuEvent checks before each
  // popup.
  c_poMenu = new QMenu(this);
  c_poExclude = c_poMenu->addAction(c_szExcludeRegion);
  c_poExclude->setStatusTip(c_szExcludeStatus);
  c_poExclude->setCheckable(true);
  connect(c_poExclude, &QAction::triggered, this, [this] { OnExcludeRegion(); });
}

// Returns null with no sensor or no detection settings. An existing detector 0 is returned as is;
// otherwise, only when p_bCreate is set, one is created by hardware model: model 1 gives a
// pedestrian-call detector, model 2 a pedestrian-extend one, and any other model or a missing
// device state (read as 0) creates nothing and yields null. A created detector is announced to the
// model as added.
KTX_Detector *KTX_WizardPageConfigureLayout::GetDetector(bool p_bCreate) {
  KTX_Sensor *sensor = GetSelectedSensor();
  KTX_ConfigDetection *detection = sensor != nullptr ? sensor->GetDetectionSettings() : nullptr;
  if (detection == nullptr) {
    return nullptr;
  }
  KTX_Detector *detector = detection->GetDetectorCount() > 0 ? detection->GetDetector(0) : nullptr;
  if (detector != nullptr || !p_bCreate) {
    return detector;
  }
  const int32_t model = sensor->GetDeviceState() != nullptr ? sensor->GetDeviceState()->GetHardwareModel() : 0;
  const int32_t type = model == c_i32ModelWaitingArea  ? KTX_DETECTOR_PED_CALL
                       : model == c_i32ModelOnCrossing ? KTX_DETECTOR_PED_EXTEND
                                                       : 0;
  if (type != 0 && detection->CreateDetector(type, &detector) == 0 && detector != nullptr) {
    if (GetModel() != nullptr) {
      GetModel()->Notify(KTX_MODEL_ADDED, KTX_MODEL_KIND_DETECTOR, detector);
    }
    return detector;
  }
  return nullptr;
}

// The target is cleared and the detector created before the base class activates. A detector found
// empty gets one default region; this seeding, unlike OnAddRegion, does not mark the configuration
// modified.
void KTX_WizardPageConfigureLayout::Activate() {
  ClearTarget();
  KTX_Detector *detector = GetDetector(true);
  KTX_WizardPage::Activate();
  if (GetModel() != nullptr) {
    GetModel()->SetDrawTool(&c_oTool);
  }
  if (detector != nullptr && detector->GetRegionCount() == 0) {
    AddDefaultRegion();
  }
  UpdateButtons();
}

// Appends one rectangle, half the image wide, centred across it and stacked by the current region
// count. For a 640x480 image and a maximum of 4 regions: half = 320, x0 = 160, g = 480 / 6 = 80,
// the centring step is (480 - 320) / 2 = 80, so region n starts at y0 = (n + 1) * 80 and the first
// spans (160, 80) to (480, 160).
void KTX_WizardPageConfigureLayout::AddDefaultRegion() {
  KTX_Sensor *sensor = GetSelectedSensor();
  ClearTarget();
  KTX_Detector *detector = GetDetector(false);
  if (sensor != nullptr && detector != nullptr && detector->GetRegionCount() < detector->MaxRegions()) {
    const uint32_t width = static_cast<uint32_t>(sensor->GetImageWidth());
    const uint32_t height = static_cast<uint32_t>(sensor->GetImageHeight());
    const uint32_t n = detector->GetRegionCount();
    const uint32_t m = detector->MaxRegions();
    const uint32_t half = width / 2;
    const uint32_t x0 = (width - half) / 2;
    const uint32_t g = height / (m + 2);
    const uint32_t y0 = (n + 1) * ((height - m * g) / 2);
    // A zero-width image, or a height under m + 2 that makes the band height 0, adds nothing.
    if (half != 0 && g != 0) {
      const KTX_RegionPoint corners[4] = {{static_cast<int32_t>(x0), static_cast<int32_t>(y0)},
                                          {static_cast<int32_t>(x0 + half), static_cast<int32_t>(y0)},
                                          {static_cast<int32_t>(x0 + half), static_cast<int32_t>(y0 + g)},
                                          {static_cast<int32_t>(x0), static_cast<int32_t>(y0 + g)}};
      if (detector->AddRegion(corners) == 0) {
        // The new region is taken to be the last one, and the output toggles below work on that
        // index.
        const uint32_t region = detector->GetRegionCount() - 1;
        if (detector->GetType() == KTX_DETECTOR_PED_EXTEND) {
          // The crossing's kerb sides call.
          detector->ToggleOutput(region, KTX_OUTPUT_SIDE_0);
          detector->ToggleOutput(region, KTX_OUTPUT_SIDE_2);
        }
        if (GetModel() != nullptr) {
          GetModel()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_DETECTOR, detector);
        }
      }
    }
  }
  UpdateButtons();
}

// Asks for creation so a detector removed by the last delete comes back on the next add. The
// configuration is marked modified only when the region count actually grew, since
// AddDefaultRegion silently adds nothing for a zero-sized image.
void KTX_WizardPageConfigureLayout::OnAddRegion() {
  KTX_Detector *detector = GetDetector(true);
  if (detector != nullptr && detector->GetRegionCount() < detector->MaxRegions()) {
    const uint32_t before = detector->GetRegionCount();
    AddDefaultRegion();
    if (detector->GetRegionCount() != before) {
      MarkModified();
    }
  }
  UpdateButtons();
}

void KTX_WizardPageConfigureLayout::MarkModified() {
  if (KTX_Sensor *sensor = GetSelectedSensor()) {
    sensor->SetConfigurationModified(true);
  }
}

// Deletes the last region; with fewer than two regions the whole detector goes instead, so this
// button never leaves a detector with no region. The removal is announced while the detector still
// exists, before RemoveDetector is handed its pointer.
void KTX_WizardPageConfigureLayout::OnDeleteRegion() {
  KTX_Detector *detector = GetDetector(false);
  ClearTarget();
  if (detector != nullptr) {
    if (detector->GetRegionCount() < 2) {
      if (GetModel() != nullptr) {
        GetModel()->Notify(KTX_MODEL_REMOVED, KTX_MODEL_KIND_DETECTOR, detector);
      }
      GetSelectedSensor()->GetDetectionSettings()->RemoveDetector(&detector);
      MarkModified();
    } else {
      detector->DeleteRegion(detector->GetRegionCount() - 1);
      MarkModified();
      if (GetModel() != nullptr) {
        GetModel()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_DETECTOR, detector);
      }
    }
  }
  UpdateButtons();
}

void KTX_WizardPageConfigureLayout::UpdateButtons() {
  // Returns until OnInitDialog has built the buttons.
  if (c_poAdd == nullptr) {
    return;
  }
  KTX_Sensor *sensor = GetSelectedSensor();
  KTX_Detector *detector = GetDetector(false);
  bool add = false;
  bool remove = false;
  // With a sensor and detector, Add needs room below MaxRegions and Delete at least one region;
  // with a sensor but no detector only Add is on, because OnAddRegion creates one; with no sensor
  // both stay off.
  if (sensor != nullptr && detector != nullptr) {
    add = detector->GetRegionCount() < detector->MaxRegions();
    remove = detector->GetRegionCount() != 0;
  } else if (sensor != nullptr) {
    add = true;
  }
  for (auto [button, enabled] : {std::pair{c_poAdd, add}, std::pair{c_poDelete, remove}}) {
    // Focus leaves a button before it is disabled, so keyboard focus does not stay on a disabled
    // control.
    if (!enabled && button->hasFocus()) {
      focusNextChild();
    }
    button->setEnabled(enabled);
  }
}

void KTX_WizardPageConfigureLayout::contextMenuEvent(QContextMenuEvent *p_poEvent) {
  if (c_poMenu->actions().size() != 1) {
    KTX_CHECK_AT("WizardPageConfigureLayout", c_poMenu->actions().size() == 1);
  }
  // The menu key gives no position: the page's point (5, 5) stands for it.
  const QPoint global = p_poEvent->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(5, 5))
                                                                            : p_poEvent->globalPos();
  // The hit test works in the viewer's content coordinates: the point in the viewport plus the
  // current scroll offset.
  const QPoint view = c_poViewer->viewport()->mapFromGlobal(global) + c_poViewer->GetScrollPosition();
  // The hit is kept in c_oTarget because popup returns at once; OnExcludeRegion acts on it later,
  // when the action fires.
  c_oTarget = c_oTool.HitTestInside(view.x(), view.y());
  const bool region = c_oTarget.i32Kind == KTX_DrawToolPedCall::KTX_HOVER_INSIDE && c_oTarget.poDetector != nullptr;
  c_poExclude->setEnabled(region);
  // The check mark mirrors whether the region under the pointer already has the excluded output.
  c_poExclude->setChecked(region && c_oTarget.poDetector->HasOutput(c_oTarget.u32Region, KTX_OUTPUT_EXCLUDED));
  c_poMenu->popup(global);
  p_poEvent->accept();
}

// Acts only on a target that is still inside a region, since a model change in between clears it.
// The configuration is marked modified only when the toggle returns KTX_RC_OK, but views are told
// of the change either way, and the target is dropped afterwards.
void KTX_WizardPageConfigureLayout::OnExcludeRegion() {
  if (c_oTarget.poDetector != nullptr && c_oTarget.i32Kind == KTX_DrawToolPedCall::KTX_HOVER_INSIDE) {
    if (c_oTarget.poDetector->ToggleExcluded(c_oTarget.u32Region) == KTX_RC_OK) {
      MarkModified();
    }
    if (GetModel() != nullptr) {
      GetModel()->Notify(KTX_MODEL_CONTENT_CHANGED, KTX_MODEL_KIND_DETECTOR, c_oTarget.poDetector);
    }
  }
  ClearTarget();
}

void KTX_WizardPageConfigureLayout::RefreshImage() {
  // The selection is cleared before slot 0 of the pool is replaced and set back to 0 only when an
  // image arrived, so the viewer does not select an empty slot here; c_bImageShown follows the
  // same outcome.
  c_poViewer->SetSelection(-1);
  c_bImageShown = false;
  KTX_Sensor *sensor = GetSelectedSensor();
  KTX_Image *image = sensor != nullptr && sensor->HasSelectedImage() ? sensor->GetSelectedRightImage() : nullptr;
  c_oPool.Replace(image, 0, false);
  if (image != nullptr) {
    c_poViewer->SetSelection(0);
    c_bImageShown = true;
  }
  c_poViewer->RecalcLayout();
  c_poViewer->viewport()->update();
}

void KTX_WizardPageConfigureLayout::OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject,
                                                 int32_t p_i32Value) {
  KTX_WizardPage::OnModelChange(p_i32Type, p_i32Kind, p_poObject, p_i32Value);
  // Every change clears the hit target, since it may point at a detector that is gone. Sensor
  // changes rebind the region tool to the sensor's detection settings and reload the image.
  ClearTarget();
  switch (p_i32Kind) {
  case KTX_MODEL_KIND_SENSOR:
    if (p_i32Type == KTX_MODEL_ADDED || p_i32Type == KTX_MODEL_CONTENT_CHANGED || p_i32Type == KTX_MODEL_CHANGED) {
      auto *sensor = static_cast<KTX_Sensor *>(p_poObject);
      if (sensor != nullptr) {
        c_oTool.SetDetection(sensor->GetDetectionSettings());
        RefreshImage();
      } else if (p_i32Type == KTX_MODEL_CHANGED) {
        // No sensor: the tool must not keep the detection settings of one that may be gone.
        c_oTool.SetDetection(nullptr);
        RefreshImage();
      }
      UpdateButtons();
    }
    break;
  case KTX_MODEL_KIND_IMAGE:
    RefreshImage();
    break;
  case KTX_MODEL_KIND_DRAW_TOOL:
    // The viewer drops the tool while the model is about to switch it and takes the new one once
    // switched; the dynamic_cast gives null for a model tool that is not a KTX_DrawTool.
    if (p_i32Type == KTX_MODEL_CHANGED) {
      c_poViewer->SetDrawTool(dynamic_cast<KTX_DrawTool *>(static_cast<KTX_ModelDrawTool *>(p_poObject)));
    } else if (p_i32Type == KTX_MODEL_CHANGING) {
      c_poViewer->SetDrawTool(nullptr);
    }
    break;
  case KTX_MODEL_KIND_DETECTOR:
    c_poViewer->viewport()->update();
    break;
  default:
    break;
  }
}
