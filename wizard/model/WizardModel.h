#pragma once
// The one shared state of the wizard's user interface: the sensors and the
// selected one, the item tree with the current item, the draw tool over the
// images, and the listeners told about every change. User-interface thread only.

#include "model/WizardItem.h"
#include "model/WizardModelListener.h"

#include <deque>
#include <memory>

class KTX_ChannelList;
class KTX_ModelDrawTool;
class KTX_Sensor;

class KTX_WizardModel {
public:
  KTX_WizardModel();
  ~KTX_WizardModel();
  KTX_WizardModel(const KTX_WizardModel &) = delete;
  KTX_WizardModel &operator=(const KTX_WizardModel &) = delete;

  void AddListener(KTX_WizardModelListener *p_poListener);
  void AddView(KTX_WizardModelView *p_poView);
  // Takes a listener (and view) out of the lists; it is told nothing more.
  void RemoveListener(KTX_WizardModelListener *p_poListener);
  void RefreshViews();

  // Replaces the item tree (the model owns it); nullptr clears it.
  void SetRootItem(std::unique_ptr<KTX_WizardItem> p_poItem);
  KTX_WizardItem *GetRootItem() const { return c_poRootItem.get(); }
  KTX_WizardItem *GetCurrentItem() const { return c_poCurrentItem; }
  // Makes p_poItem current when the current item lets go and p_poItem may be
  // entered; returns whether it did.
  bool SelectItem(KTX_WizardItem *p_poItem);

  // The model takes ownership.
  void AddSensor(KTX_Sensor *p_poSensor);
  // Unselects, announces and destroys p_poSensor; a sensor not in the list is left alone.
  void RemoveSensor(KTX_Sensor *p_poSensor);
  void SelectSensor(KTX_Sensor *p_poSensor, KTX_WizardModelListener *p_poExcept = nullptr);
  KTX_Sensor *GetSelectedSensor() const { return c_poSelectedSensor; }
  const std::deque<KTX_Sensor *> &GetSensors() const { return c_oSensors; }
  void SelectImage(int32_t p_i32Index);

  void SetDrawTool(KTX_ModelDrawTool *p_poTool);
  KTX_ModelDrawTool *GetDrawTool() const { return c_poDrawTool; }

  KTX_ChannelList *GetChannelList();

  // Tells every listener but p_poExcept, then the draw tool, whose answer is returned (0 without one).
  int32_t Notify(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value = -1,
                 KTX_WizardModelListener *p_poExcept = nullptr);

private:
  void UpdateDrawToolImageSize();

  std::unique_ptr<KTX_WizardItem> c_poRootItem;
  KTX_WizardItem *c_poCurrentItem;
  std::deque<KTX_Sensor *> c_oSensors;
  KTX_Sensor *c_poSelectedSensor;
  std::deque<KTX_WizardModelListener *> c_oListeners;
  std::deque<KTX_WizardModelView *> c_oViews;
  KTX_ModelDrawTool *c_poDrawTool;
  std::unique_ptr<KTX_ChannelList> c_poChannelList;
};
