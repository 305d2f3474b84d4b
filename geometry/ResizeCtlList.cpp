/*
 * Holds control bindings, one per id in the order ids were first bound, and works out where a
 * bound control goes after the client area changes size. Bind, Unbind, SetInitialRect and Find all
 * match by control id, and Find hands out a non-owning pointer into the list. Place is static and
 * reads only a binding's constraint and initial rectangle. It adds factor-scaled shares of the
 * width and height change to the flagged coordinates.
 */
#include "ResizeCtlList.h"

#include <algorithm>

namespace Geometry {

namespace {

// The share of a difference by a factor, in single precision, truncated toward zero.
int32_t Share(int32_t p_i32Difference, float p_f32Factor) {
  // For example a difference of 7 with factor 0.5 gives 3.5, truncated to 3, and -7 gives -3; the
  // int-to-float conversion can also round very large differences.
  return static_cast<int32_t>(static_cast<float>(p_i32Difference) * p_f32Factor);
}

} // namespace

void CResizeCtlList::Bind(int32_t p_i32ControlId, const CConstraint &p_roConstraint, const CRect *p_poRect) {
  for (auto &binding : c_vpoBindings) {
    if (binding->c_i32ControlId == p_i32ControlId) {
      // A rebind ignores p_poRect, so the stored initial rectangle and c_bHasRect stay as they
      // were.
      binding->c_oConstraint = p_roConstraint;
      return;
    }
  }
  auto binding = std::make_unique<CBindCtlToConstraint>();
  binding->c_i32ControlId = p_i32ControlId;
  binding->c_oConstraint = p_roConstraint;
  // Without a rectangle c_bHasRect is not set here; SetInitialRect can supply one later.
  if (p_poRect != nullptr) {
    binding->c_oInitialRect = *p_poRect;
    binding->c_bHasRect = true;
  }
  c_vpoBindings.push_back(std::move(binding));
}

void CResizeCtlList::Unbind(int32_t p_i32ControlId) {
  // Erasing destroys the owned binding, so any pointer Find returned for this id dangles
  // afterwards.
  std::erase_if(c_vpoBindings, [&](const auto &binding) { return binding->c_i32ControlId == p_i32ControlId; });
}

void CResizeCtlList::SetInitialRect(int32_t p_i32ControlId, const CRect &p_roRect) {
  for (auto &binding : c_vpoBindings) {
    if (binding->c_i32ControlId == p_i32ControlId) {
      // The loop does not stop at the first match; because Bind keeps ids unique, at most one
      // binding changes.
      binding->c_oInitialRect = p_roRect;
      binding->c_bHasRect = true;
    }
  }
}

const CBindCtlToConstraint *CResizeCtlList::Find(int32_t p_i32ControlId) const {
  for (const auto &binding : c_vpoBindings) {
    if (binding->c_i32ControlId == p_i32ControlId) {
      // The pointer stays valid while the binding is in the list, because push_back moves only the
      // unique_ptr and not the object it owns.
      return binding.get();
    }
  }
  return nullptr;
}

CRect CResizeCtlList::Place(const CBindCtlToConstraint &p_roBinding, int32_t p_i32Width, int32_t p_i32Height,
                            int32_t p_i32NewWidth, int32_t p_i32NewHeight) {
  const CConstraint &c = p_roBinding.c_oConstraint;
  const CRect &r = p_roBinding.c_oInitialRect;
  // dx and dy are negative when the client area shrinks, so the shares added below can be
  // negative.
  const int32_t dx = p_i32NewWidth - p_i32Width;
  const int32_t dy = p_i32NewHeight - p_i32Height;
  int32_t x = r.i32Left;
  int32_t y = r.i32Top;
  int32_t w = r.Width();
  int32_t h = r.Height();
  if (c.c_u16Flags & CConstraint::c_u16X) {
    x += Share(dx, c.c_f32X);
  }
  if (c.c_u16Flags & CConstraint::c_u16Y) {
    y += Share(dy, c.c_f32Y);
  }
  if (c.c_u16Flags & CConstraint::c_u16CX) {
    w += Share(dx, c.c_f32CX);
  }
  if (c.c_u16Flags & CConstraint::c_u16CY) {
    h += Share(dy, c.c_f32CY);
  }
  // Clamping keeps the control at or right of and below its initial place, and no smaller than it
  // was. For example, initial left 10 with dx -40 and factor 0.5 gives 10 - 20 = -10, which is
  // raised back to 10.
  x = std::max(x, r.i32Left);
  y = std::max(y, r.i32Top);
  w = std::max(w, r.Width());
  h = std::max(h, r.Height());
  return CRect{x, y, x + w, y + h};
}

} // namespace Geometry
