#pragma once
// Shows one page at a time. The main host carries the navigation bar at its
// left and the Help, Prev and Next buttons below the pages; it follows the
// model's current item to caption Next ("&Finish" on the last page) and to
// enable Prev, and opens the visible page's help file.

#include "model/WizardModelListener.h"

#include <QWidget>

#include <deque>
#include <functional>

class KTX_NavigationBar;
class KTX_WizardPage;
class QPushButton;

class KTX_WizardPageHost : public QWidget, public KTX_WizardModelListener {
public:
  static constexpr int c_iNextId = 11;
  static constexpr int c_iPrevId = 12;
  static constexpr int c_iHelpId = 13;
  static constexpr const char *c_szNext = "&Next";
  static constexpr const char *c_szFinish = "&Finish";
  static constexpr const char *c_szPrev = "&Prev";
  static constexpr const char *c_szHelp = "&Help";

  // p_bNavigationBar: the main host, with navigation bar and buttons.
  KTX_WizardPageHost(QWidget *p_poParent, bool p_bNavigationBar);

  void SetModel(KTX_WizardModel *p_poModel) override;
  void OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t p_i32Value) override;

  // Inserts p_poPage at p_iPosition (at the end when past it) as a child of the host.
  void AddPage(KTX_WizardPage *p_poPage, int p_iPosition = -1);
  // Takes p_poPage out; it becomes a top-level window again.
  void RemovePage(KTX_WizardPage *p_poPage);
  // The first visible page and its position, or nullptr.
  KTX_WizardPage *GetVisiblePage(int *p_piPosition = nullptr) const;

  void OnNext();
  void OnPrev();
  void OnHelp();

  // "help/interface_<page name>.htm" in the program's folder for the visible
  // page ("index.htm" without one), lower case with "_" for blanks.
  QString GetHelpFilePath() const;
  // Opens help files; the default hands them to the desktop's browser.
  void SetHelpOpener(std::function<void(const QString &)> p_oOpener) { c_oHelpOpener = std::move(p_oOpener); }
  // The button Enter presses: the first enabled of Next, Prev and Help.
  QPushButton *GetDefaultButton() const;

  KTX_NavigationBar *GetNavigationBar() const { return c_poNavigationBar; }
  QPushButton *GetNextButton() const { return c_poNext; }
  QPushButton *GetPrevButton() const { return c_poPrev; }
  QPushButton *GetHelpButton() const { return c_poHelp; }

protected:
  void resizeEvent(QResizeEvent *p_poEvent) override;
  void keyPressEvent(QKeyEvent *p_poEvent) override;

private:
  void LayOut();

  std::deque<KTX_WizardPage *> c_oPages;
  KTX_NavigationBar *c_poNavigationBar;
  QPushButton *c_poNext;
  QPushButton *c_poPrev;
  QPushButton *c_poHelp;
  std::function<void(const QString &)> c_oHelpOpener;
};
