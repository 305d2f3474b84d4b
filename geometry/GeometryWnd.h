#pragma once
// Attaches the layout engine to a Qt page class: CGeometryWnd<Page> records the
// bindings the page makes while it initialises, takes the controls' rectangles
// when initialisation has finished, and moves and stretches them on every
// resize of the page. Page provides the hooks it overrides:
//
//   virtual bool BindControl(int32_t id, const Geometry::CConstraint &, QWidget *control);
//   virtual void UnbindControl(int32_t id);
//   virtual void OnInitDialog();          // the page creates and binds its controls
//   void resizeEvent(QResizeEvent *);     // QWidget's

#include "Constraint.h"
#include "ResizeCtlList.h"

#include <QGroupBox>
#include <QPointer>
#include <QResizeEvent>
#include <QWidget>

#include <map>

namespace Geometry {

inline CRect ToRect(const QRect &p_roRect) {
  return CRect{p_roRect.left(), p_roRect.top(), p_roRect.left() + p_roRect.width(),
               p_roRect.top() + p_roRect.height()};
}

// What the attachment knows of a page, whatever the page's class.
class CGeometryState {
public:
  virtual ~CGeometryState() = default;
  // The client size at the end of initialisation (0 x 0 before).
  virtual QSize GetInitialClientSize() const = 0;
  virtual const CResizeCtlList &GetResizeList() const = 0;
};

template <class Page> class CGeometryWnd : public Page, public CGeometryState {
public:
  using Page::Page;

  bool BindControl(int32_t p_i32ControlId, const CConstraint &p_roConstraint, QWidget *p_poControl) override {
    Page::BindControl(p_i32ControlId, p_roConstraint, p_poControl);
    CRect rect;
    const bool known = p_poControl != nullptr;
    if (known) {
      rect = ToRect(p_poControl->geometry());
      c_oControls[p_i32ControlId] = p_poControl;
    }
    c_oList.Bind(p_i32ControlId, p_roConstraint, known ? &rect : nullptr);
    return true;
  }

  void UnbindControl(int32_t p_i32ControlId) override {
    Page::UnbindControl(p_i32ControlId);
    c_oList.Unbind(p_i32ControlId);
    c_oControls.erase(p_i32ControlId);
  }

  QSize GetInitialClientSize() const override { return c_oInitialSize; }
  const CResizeCtlList &GetResizeList() const override { return c_oList; }

protected:
  void OnInitDialog() override {
    Page::OnInitDialog();
    c_oInitialSize = this->size();
    c_oLastSize = c_oInitialSize;
    BindGeometryFrames();
    // Controls moved during initialisation are recorded where they ended up.
    for (const auto &binding : c_oList.GetBindings()) {
      const auto it = c_oControls.find(binding->c_i32ControlId);
      if (it != c_oControls.end() && it->second != nullptr) {
        c_oList.SetInitialRect(binding->c_i32ControlId, ToRect(it->second->geometry()));
      }
    }
    // A floating page may not be made smaller than it was designed.
    if (this->isWindow() && !c_oInitialSize.isEmpty()) {
      this->setMinimumSize(c_oInitialSize);
    }
  }

  void resizeEvent(QResizeEvent *p_poEvent) override {
    if (!c_oInitialSize.isEmpty() && !this->isMinimized()) {
      const QSize size = p_poEvent->size();
      for (const auto &binding : c_oList.GetBindings()) {
        const auto it = c_oControls.find(binding->c_i32ControlId);
        if (!binding->c_bHasRect || it == c_oControls.end() || it->second == nullptr) {
          continue;
        }
        const CRect placed = CResizeCtlList::Place(*binding, c_oInitialSize.width(), c_oInitialSize.height(),
                                                   size.width(), size.height());
        it->second->setGeometry(placed.i32Left, placed.i32Top, placed.Width(), placed.Height());
      }
      c_oLastSize = size;
    }
    Page::resizeEvent(p_poEvent);
  }

private:
  // A hidden group box titled "$Geometry:<expression>" binds every other child
  // of the page that lies wholly inside it with that expression; a control in
  // several frames keeps the last one's. Controls without a "controlId"
  // property are named by their child position (-1, -2, ...).
  void BindGeometryFrames() {
    static const QString prefix = QStringLiteral("$Geometry:");
    const QList<QWidget *> children = this->template findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
      auto *frame = qobject_cast<QGroupBox *>(child);
      if (frame == nullptr || !frame->isHidden() || !frame->title().startsWith(prefix)) {
        continue;
      }
      const QByteArray expression = frame->title().mid(prefix.size()).toUtf8();
      CConstraint constraint;
      std::string error;
      if (constraint.Parse(expression.constData(), &error) == 0) {
        qWarning("%s", error.c_str());
        continue;
      }
      for (int i = 0; i < children.size(); ++i) {
        QWidget *control = children[i];
        if (control == frame || !frame->geometry().contains(control->geometry())) {
          continue;
        }
        const QVariant id = control->property("controlId");
        BindControl(id.isValid() ? id.toInt() : -(i + 1), constraint, control);
      }
    }
  }

  CResizeCtlList c_oList;
  std::map<int32_t, QPointer<QWidget>> c_oControls;
  QSize c_oInitialSize;
  QSize c_oLastSize;
};

} // namespace Geometry
