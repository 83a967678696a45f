#include "ModalMessageBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <array>
#include <utility>

namespace
{

// The platform's button texts, which stay as they are in every language (Qt's own
// catalogue would translate them).
constexpr std::array<std::pair<QMessageBox::StandardButton, const char *>, 4> keptButtonTexts = {{
    {QMessageBox::Yes, "&Yes"},
    {QMessageBox::No, "&No"},
    {QMessageBox::Ok, "OK"},
    {QMessageBox::Cancel, "Cancel"},
}};

void keepPlatformButtonTexts(QMessageBox &box)
{
    for (const auto &[standard, text] : keptButtonTexts)
        if (QAbstractButton *button = box.button(standard))
            button->setText(QString::fromLatin1(text));
}

} // namespace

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
    keepPlatformButtonTexts(*box);
    box->setWindowModality(Qt::ApplicationModal);
    if (request.defaultButton != QMessageBox::NoButton)
        box->setDefaultButton(request.defaultButton);
    if (request.escapeButton != QMessageBox::NoButton)
        box->setEscapeButton(request.escapeButton);
    const int answer = box->exec();
    delete box.data();
    return static_cast<QMessageBox::StandardButton>(answer);
}
