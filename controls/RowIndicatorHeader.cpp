/*
 * Paints each vertical header section as a plain header background with a small mark, chosen by
 * the text the model gives as that row's header data. Sections neither resize, take clicks nor
 * highlight, and the header is a fixed 12 pixels wide.
 */
#include "RowIndicatorHeader.h"

#include "DBGridModel.h"

#include <QPainter>
#include <QPolygon>
#include <QStyleOptionHeader>

namespace
{
constexpr int IndicatorWidth = 12;
}

RowIndicatorHeader::RowIndicatorHeader(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
{
    setSectionResizeMode(QHeaderView::Fixed); // uniform rows: positions are computed, never measured
    setSectionsClickable(false);
    setHighlightSections(false);
    setFixedWidth(IndicatorWidth);
}

void RowIndicatorHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logicalIndex;
    // The text is cleared so the style does not print the model's mark as a label; paintMark draws
    // it instead.
    option.text.clear();
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    if (model())
        paintMark(painter, rect, model()->headerData(logicalIndex, Qt::Vertical).toString());
}

void RowIndicatorHeader::paintMark(QPainter *painter, const QRect &rect, const QString &mark) const
{
    // For a section 12 wide starting at x 0, the centre is x 5: the triangle spans x 3 to 7 and
    // from 4 above to 4 below the centre, pointing right.
    const QPoint c = rect.center();
    // Pen, brush, font and antialiasing are restored afterwards, so they do not carry over to the
    // next section.
    painter->save();
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->setBrush(palette().color(QPalette::ButtonText));
    if (mark == DBGridModel::markText(DBGridModel::RowMark::Current)) {
        painter->setRenderHint(QPainter::Antialiasing);
        const QPolygon triangle(
            {QPoint(c.x() - 2, c.y() - 4), QPoint(c.x() + 2, c.y()), QPoint(c.x() - 2, c.y() + 4)});
        painter->drawPolygon(triangle);
    } else if (mark == DBGridModel::markText(DBGridModel::RowMark::Editing)) {
        // The I-beam is a 9-pixel upright with 5-pixel bars one pixel beyond each end.
        painter->drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
        painter->drawLine(c.x() - 2, c.y() - 5, c.x() + 2, c.y() - 5);
        painter->drawLine(c.x() - 2, c.y() + 5, c.x() + 2, c.y() + 5);
    } else if (!mark.isEmpty()) {
        QFont bold = font();
        bold.setBold(true);
        painter->setFont(bold);
        painter->drawText(rect, Qt::AlignCenter, mark);
    }
    painter->restore();
}
