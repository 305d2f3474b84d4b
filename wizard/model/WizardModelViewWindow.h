#pragma once
// A view that is a window of its own, such as an image viewer: a refresh of the
// model's views repaints it whole.

#include "model/WizardModelListener.h"

#include <QPointer>
#include <QWidget>

class KTX_WizardModelViewWindow : public KTX_WizardModelView {
public:
  explicit KTX_WizardModelViewWindow(QWidget *p_poWindow) : c_poWindow(p_poWindow) {}

  void Refresh() override {
    if (c_poWindow != nullptr) {
      c_poWindow->update();
    }
  }

  QWidget *GetWindow() const { return c_poWindow; }

private:
  QPointer<QWidget> c_poWindow;
};
