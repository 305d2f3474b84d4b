#pragma once
// The wizard's document: the single-document frame needs one, but everything
// the wizard edits lives in the model and the sensor objects.

class CWizardDoc {
public:
  static constexpr const char *c_szTitle = "Tarnvel Wizard";
  static constexpr const char *c_szDocumentName = "TarnvelWizard";
  static constexpr const char *c_szTypeName = "TarnvelWizard.Document";

  CWizardDoc() = default;
  // A new document does nothing of its own.
  bool OnNewDocument() { return true; }
};
