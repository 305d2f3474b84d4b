/*
 * Lays out a placeholder page: a bold heading with the page's name at 1.3 times the normal font
 * size, and under it a group box that holds the word-wrapped purpose note. Each of the three is
 * bound to a layout expression under its own id.
 */
#include "pages/WizardPagePlaceholder.h"

#include <QGroupBox>
#include <QLabel>

KTX_WizardPagePlaceholder::KTX_WizardPagePlaceholder(int32_t p_i32TemplateId, const char *p_szPurpose)
    : KTX_WizardPage(p_i32TemplateId, DialogUnitsToPixels(227, 216)), c_szPurpose(p_szPurpose) {}

void KTX_WizardPagePlaceholder::OnInitDialog() {
  KTX_WizardPage::OnInitDialog();
  const QFontMetrics metrics(font());
  const int margin = metrics.averageCharWidth() * 2;
  const int line = metrics.height();

  auto *heading = new QLabel(GetPageName(), this);
  QFont bold = heading->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  heading->setFont(bold);
  heading->setGeometry(margin, margin, width() - 2 * margin, QFontMetrics(bold).height() + 4);
  BindExpression(c_i32HeadingId, "CX", heading);

  // The frame starts one text line below the heading and fills the rest of the page down to the
  // bottom margin; the note inside keeps one line free above and below.
  const int top = heading->geometry().bottom() + line;
  auto *frame = new QGroupBox(this);
  frame->setGeometry(margin, top, width() - 2 * margin, height() - top - margin);
  BindExpression(c_i32FrameId, "CX+CY", frame);

  auto *note = new QLabel(c_szPurpose, frame);
  note->setWordWrap(true);
  note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  note->setGeometry(margin, line, frame->width() - 2 * margin, frame->height() - 2 * line);
  BindExpression(c_i32NoteId, "CX+CY", note);
}
