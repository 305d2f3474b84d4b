#pragma once
// The view in the main window: it owns the main page host, creates every page,
// builds the page tree and hands it to the model.

#include <QWidget>

#include <deque>

class KTX_WizardModel;
class KTX_WizardPage;
class KTX_WizardPageHost;

class CWizardView : public QWidget {
public:
  explicit CWizardView(QWidget *p_poParent);
  ~CWizardView() override;

  // Creates the pages and the tree; the navigation then makes "Select Device" current.
  void OnInitialUpdate(KTX_WizardModel *p_poModel);

  KTX_WizardPageHost *GetPageHost() const { return c_poHost; }
  const std::deque<KTX_WizardPage *> &GetPages() const { return c_oPages; }
  // The page named p_strName ("Aim Sensor"), or nullptr.
  KTX_WizardPage *FindPage(const QString &p_strName) const;

protected:
  void resizeEvent(QResizeEvent *p_poEvent) override;
  void focusInEvent(QFocusEvent *p_poEvent) override;

private:
  KTX_WizardPageHost *c_poHost;
  std::deque<KTX_WizardPage *> c_oPages;
};
