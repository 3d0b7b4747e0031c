/*
 * Both boxes share one builder: plain text under the shared title with one OK button, in a local
 * box whose exec() returns when it closes.
 */
#include "message_boxes.h"

#include <QMessageBox>

namespace zolt {

namespace {

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, QString::fromUtf8(kApplicationTitle), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void ShowPlainMessage(QWidget* parent, const QString& text) { ShowBox(parent, QMessageBox::NoIcon, text); }

void ShowErrorBox(QWidget* parent, const QString& text)
{
    // "Bad value" shows as "Bad value.".
    ShowBox(parent, QMessageBox::Critical, text.endsWith(QLatin1Char('.')) ? text : text + QLatin1Char('.'));
}

}  // namespace zolt
