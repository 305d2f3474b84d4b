/*
 * Hosts the wizard pages as children stacked in one area, where the first visible page counts as
 * current, with an optional navigation bar and Help, Prev and Next buttons along the bottom. The
 * buttons move the model's current item to its successor or predecessor; the model's change notice
 * then relabels Next and enables or disables Prev. Help, from the button or F1, opens an HTML file
 * named after the visible page's title when that file exists. LayOut places everything from font
 * metrics on each resize and each added page.
 */
#include "host/WizardPageHost.h"

#include "host/NavigationBar.h"
#include "host/WizardPage.h"
#include "model/WizardModel.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QShortcut>
#include <QUrl>

KTX_WizardPageHost::KTX_WizardPageHost(QWidget *p_poParent, bool p_bNavigationBar)
    : QWidget(p_poParent), c_poNavigationBar(nullptr), c_poNext(nullptr), c_poPrev(nullptr), c_poHelp(nullptr),
      c_oHelpOpener([](const QString &p_strPath) { QDesktopServices::openUrl(QUrl::fromLocalFile(p_strPath)); }) {
  setObjectName("WizardPageHost");
  setFocusPolicy(Qt::TabFocus);
  if (p_bNavigationBar) {
    c_poNavigationBar = new KTX_NavigationBar(this);
    c_poHelp = new QPushButton(c_szHelp, this);
    c_poPrev = new QPushButton(c_szPrev, this);
    c_poNext = new QPushButton(c_szNext, this);
    c_poNext->setObjectName("Next");
    c_poPrev->setObjectName("Prev");
    c_poHelp->setObjectName("Help");
    // Next is the default button.
    c_poNext->setDefault(true);
    c_poPrev->setEnabled(false);
    connect(c_poNext, &QPushButton::clicked, this, [this] { OnNext(); });
    connect(c_poPrev, &QPushButton::clicked, this, [this] { OnPrev(); });
    connect(c_poHelp, &QPushButton::clicked, this, [this] { OnHelp(); });
  }
  auto *help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  // F1 works while the focus is anywhere inside the host, including on a page's controls.
  help->setContext(Qt::WidgetWithChildrenShortcut);
  connect(help, &QShortcut::activated, this, [this] { OnHelp(); });
}

void KTX_WizardPageHost::SetModel(KTX_WizardModel *p_poModel) {
  KTX_WizardModelListener::SetModel(p_poModel);
  // The check keeps the navigation bar from being added again when the same model is set twice.
  if (c_poNavigationBar != nullptr && p_poModel != nullptr && c_poNavigationBar->GetModel() != p_poModel) {
    p_poModel->AddView(c_poNavigationBar);
  }
}

void KTX_WizardPageHost::OnModelChange(int32_t p_i32Type, int32_t p_i32Kind, void *p_poObject, int32_t) {
  if (p_i32Type != KTX_MODEL_CHANGED || p_i32Kind != KTX_MODEL_KIND_ITEM || c_poNext == nullptr) {
    return;
  }
  auto *item = static_cast<KTX_WizardItem *>(p_poObject);
  // The last item has no successor, so Next is labelled Finish there, and OnNext does nothing on
  // it.
  c_poNext->setText(item != nullptr && item->GetSuccessor() != nullptr ? c_szNext : c_szFinish);
  const bool prev = item != nullptr && item->GetPredecessor() != nullptr;
  // Focus moves on before Prev is disabled, so it is not left on a disabled button.
  if (!prev && c_poPrev->hasFocus()) {
    focusNextChild();
  }
  c_poPrev->setEnabled(prev);
}

void KTX_WizardPageHost::AddPage(KTX_WizardPage *p_poPage, int p_iPosition) {
  // A negative or too large position appends. With three pages, position 1 inserts before the
  // second page, while 3 or -1 appends.
  if (p_iPosition < 0 || static_cast<size_t>(p_iPosition) > c_oPages.size()) {
    c_oPages.push_back(p_poPage);
  } else {
    c_oPages.insert(c_oPages.begin() + p_iPosition, p_poPage);
  }
  // setParent hides a widget, so the page's visibility is saved and restored around the call.
  const bool visible = p_poPage->isVisible();
  p_poPage->setParent(this, Qt::Widget);
  p_poPage->setVisible(visible);
  LayOut();
}

void KTX_WizardPageHost::RemovePage(KTX_WizardPage *p_poPage) {
  std::erase(c_oPages, p_poPage);
  p_poPage->hide();
  // The page becomes a hidden top-level window again, no longer laid out by the host or owned by
  // it.
  p_poPage->setParent(nullptr, Qt::Window);
}

KTX_WizardPage *KTX_WizardPageHost::GetVisiblePage(int *p_piPosition) const {
  // The first visible page in list order is the current one; p_piPosition is written only when one
  // is found.
  for (size_t i = 0; i < c_oPages.size(); ++i) {
    if (c_oPages[i]->isVisible()) {
      if (p_piPosition != nullptr) {
        *p_piPosition = static_cast<int>(i);
      }
      return c_oPages[i];
    }
  }
  return nullptr;
}

void KTX_WizardPageHost::OnNext() {
  KTX_WizardModel *model = GetModel();
  KTX_WizardItem *current = model != nullptr ? model->GetCurrentItem() : nullptr;
  // Without a model, a current item or a successor, nothing happens.
  if (KTX_WizardItem *next = current != nullptr ? current->GetSuccessor() : nullptr) {
    model->SelectItem(next);
  }
}

void KTX_WizardPageHost::OnPrev() {
  KTX_WizardModel *model = GetModel();
  KTX_WizardItem *current = model != nullptr ? model->GetCurrentItem() : nullptr;
  if (KTX_WizardItem *prev = current != nullptr ? current->GetPredecessor() : nullptr) {
    model->SelectItem(prev);
  }
}

QString KTX_WizardPageHost::GetHelpFilePath() const {
  const KTX_WizardPage *page = GetVisiblePage();
  // Example: a page titled "Select Device" yields help/interface_select_device.htm beside the
  // executable; with no visible page, the name is interface_index.htm.
  QString name = page != nullptr ? page->GetPageName() : QString("index");
  name.replace(' ', '_');
  name = (name + ".htm").toLower();
  return QDir(QCoreApplication::applicationDirPath()).filePath("help/interface_" + name);
}

void KTX_WizardPageHost::OnHelp() {
  const QString path = GetHelpFilePath();
  // A missing help file is no error; nothing opens.
  if (QFileInfo(path).isFile() && c_oHelpOpener) {
    c_oHelpOpener(path);
  }
}

QPushButton *KTX_WizardPageHost::GetDefaultButton() const {
  // Preference goes Next, then Prev, then Help; the first one that exists and is enabled answers
  // Enter.
  for (QPushButton *button : {c_poNext, c_poPrev, c_poHelp}) {
    if (button != nullptr && button->isEnabled()) {
      return button;
    }
  }
  return nullptr;
}

void KTX_WizardPageHost::keyPressEvent(QKeyEvent *p_poEvent) {
  // Enter and Return are consumed even when no button is enabled, and Escape is consumed and does
  // nothing, so none of them reaches the parent.
  if (p_poEvent->key() == Qt::Key_Return || p_poEvent->key() == Qt::Key_Enter) {
    if (QPushButton *button = GetDefaultButton()) {
      button->click();
    }
    p_poEvent->accept();
    return;
  }
  if (p_poEvent->key() == Qt::Key_Escape) {
    p_poEvent->accept();
    return;
  }
  QWidget::keyPressEvent(p_poEvent);
}

void KTX_WizardPageHost::resizeEvent(QResizeEvent *p_poEvent) {
  QWidget::resizeEvent(p_poEvent);
  LayOut();
}

void KTX_WizardPageHost::LayOut() {
  const int W = width();
  const int H = height();
  // Without a bar, every page fills the whole host.
  if (c_poNavigationBar == nullptr) {
    for (KTX_WizardPage *page : c_oPages) {
      page->setGeometry(0, 0, W, H);
    }
    return;
  }
  const QFontMetrics metrics(font());
  const int a = metrics.averageCharWidth();
  const int t = metrics.height();
  const int border = 1;
  // A button is four average character widths per character of the Prev label, and one text line
  // and two thirds plus a border on each side high. The strip below the pages is one and a half
  // button heights, with the buttons centred in it. Example: a=6, t=15 and a four-character label
  // give w=96, h=27, r=40 and y=H-33.
  const int w = 4 * a * static_cast<int>(QString(c_szPrev).size());
  const int h = t * 5 / 3 + 2 * border;
  const int r = h * 3 / 2;
  const int y = H - (h + r) / 2;
  c_poHelp->setGeometry(a, y, w, h);
  // Prev and Next sit at the right, spaced one character width apart and from the edge; Help sits
  // at the left.
  c_poPrev->setGeometry(W - 2 * a - 2 * w, y, w, h);
  c_poNext->setGeometry(W - a - w, y, w, h);
  // The navigation bar is a third wider than a button and fills the height above the strip; the
  // pages fill the rest to its right.
  const int bar = 4 * w / 3;
  c_poNavigationBar->setGeometry(0, 0, bar, H - r);
  for (KTX_WizardPage *page : c_oPages) {
    page->setGeometry(bar, 0, W - bar, H - r);
  }
}
