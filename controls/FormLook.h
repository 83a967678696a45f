#pragma once
// The look the forms share: Tahoma at the designed pixel sizes, raised panels tinted with
// the desktop's active caption (selection) colour, buttons that are never default buttons,
// and bold captions. Colours come from the desktop's palette and follow it when it changes.

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <functional>

namespace FormLook
{

constexpr int formFontPixels = 11;  // 8 points at 96 dpi
constexpr int largeFontPixels = 13; // 10 points at 96 dpi

QFont tahoma(int pixels, bool bold = false);

// The contrast ratio of two colours (WCAG 2: 1 to 21; text needs 4.5 to be readable).
double contrastRatio(const QColor &a, const QColor &b);
constexpr double readableContrast = 4.5;

// The panels' colour under a desktop palette: the window colour tinted with the active
// caption's gradient colour (the palette's highlight), as light as the window text stays
// readable on it.
QColor panelColour(const QPalette &desktop);

// Calls `apply` with the desktop's palette now and again whenever the desktop's palette
// changes, for as long as `widget` lives.
void followDesktopPalette(QWidget *widget, const std::function<void(const QPalette &desktop)> &apply);

// A raised panel that takes no focus.
QFrame *makePanel(QWidget *parent, const QString &name);

// A push button that Enter never presses unless it has the focus.
QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text, const QRect &geometry);

// A bold caption at its designed place; it widens to its text when the font needs more room
// than designed, so that no letter is cut.
QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, const QRect &geometry);

} // namespace FormLook
