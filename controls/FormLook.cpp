/*
 * Gives the forms their shared look: fonts, panels, buttons and captions. panelColour tints the
 * desktop's window colour toward its highlight colour, lowering the tint step by step until the
 * window text reaches the readable contrast ratio. followDesktopPalette attaches a PaletteFollower
 * to a widget; the follower re-runs an apply function whenever the desktop palette differs from
 * the one last applied. makePanel uses it so that a panel's colours track the desktop.
 */
#include "FormLook.h"

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QPalette>
#include <algorithm>
#include <cmath>

namespace FormLook
{

namespace
{

// How much of the caption colour tints a panel: on the default light palette this gives
// the classic light blue of a gradient caption.
constexpr double captionTint = 0.28;
// The shares tried are 0.28, 0.24, 0.20 and so on down toward zero.
constexpr double tintStep = 0.04;

// The WCAG relative luminance: each sRGB channel is linearised, then the channels are weighted.
// White gives 1 and black 0, so their contrastRatio is 1.05 / 0.05 = 21.
double relativeLuminance(const QColor &colour)
{
    const auto linear = [](double channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

// A straight per-channel blend: share 0 gives base and 1 gives tint. At 0.28, a channel going from
// 1.0 toward 0.0 ends at 0.72. The result is always opaque.
QColor mixed(const QColor &base, const QColor &tint, double share)
{
    const auto channel = [share](float from, float to) { return from + (to - from) * share; };
    const QColor a = base.toRgb();
    const QColor b = tint.toRgb();
    return QColor::fromRgbF(static_cast<float>(channel(a.redF(), b.redF())),
                            static_cast<float>(channel(a.greenF(), b.greenF())),
                            static_cast<float>(channel(a.blueF(), b.blueF())));
}

// Re-applies a widget's colours when the desktop's palette changes.
class PaletteFollower : public QObject
{
public:
    // As a child of the widget, the follower is deleted with it, and it applies the palette once
    // right away.
    PaletteFollower(QWidget *widget, std::function<void(const QPalette &)> apply)
        : QObject(widget), m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
        applyDesktop();
    }

protected:
    // A window hears of a new desktop palette as a change of its own palette, a control
    // inside it as a change of the application's.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange)
            applyDesktop();
        // The event is never consumed, so the widget still handles it.
        return QObject::eventFilter(watched, event);
    }

private:
    void applyDesktop()
    {
        const QPalette desktop = QApplication::palette();
        // Setting a palette in m_apply sends the widget a PaletteChange, which comes back here.
        // The equality check ends that loop and skips repeats.
        if (m_applied && desktop == m_desktop)
            return;
        m_applied = true;
        m_desktop = desktop;
        m_apply(desktop);
    }

    std::function<void(const QPalette &)> m_apply;
    QPalette m_desktop;
    bool m_applied = false;
};

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor panelColour(const QPalette &desktop)
{
    const QColor window = desktop.color(QPalette::Active, QPalette::Window);
    const QColor caption = desktop.color(QPalette::Active, QPalette::Highlight);
    const QColor text = desktop.color(QPalette::Active, QPalette::WindowText);
    for (double share = captionTint; share > 0; share -= tintStep) {
        const QColor tinted = mixed(window, caption, share);
        if (contrastRatio(tinted, text) >= readableContrast)
            return tinted;
    }
    // When no tint keeps the text readable, the panel takes the plain window colour.
    return window;
}

void followDesktopPalette(QWidget *widget, const std::function<void(const QPalette &desktop)> &apply)
{
    // Ownership passes to the widget through the QObject parent.
    new PaletteFollower(widget, apply);
}

QFont tahoma(int pixels, bool bold)
{
    QFont font(QStringLiteral("Tahoma"));
    // Sizes are in pixels, not points, so text keeps its designed pixel size.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFrame *makePanel(QWidget *parent, const QString &name)
{
    auto *panel = new QFrame(parent);
    panel->setObjectName(name);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(1);
    panel->setFocusPolicy(Qt::NoFocus);
    panel->setAutoFillBackground(true);
    // The panel's own text colour: the form beneath may have colours of its own.
    followDesktopPalette(panel, [panel](const QPalette &desktop) {
        // A fresh palette sets these two roles from the desktop, so the panel does not take the
        // colours of the form beneath it.
        QPalette palette;
        palette.setColor(QPalette::Window, panelColour(desktop));
        palette.setColor(QPalette::WindowText, desktop.color(QPalette::WindowText));
        panel->setPalette(palette);
    });
    return panel;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &text, const QRect &geometry)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // With both flags false, Enter in a dialog never presses this button unless the button has the
    // focus.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setGeometry(geometry);
    return button;
}

QLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(tahoma(largeFontPixels, true));
    // The label only ever grows to the right: a designed width of 80 with a size hint of 95 adds
    // 15.
    const int missing = std::max(0, label->sizeHint().width() - geometry.width());
    label->setGeometry(geometry.adjusted(0, 0, missing, 0));
    return label;
}

} // namespace FormLook
