#pragma once
// The bindings of one page, at most one per control id, in the order the
// controls were first bound, and the arithmetic that places them for a new
// client size. Free of any window toolkit: the Qt attachment feeds it
// rectangles and moves the controls it names.

#include "BindCtlToConstraint.h"

#include <memory>
#include <vector>

namespace Geometry {

class CResizeCtlList {
public:
  // Binds p_i32ControlId. A control bound before keeps its rectangle and gets
  // the new constraint; a new one is appended with p_poRect (when known).
  void Bind(int32_t p_i32ControlId, const CConstraint &p_roConstraint, const CRect *p_poRect);
  // Drops the binding of p_i32ControlId, if any.
  void Unbind(int32_t p_i32ControlId);
  // Records where a control stands now as its initial rectangle.
  void SetInitialRect(int32_t p_i32ControlId, const CRect &p_roRect);

  const CBindCtlToConstraint *Find(int32_t p_i32ControlId) const;
  const std::vector<std::unique_ptr<CBindCtlToConstraint>> &GetBindings() const { return c_vpoBindings; }

  // Where one bound control goes when the client area grows from p_i32Width x
  // p_i32Height (its size at initialisation) to p_i32NewWidth x p_i32NewHeight.
  // A control never moves left of or above its initial place and never shrinks.
  static CRect Place(const CBindCtlToConstraint &p_roBinding, int32_t p_i32Width, int32_t p_i32Height,
                     int32_t p_i32NewWidth, int32_t p_i32NewHeight);

private:
  std::vector<std::unique_ptr<CBindCtlToConstraint>> c_vpoBindings;
};

} // namespace Geometry
