/*
 * Turns MessageDlg's dialog type and button set into a MessageBoxRequest for execModalMessageBox,
 * then maps the pressed standard button back to a modal result. Each helper derives one part of
 * the request: the icon, the caption, the standard button flags, and the default and escape
 * buttons. buttonPairs gives the one order used for both the flags and the fallback default.
 */
#include "Dialogs.h"

#include "Application.h"
#include "ModalMessageBox.h"

#include <array>
#include <utility>

namespace
{

using StandardButton = QMessageBox::StandardButton;

// Our buttons in the order in which the default and the escape answer are looked for.
constexpr std::array<std::pair<TMsgDlgBtn, StandardButton>, 4> buttonPairs = {{
    {mbYes, QMessageBox::Yes},
    {mbNo, QMessageBox::No},
    {mbOK, QMessageBox::Ok},
    {mbCancel, QMessageBox::Cancel},
}};

QMessageBox::Icon iconFor(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    case TMsgDlgType::mtCustom:
        break;
    }
    // mtCustom gets no icon.
    return QMessageBox::NoIcon;
}

QString captionFor(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QStringLiteral("Warning");
    case TMsgDlgType::mtError:
        return QStringLiteral("Error");
    case TMsgDlgType::mtInformation:
        return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation:
        return QStringLiteral("Confirm");
    case TMsgDlgType::mtCustom:
        break;
    }
    // mtCustom takes the application's title as its caption.
    return applicationTitle();
}

bool has(TMsgDlgButtons buttons, TMsgDlgBtn button)
{
    return (buttons & button) != 0;
}

QMessageBox::StandardButtons standardButtonsOf(TMsgDlgButtons buttons)
{
    QMessageBox::StandardButtons result;
    // For example, mbYes | mbNo gives Yes | No.
    for (const auto &[ours, standard] : buttonPairs)
        if (has(buttons, ours))
            result |= standard;
    return result;
}

// OK when present, else the first button shown.
StandardButton defaultButtonOf(TMsgDlgButtons buttons)
{
    if (has(buttons, mbOK))
        return QMessageBox::Ok;
    // Falls back in table order: mbYes | mbNo defaults to Yes.
    for (const auto &[ours, standard] : buttonPairs)
        if (has(buttons, ours))
            return standard;
    return QMessageBox::Ok;
}

// Cancel when present, else No, else OK: what Escape and the close box answer.
StandardButton escapeButtonOf(TMsgDlgButtons buttons)
{
    if (has(buttons, mbCancel))
        return QMessageBox::Cancel;
    if (has(buttons, mbNo))
        return QMessageBox::No;
    if (has(buttons, mbOK))
        return QMessageBox::Ok;
    // For example, mbYes alone has none of the three, so Escape answers Yes, the default.
    return defaultButtonOf(buttons);
}

int modalResultOf(StandardButton answer)
{
    switch (answer) {
    case QMessageBox::Ok:
        return mrOk;
    case QMessageBox::Cancel:
        return mrCancel;
    case QMessageBox::Yes:
        return mrYes;
    case QMessageBox::No:
        return mrNo;
    default:
        // Any other answer, such as no button, becomes mrNone.
        return mrNone;
    }
}

} // namespace

int MessageDlg(const QString &message, TMsgDlgType type, TMsgDlgButtons buttons, int /*helpContext*/)
{
    // An empty set shows a lone OK button, so the box always has a button to answer with.
    if (buttons == 0)
        buttons = mbOK;
    MessageBoxRequest request;
    request.icon = iconFor(type);
    request.caption = captionFor(type);
    request.text = message;
    request.buttons = standardButtonsOf(buttons);
    request.defaultButton = defaultButtonOf(buttons);
    request.escapeButton = escapeButtonOf(buttons);
    return modalResultOf(execModalMessageBox(request));
}
