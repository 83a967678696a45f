#pragma once
// MessageDlg: the platform's modal message dialog.

#include <QString>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : unsigned { mbYes = 1u << 0, mbNo = 1u << 1, mbOK = 1u << 2, mbCancel = 1u << 3 };
using TMsgDlgButtons = unsigned; // a set of TMsgDlgBtn

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// Shows a modal dialog owned by the active window and returns the button pressed.
// OK is the default button when present; Escape or closing the dialog answers Cancel
// when present, else No, else OK. helpContext is accepted and ignored.
int MessageDlg(const QString &message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);
