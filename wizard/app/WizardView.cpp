/*
 * Builds the content of the main window: each page is created inside a geometry window, registered
 * with the model and added to the page host, then a tree of items that find their pages by name is
 * handed to the model. The view owns the pages in c_oPages and removes them from the host before
 * deleting them. The host always covers the whole view and receives the view's focus.
 */
#include "app/WizardView.h"

#include "GeometryWnd.h"
#include "host/WizardPageHost.h"
#include "host/WizardPageItem.h"
#include "model/WizardModel.h"
#include "pages/WizardPageConfigureCalibration.h"
#include "pages/WizardPageConfigureLayout.h"
#include "pages/WizardPageConfigureOperation.h"
#include "pages/WizardPageConfigureProperties.h"
#include "pages/WizardPageDeviceImage.h"
#include "pages/WizardPageFrontPanel.h"
#include "pages/WizardPageInstall.h"
#include "pages/WizardPageOperationLog.h"
#include "pages/WizardPageSelectConfigSource.h"
#include "pages/WizardPageSelectDevice.h"
#include "pages/WizardPageVerifyConfig.h"
#include "pages/WizardPageVideo.h"

#include <QResizeEvent>

namespace {

// The names of the pages as the navigation shows them (and their help files are named).
constexpr const char *c_szSelectDevice = "Select Device";
constexpr const char *c_szFrontPanel = "Front Panel";
constexpr const char *c_szAimSensor = "Aim Sensor";
constexpr const char *c_szOperationsLog = "Operations Log";
constexpr const char *c_szInstall = "Install";
constexpr const char *c_szConfigure = "Configure";
constexpr const char *c_szDeviceImage = "Device Image";
constexpr const char *c_szOperation = "Operation";
constexpr const char *c_szProperties = "Properties";
constexpr const char *c_szCalibration = "Calibration";
constexpr const char *c_szLayout = "Layout";
constexpr const char *c_szVerifyConfiguration = "Verify Configuration";

// The title set here is the page name; the tree items below are built from the same name constants
// and look pages up by name through FindPage.
template <class Page> KTX_WizardPage *MakePage(const char *p_szName) {
  auto *page = new Geometry::CGeometryWnd<Page>();
  page->setWindowTitle(p_szName);
  return page;
}

} // namespace

// The host is a child of this view and is shown at once; resizeEvent keeps it covering the view.
CWizardView::CWizardView(QWidget *p_poParent) : QWidget(p_poParent), c_poHost(new KTX_WizardPageHost(this, true)) {
  setObjectName("WizardView");
  setFocusPolicy(Qt::TabFocus);
  c_poHost->show();
}

// Every page leaves the host before any page is deleted, so the host never holds a pointer to a
// destroyed page.
CWizardView::~CWizardView() {
  for (KTX_WizardPage *page : c_oPages) {
    c_poHost->RemovePage(page);
  }
  for (KTX_WizardPage *page : c_oPages) {
    delete page;
  }
  c_oPages.clear();
}

void CWizardView::OnInitialUpdate(KTX_WizardModel *p_poModel) {
  // Creation order; the tree below orders them for the navigation.
  KTX_WizardPage *const pages[] = {
      MakePage<KTX_WizardPageSelectDevice>(c_szSelectDevice),
      MakePage<KTX_WizardPageFrontPanel>(c_szFrontPanel),
      MakePage<KTX_WizardPageVideo>(c_szAimSensor),
      MakePage<KTX_WizardPageOperationLog>(c_szOperationsLog),
      MakePage<KTX_WizardPageInstall>(c_szInstall),
      MakePage<KTX_WizardPageSelectConfigSource>(c_szConfigure),
      MakePage<KTX_WizardPageDeviceImage>(c_szDeviceImage),
      MakePage<KTX_WizardPageConfigureProperties>(c_szProperties),
      MakePage<KTX_WizardPageConfigureOperation>(c_szOperation),
      MakePage<KTX_WizardPageConfigureLayout>(c_szLayout),
      MakePage<KTX_WizardPageConfigureCalibration>(c_szCalibration),
      MakePage<KTX_WizardPageVerifyConfig>(c_szVerifyConfiguration),
  };
  // Each page joins the model's views before CreatePage runs, stays hidden until the host shows
  // it, and is kept in c_oPages for ownership and lookup.
  for (KTX_WizardPage *page : pages) {
    p_poModel->AddView(page);
    page->CreatePage();
    page->hide();
    c_oPages.push_back(page);
    c_poHost->AddPage(page);
  }

  // FindPage returns nullptr for a name no page has, which would leave the item without a page.
  auto item = [this](const char *p_szName) {
    return std::make_unique<KTX_WizardPageItem>(p_szName, FindPage(p_szName));
  };
  auto root = std::make_unique<KTX_WizardItem>();
  root->AddChild(item(c_szSelectDevice));
  root->AddChild(item(c_szFrontPanel));
  root->AddChild(item(c_szAimSensor));
  root->AddChild(item(c_szOperationsLog));
  root->AddChild(item(c_szInstall));
  // Configure is both a link to the configuration-source page and the parent of the six
  // configuration steps; this child order, with Operation before Properties, is what the
  // navigation shows, not the creation order above.
  KTX_WizardItem *configure = root->AddChild(item(c_szConfigure));
  configure->AddChild(item(c_szDeviceImage));
  configure->AddChild(item(c_szOperation));
  configure->AddChild(item(c_szProperties));
  configure->AddChild(item(c_szCalibration));
  configure->AddChild(item(c_szLayout));
  configure->AddChild(item(c_szVerifyConfiguration));

  // The host is registered as a listener before the root item is set, and the startup selection
  // runs only once the tree is in place.
  p_poModel->AddListener(c_poHost);
  p_poModel->SetRootItem(std::move(root));
  // The cast fails when the page is missing or of another type, and then no startup selection
  // runs.
  if (auto *select = dynamic_cast<KTX_WizardPageSelectDevice *>(FindPage(c_szSelectDevice))) {
    select->StartupSelection();
  }
}

// Linear search in creation order: the first page whose name equals p_strName wins.
KTX_WizardPage *CWizardView::FindPage(const QString &p_strName) const {
  for (KTX_WizardPage *page : c_oPages) {
    if (page->GetPageName() == p_strName) {
      return page;
    }
  }
  return nullptr;
}

void CWizardView::resizeEvent(QResizeEvent *p_poEvent) {
  c_poHost->setGeometry(0, 0, p_poEvent->size().width(), p_poEvent->size().height());
  QWidget::resizeEvent(p_poEvent);
}

// Focus arriving at the view is passed to the host with the same reason, so Tab or mouse focus
// ends up in the pages.
void CWizardView::focusInEvent(QFocusEvent *p_poEvent) {
  QWidget::focusInEvent(p_poEvent);
  c_poHost->setFocus(p_poEvent->reason());
}
