/*
 * Holds the wizard's shared state: the item tree and its current item, the sensors it owns, the
 * selected sensor and image, the draw tool and a lazily made channel list. Each change is
 * bracketed by Notify calls, with a CHANGING notice carrying the old object and a CHANGED notice
 * the new one. Every listener and the draw tool hear each notice, and the draw tool's answer is
 * Notify's result. Views are also listeners and are kept in both lists.
 */
#include "model/WizardModel.h"

#include "link/ChannelList.h"
#include "model/ModelDrawTool.h"
#include "model/Sensor.h"
#include "runtime/DebugLog.h"

#include <algorithm>

KTX_WizardModel::KTX_WizardModel() : c_poCurrentItem(nullptr), c_poSelectedSensor(nullptr), c_poDrawTool(nullptr) {}

KTX_WizardModel::~KTX_WizardModel() {
  // Listeners and the draw tool are detached first, without notices, so none of them is told about
  // the sensors and items destroyed below.
  for (KTX_WizardModelListener *listener : c_oListeners) {
    listener->SetModel(nullptr);
  }
  c_oListeners.clear();
  c_oViews.clear();
  if (c_poDrawTool != nullptr) {
    c_poDrawTool->AttachModel(nullptr);
  }
  c_poSelectedSensor = nullptr;
  for (KTX_Sensor *sensor : c_oSensors) {
    delete sensor;
  }
  c_oSensors.clear();
  c_poCurrentItem = nullptr;
  if (c_poRootItem) {
    c_poRootItem->SetModelRecursive(nullptr);
  }
  c_poRootItem.reset();
  c_poChannelList.reset();
}

void KTX_WizardModel::AddListener(KTX_WizardModelListener *p_poListener) {
  c_oListeners.push_back(p_poListener);
  p_poListener->SetModel(this);
}

void KTX_WizardModel::AddView(KTX_WizardModelView *p_poView) {
  c_oViews.push_back(p_poView);
  // The view enters the listener list before Notify, so it hears its own ADDED notice.
  c_oListeners.push_back(p_poView);
  p_poView->SetModel(this);
  Notify(KTX_MODEL_ADDED, KTX_MODEL_KIND_VIEW, p_poView);
}

void KTX_WizardModel::RemoveListener(KTX_WizardModelListener *p_poListener) {
  // Removing from both lists undoes AddView as well as AddListener.
  std::erase(c_oListeners, p_poListener);
  std::erase_if(c_oViews, [&](KTX_WizardModelView *view) { return view == p_poListener; });
}

void KTX_WizardModel::RefreshViews() {
  for (KTX_WizardModelView *view : c_oViews) {
    view->Refresh();
  }
}

void KTX_WizardModel::SetRootItem(std::unique_ptr<KTX_WizardItem> p_poItem) {
  if (c_poRootItem) {
    c_poRootItem->SetModelRecursive(nullptr);
    // The REMOVED notice comes while the old tree still exists, so listeners can still read it.
    Notify(KTX_MODEL_REMOVED, KTX_MODEL_KIND_ITEM, c_poRootItem.get());
    // The current item belongs to the tree that goes away.
    c_poCurrentItem = nullptr;
    c_poRootItem.reset();
  }
  c_poRootItem = std::move(p_poItem);
  if (c_poRootItem) {
    c_poRootItem->SetModelRecursive(this);
    Notify(KTX_MODEL_ADDED, KTX_MODEL_KIND_ITEM, c_poRootItem.get());
  }
}

bool KTX_WizardModel::SelectItem(KTX_WizardItem *p_poItem) {
  if (p_poItem == c_poCurrentItem) {
    return false;
  }
  // A null item is never entered, so this returns false and the current item cannot be cleared.
  const bool enter = p_poItem != nullptr && p_poItem->CanEnter();
  if (c_poCurrentItem != nullptr) {
    if (!enter || !c_poCurrentItem->Leave()) {
      return false;
    }
    // Leaving may have changed whether the new item can be entered.
    if (!p_poItem->CanEnter()) {
      c_poCurrentItem->Activate();
      return false;
    }
    Notify(KTX_MODEL_CHANGING, KTX_MODEL_KIND_ITEM, c_poCurrentItem);
    c_poCurrentItem = nullptr;
  } else if (!enter) {
    return false;
  }
  Notify(KTX_MODEL_CHANGED, KTX_MODEL_KIND_ITEM, p_poItem);
  p_poItem->Activate();
  // The new item becomes current only after its Activate, so while Activate runs, the model
  // reports no current item.
  c_poCurrentItem = p_poItem;
  return true;
}

void KTX_WizardModel::AddSensor(KTX_Sensor *p_poSensor) {
  c_oSensors.push_back(p_poSensor);
  Notify(KTX_MODEL_ADDED, KTX_MODEL_KIND_SENSOR, p_poSensor);
}

void KTX_WizardModel::RemoveSensor(KTX_Sensor *p_poSensor) {
  const auto it = std::find(c_oSensors.begin(), c_oSensors.end(), p_poSensor);
  if (it == c_oSensors.end()) {
    return;
  }
  // Deselecting first sends the sensor CHANGING and CHANGED notices before the REMOVED notice.
  if (p_poSensor == c_poSelectedSensor) {
    SelectSensor(nullptr, nullptr);
  }
  Notify(KTX_MODEL_REMOVED, KTX_MODEL_KIND_SENSOR, p_poSensor);
  // The sensor is deleted only after the REMOVED notice, which listeners can still use to read it.
  std::erase(c_oSensors, p_poSensor);
  delete p_poSensor;
}

void KTX_WizardModel::SelectSensor(KTX_Sensor *p_poSensor, KTX_WizardModelListener *p_poExcept) {
  // A notice goes out even when the same sensor is selected again; p_poExcept lets the listener
  // that made the choice skip it.
  Notify(KTX_MODEL_CHANGING, KTX_MODEL_KIND_SENSOR, c_poSelectedSensor, -1, p_poExcept);
  c_poSelectedSensor = p_poSensor;
  UpdateDrawToolImageSize();
  Notify(KTX_MODEL_CHANGED, KTX_MODEL_KIND_SENSOR, p_poSensor, -1, p_poExcept);
}

void KTX_WizardModel::SelectImage(int32_t p_i32Index) {
  if (c_poSelectedSensor == nullptr) {
    KTX_LOG(KTX_ERROR, "Invalid call to KTX_WizardModel::SelectImage: No Sensor");
    return;
  }
  // Image notices carry the slot index with no object.
  Notify(KTX_MODEL_CHANGING, KTX_MODEL_KIND_IMAGE, nullptr, p_i32Index);
  c_poSelectedSensor->SelectImage(p_i32Index);
  Notify(KTX_MODEL_CHANGED, KTX_MODEL_KIND_IMAGE, nullptr, p_i32Index);
  if (c_poDrawTool != nullptr) {
    UpdateDrawToolImageSize();
  }
}

void KTX_WizardModel::SetDrawTool(KTX_ModelDrawTool *p_poTool) {
  // The CHANGING notice reaches the old draw tool, and the CHANGED notice the new one.
  Notify(KTX_MODEL_CHANGING, KTX_MODEL_KIND_DRAW_TOOL, c_poDrawTool);
  if (c_poDrawTool != nullptr) {
    c_poDrawTool->AttachModel(nullptr);
  }
  c_poDrawTool = p_poTool;
  if (c_poDrawTool != nullptr) {
    c_poDrawTool->AttachModel(this);
    UpdateDrawToolImageSize();
  }
  Notify(KTX_MODEL_CHANGED, KTX_MODEL_KIND_DRAW_TOOL, c_poDrawTool);
}

KTX_ChannelList *KTX_WizardModel::GetChannelList() {
  if (!c_poChannelList) {
    c_poChannelList = std::make_unique<KTX_ChannelList>();
  }
  return c_poChannelList.get();
}

int32_t KTX_WizardModel::Notify(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value,
                                KTX_WizardModelListener *p_poExcept) {
  // A listener may add or remove listeners while it is told; walk a copy.
  const std::deque<KTX_WizardModelListener *> listeners = c_oListeners;
  for (KTX_WizardModelListener *listener : listeners) {
    if (listener != p_poExcept && std::find(c_oListeners.begin(), c_oListeners.end(), listener) != c_oListeners.end()) {
      listener->OnModelChange(p_i32Type, p_i32Kind, p_poObject, p_i32Value);
    }
  }
  if (c_poDrawTool != nullptr) {
    // Only the draw tool's result is returned; without a draw tool Notify returns 0.
    return c_poDrawTool->OnModelChange(p_i32Type, p_i32Kind, p_poObject, p_i32Value);
  }
  return 0;
}

void KTX_WizardModel::UpdateDrawToolImageSize() {
  if (c_poDrawTool == nullptr) {
    return;
  }
  if (c_poSelectedSensor != nullptr) {
    c_poDrawTool->SetImageSize(c_poSelectedSensor->GetImageWidth(), c_poSelectedSensor->GetImageHeight());
  } else {
    // Without a selected sensor, the draw tool gets a size of 0 x 0.
    c_poDrawTool->SetImageSize(0, 0);
  }
}
