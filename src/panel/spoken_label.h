// Labels that a screen reader speaks by their role rather than by their text: the display's
// three fields and the register window's values. Such a label keeps the accessible name given in
// its window definition ("address field", "A", "N flag") and reports its shown text as its
// accessible description and value, so "address field, 0200" is heard instead of a bare "0200".
// A change of the shown text made through SetShownText() is announced while a screen reader listens.
//
// A label can also offer its click as the accessible press action, for the register window's PC
// and S labels, whose click copies the start address into PC: the action sends the label the
// same left-button click that a mouse gives it, so the click handler is the one path.
//
//     zolt::DescribeByShownText(*ui->lbl_AContents);   // accessibleName "A" from the .ui
//     zolt::SetShownText(*ui->lbl_AContents, "48");   // description and value now "48"
//     zolt::OfferClickAction(*ui->lbl_PC, "Set PC to the start address");
#pragma once

#include <QString>

class QLabel;

namespace zolt {

void DescribeByShownText(QLabel& label);

// Sets the label's text; when it changed and a screen reader listens, tells it that the description did.
void SetShownText(QLabel& label, const QString& text);

void OfferClickAction(QLabel& label, const QString& description);

}  // namespace zolt
