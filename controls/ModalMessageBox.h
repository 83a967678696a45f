#pragma once
// The modal message box behind MessageDlg and the application error box.

#include <QMessageBox>
#include <QString>

class QWidget;

// The window that owns a new dialog: the active modal dialog, else the active window
// (nullptr when the application has none).
QWidget *activeOwnerWindow();

struct MessageBoxRequest {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString caption;
    QString text; // shown as plain text, never as markup
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton; // also the close box's answer
};

// Shows the box application-modal, owned by activeOwnerWindow(), and returns the button
// pressed.
QMessageBox::StandardButton execModalMessageBox(const MessageBoxRequest &request);
