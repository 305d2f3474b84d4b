#pragma once
// The window that hosts a draw tool over a camera image: it shows the image
// stretched into its view rectangle (one screen pixel per image column and a
// chosen number of screen rows per image row), gives the tool the view
// rectangle, lets the tool paint after the image and forwards the mouse
// events that fall inside the view rectangle, in view coordinates, with the
// tool's own modifier and button bits.

#include <QImage>
#include <QWidget>

class KTX_DrawTool;

class KTX_WizardDrawToolWnd : public QWidget {
public:
  explicit KTX_WizardDrawToolWnd(QWidget *p_poParent = nullptr);

  void SetDrawTool(KTX_DrawTool *p_poTool);
  KTX_DrawTool *GetDrawTool() const { return c_poTool; }
  // Shows p_roImage at p_iRowScale screen rows per image row; a null image shows nothing.
  void SetImage(const QImage &p_roImage, int p_iRowScale = 1);
  const QImage &GetImage() const { return c_oImage; }
  // Where the image stands in the window.
  QRect GetViewRect() const;
  // The tool's bits for Qt's modifiers and buttons.
  static uint32_t ToolFlags(Qt::KeyboardModifiers p_oModifiers, Qt::MouseButtons p_oButtons);

protected:
  void paintEvent(QPaintEvent *p_poEvent) override;
  void resizeEvent(QResizeEvent *p_poEvent) override;
  void mousePressEvent(QMouseEvent *p_poEvent) override;
  void mouseReleaseEvent(QMouseEvent *p_poEvent) override;
  void mouseMoveEvent(QMouseEvent *p_poEvent) override;

private:
  void UpdateViewRect();

  KTX_DrawTool *c_poTool;
  QImage c_oImage;
  int c_iRowScale;
};
