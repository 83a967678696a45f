/*
 * Builds the navigator's four buttons, draws their arrow glyphs in the palette's button-text
 * colour, and moves the bound dataset when a button is clicked. A NavigatorLink owned through
 * m_link hears the data source's active, data and editing changes and calls updateButtons, which
 * enables First and Prior unless Bof is set and Next and Last unless Eof is set. A click runs
 * buttonClicked, which wraps BtnClick in guarded; pressButton reaches the same path by clicking
 * the button. Icons are redrawn on palette or style changes, and tooltips are rebuilt on language
 * changes.
 */
#include "DBNavigator.h"

#include "ADOQuery.h"
#include "Application.h"
#include "DataSource.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

// Follows the data source for the navigator.
class NavigatorLink : public TDataLink
{
public:
    // The navigator owns this link through m_link and resets it in its destructor, so the pointer
    // never outlives the navigator.
    explicit NavigatorLink(TDBNavigator *navigator) : m_navigator(navigator) {}

protected:
    // Each event only re-reads Bof and Eof through updateButtons, so the link keeps no state of
    // its own.
    void activeChanged() override { m_navigator->updateButtons(); }
    void dataSetChanged() override { m_navigator->updateButtons(); }
    void editingChanged() override { m_navigator->updateButtons(); }

private:
    TDBNavigator *m_navigator;
};

namespace
{

// Auto-repeat timing for Prior and Next: the first repeat comes 400 ms after the press, then one
// every 100 ms while the button is held.
constexpr int repeatDelayMs = 400;
constexpr int repeatIntervalMs = 100;
constexpr int glyphSize = 16;

struct ButtonLook {
    const char *name;
    const char *hint;
    bool pointsLeft;
    bool hasBar;
};

// Indexed by TNavigateBtn, so the rows must stay in the enum's order. The hints are marked under
// the "TDBNavigator" context so that tr() in updateToolTips finds their translations.
const ButtonLook looks[] = {
    {"First", QT_TRANSLATE_NOOP("TDBNavigator", "First record"), true, true},
    {"Prior", QT_TRANSLATE_NOOP("TDBNavigator", "Prior record"), true, false},
    {"Next", QT_TRANSLATE_NOOP("TDBNavigator", "Next record"), false, false},
    {"Last", QT_TRANSLATE_NOOP("TDBNavigator", "Last record"), false, true},
};

// A triangle pointing the way the button moves, with a bar at the end for First/Last.
QIcon glyph(const ButtonLook &look, const QColor &colour)
{
    // The glyph is drawn at twice its size; the device pixel ratio of 2 keeps its logical size at
    // 16 x 16.
    constexpr qreal scale = 2.0; // sharp on high-density screens
    QPixmap pixmap(static_cast<int>(glyphSize * scale), static_cast<int>(glyphSize * scale));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // Coordinates are laid out for a left-pointing glyph and reflected for right-pointing ones: a
    // base at 12 becomes 4 and a tip at 5 becomes 11.
    const auto mirrored = [&look](qreal x) { return look.pointsLeft ? x : glyphSize - x; };
    // With a bar, the triangle moves half a pixel away from it: the bar covers x 3 to 5 and the
    // tip touches it at 5, or covers 11 to 13 with the tip at 11.
    const qreal tip = look.hasBar ? 5.0 : 4.5;
    const qreal base = look.hasBar ? 12.0 : 11.5;
    painter.drawPolygon(QPolygonF(
        {QPointF(mirrored(base), 3.0), QPointF(mirrored(base), 13.0), QPointF(mirrored(tip), 8.0)}));
    if (look.hasBar)
        painter.drawRect(QRectF(look.pointsLeft ? 3.0 : glyphSize - 5.0, 3.0, 2.0, 10.0));
    painter.end();
    return QIcon(pixmap);
}

} // namespace

// The link exists before the body runs, and all four buttons are made before updateIcons,
// updateToolTips and updateButtons index m_buttons.
TDBNavigator::TDBNavigator(QWidget *parent) : QWidget(parent), m_link(std::make_unique<NavigatorLink>(this))
{
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const TNavigateBtn which : {nbFirst, nbPrior, nbNext, nbLast}) {
        m_buttons[which] = makeButton(which);
        // A stretch of 1 for each button gives all four an equal share of the width.
        layout->addWidget(m_buttons[which], 1);
    }
    updateIcons();
    updateToolTips();
    updateButtons();
}

TDBNavigator::~TDBNavigator()
{
    // The link goes first, while the navigator is still whole and before QWidget's destructor
    // deletes the buttons that updateButtons touches.
    m_link.reset();
}

QToolButton *TDBNavigator::makeButton(TNavigateBtn which)
{
    const ButtonLook &look = looks[which];
    auto *button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(look.name));
    button->setAccessibleName(QString::fromLatin1(look.name));
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(glyphSize, glyphSize));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Only Prior and Next repeat; First and Last reach their end in one click.
    if (which == nbPrior || which == nbNext) {
        button->setAutoRepeat(true);
        button->setAutoRepeatDelay(repeatDelayMs);
        button->setAutoRepeatInterval(repeatIntervalMs);
    }
    connect(button, &QToolButton::clicked, this, [this, which] { buttonClicked(which); });
    return button;
}

TDataSource *TDBNavigator::DataSource() const
{
    return m_link->DataSource();
}

void TDBNavigator::setDataSource(TDataSource *source)
{
    m_link->setDataSource(source);
    updateButtons();
}

void TDBNavigator::BtnClick(TNavigateBtn which)
{
    // An unbound or inactive link makes the call do nothing; a move that fails throws to the
    // caller.
    if (!m_link->Active())
        return;
    TADOQuery *dataSet = m_link->DataSet();
    switch (which) {
    case nbFirst:
        dataSet->First();
        break;
    case nbPrior:
        dataSet->Prior();
        break;
    case nbNext:
        dataSet->Next();
        break;
    case nbLast:
        dataSet->Last();
        break;
    }
}

void TDBNavigator::pressButton(TNavigateBtn which)
{
    // click() does nothing on a disabled button, so the enabled state set by updateButtons holds
    // here too.
    m_buttons[which]->click();
}

void TDBNavigator::showKeysInToolTips(const std::function<QKeySequence(TNavigateBtn)> &keyOf)
{
    // An empty function returns every tooltip to the bare hint.
    m_keyOf = keyOf;
    updateToolTips();
}

void TDBNavigator::updateToolTips()
{
    for (const TNavigateBtn which : {nbFirst, nbPrior, nbNext, nbLast}) {
        const QString hint = tr(looks[which].hint);
        if (m_keyOf)
            //: A navigator button's tooltip: what it does, then the key that does it too.
            m_buttons[which]->setToolTip(
                tr("%1 (%2)").arg(hint, m_keyOf(which).toString(QKeySequence::NativeText)));
        else
            m_buttons[which]->setToolTip(hint);
    }
}

void TDBNavigator::buttonClicked(TNavigateBtn which)
{
    guarded([&] {
        try {
            BtnClick(which);
        } catch (...) {
            // A held button must not go on repeating a move that fails behind the error box.
            m_buttons[which]->setDown(false);
            // The error is rethrown so that guarded still reports it.
            throw;
        }
    });
}

void TDBNavigator::updateButtons()
{
    // With no active dataset all four buttons are disabled; with Bof and Eof both set, likewise.
    const TADOQuery *dataSet = m_link->Active() ? m_link->DataSet() : nullptr;
    const bool backwards = dataSet && !dataSet->Bof();
    const bool forwards = dataSet && !dataSet->Eof();
    m_buttons[nbFirst]->setEnabled(backwards);
    m_buttons[nbPrior]->setEnabled(backwards);
    m_buttons[nbNext]->setEnabled(forwards);
    m_buttons[nbLast]->setEnabled(forwards);
}

void TDBNavigator::updateIcons()
{
    // One pixmap per button state is drawn from the Active colour; QIcon derives the disabled look
    // from it.
    const QColor colour = palette().color(QPalette::Active, QPalette::ButtonText);
    for (const TNavigateBtn which : {nbFirst, nbPrior, nbNext, nbLast})
        m_buttons[which]->setIcon(glyph(looks[which], colour));
}

void TDBNavigator::changeEvent(QEvent *event)
{
    guarded([&] {
        // The base class handles the event first, then the icons or tooltips follow it.
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            updateIcons();
        if (event->type() == QEvent::LanguageChange)
            updateToolTips();
    });
}
