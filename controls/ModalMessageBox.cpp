#include "ModalMessageBox.h"

#include <QApplication>
#include <QPointer>

QWidget *activeOwnerWindow()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

QMessageBox::StandardButton execModalMessageBox(const MessageBoxRequest &request)
{
    // On the heap with a guard: the owner may be destroyed while the box is shown.
    QPointer<QMessageBox> box =
        new QMessageBox(request.icon, request.caption, request.text, request.buttons, activeOwnerWindow());
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::ApplicationModal);
    if (request.defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(request.defaultButton);
    if (request.escapeButton != QMessageBox::NoButton)
        box->setEscapeButton(request.escapeButton);
    const int answer = box->exec();
    delete box.data();
    return static_cast<QMessageBox::StandardButton>(answer);
}
