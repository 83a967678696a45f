/*
 * Lays out and paints a table on a paged device in three passes. First, columnWidths divides the
 * page width among the columns. Next, print measures each row's height with the same flags it uses
 * for drawing and splits the rows into pages by those heights. Finally, it paints each page: bold
 * titles under which a rule runs, the page's rows clipped to their cells with a light rule under
 * each, and a foot with the date and the page count. The measuring pass and the painting pass must
 * share fonts, widths and cellFlags, or text would overflow or be cut by the clip.
 */
#include "TablePrinter.h"

#include "Exceptions.h"

#include <QFontMetricsF>
#include <QLocale>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <numeric>

namespace
{

// printedText cuts longer values to this length plus an ellipsis; for example, a 2500-character
// value prints as its first 2000 characters followed by "…".
constexpr qsizetype longestPrintedText = 2000; // characters; a longer value is cut
// Caps a row's height at six body lines, or less when the page body is shorter; the rest of a
// longer cell is clipped away.
constexpr int mostLinesPerCell = 6;

// Where things go on a page, in the device's pixels.
struct PageLayout {
    QRectF area;          // the printable area
    QList<qreal> columns; // each column's width
    qreal padding = 0;
    qreal titleHeight = 0;
    qreal footHeight = 0;
    qreal lineHeight = 0;

    qreal bodyTop() const { return area.top() + titleHeight; }
    qreal bodyBottom() const { return area.bottom() - footHeight; }
    qreal columnLeft(qsizetype column) const
    {
        // The sum of the widths of the columns before this one; for example, widths 100, 200 and
        // 50 put column 2 at left + 300.
        return area.left() + std::accumulate(columns.cbegin(), columns.cbegin() + column, 0.0);
    }
    QRectF cell(qsizetype column, qreal top, qreal height) const
    {
        return QRectF(columnLeft(column), top, columns.at(column), height);
    }
    QRectF textBox(qsizetype column, qreal top, qreal height) const
    {
        // Inset by the padding on every side; print adds 2 * padding to each measured row height
        // to make room for this.
        return cell(column, top, height).adjusted(padding, padding, -padding, -padding);
    }
};

QString printedText(const QString &value)
{
    if (value.size() <= longestPrintedText)
        return value;
    return value.left(longestPrintedText) + QChar(0x2026);
}

// Lines break between words; only a word wider than its column is broken inside.
int cellFlags(TableText::ColumnKind kind, const QString &text, const QFontMetricsF &metrics, qreal width)
{
    // TextWrapAnywhere is added only when some space-separated word is wider than the column.
    // Ordinary text therefore breaks at spaces, while a long unbroken code breaks mid-word instead
    // of running into the clip.
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    const bool wordTooWide = std::any_of(words.cbegin(), words.cend(), [&](const QString &word) {
        return metrics.horizontalAdvance(word) > width;
    });
    return Qt::TextWordWrap | (wordTooWide ? Qt::TextWrapAnywhere : 0) | Qt::AlignTop |
           (kind == TableText::ColumnKind::Number ? Qt::AlignRight : Qt::AlignLeft);
}

// A column past the end of kinds counts as text, matching the rule in TableText.
TableText::ColumnKind kindOf(const TableText::Table &table, qsizetype column)
{
    return column < table.kinds.size() ? table.kinds.at(column) : TableText::ColumnKind::Text;
}

} // namespace

// The page's width shared in the screen's proportions, each column wide enough for its
// title where the page allows: a column that needs more for its title gets that, and the
// others share the rest.
QList<qreal> TablePrinter::columnWidths(qreal pageWidth, const QFontMetricsF &titles, qreal padding) const
{
    const qsizetype count = m_table.titles.size();
    QList<qreal> screen, needed;
    for (qsizetype column = 0; column < count; ++column) {
        // A screen width below 1 becomes 1 and a missing one becomes 100, so every column has a
        // positive weight.
        screen << std::max(1, column < m_screenWidths.size() ? m_screenWidths.at(column) : 100);
        // The title's advance plus three paddings, which covers the two paddings the text box
        // takes away.
        needed << titles.horizontalAdvance(m_table.titles.at(column)) + 3 * padding;
    }
    const qreal neededTotal = std::accumulate(needed.cbegin(), needed.cend(), 0.0);
    // For example, titles needing 300 and 700 on a 500-wide page get 150 and 350.
    if (neededTotal >= pageWidth) { // titles alone fill the page: shared as they need
        for (qreal &width : needed)
            width *= pageWidth / neededTotal;
        return needed;
    }
    QList<bool> fixed(count, false);
    QList<qreal> widths(count, 0);
    // Repeats until nothing changes. A column whose proportional share falls below its title's
    // need is fixed at that need, and the remaining width is shared again among the other columns.
    // Example: page 1000, needs 300 and 100, screen weights 1 and 9 give shares 100 and 900;
    // column 0 is fixed at 300, then column 1 gets 700.
    for (bool changed = true; changed;) {
        changed = false;
        qreal free = pageWidth, freeScreen = 0;
        for (qsizetype column = 0; column < count; ++column)
            fixed.at(column) ? free -= needed.at(column) : freeScreen += screen.at(column);
        for (qsizetype column = 0; column < count; ++column) {
            widths[column] = fixed.at(column) ? needed.at(column) : free * screen.at(column) / freeScreen;
            if (!fixed.at(column) && widths.at(column) < needed.at(column))
                fixed[column] = changed = true;
        }
    }
    return widths;
}

TablePrinter::TablePrinter(const TableText::Table &table, QList<int> screenWidths, const QFont &font)
    : m_table(table), m_screenWidths(std::move(screenWidths)), m_font(font)
{
}

void TablePrinter::print(QPagedPaintDevice &device, const QDate &date) const
{
    QPainter painter;
    if (!painter.begin(&device))
        throw Exception(tr("The printer could not be started."));
    QFont body = m_font;
    // The body always prints at 9 points whatever the screen font's size; titles use the same face
    // in bold.
    body.setPointSizeF(9);
    QFont titles = body;
    titles.setBold(true);
    // Metrics are taken for the device, so every measurement is in the device's pixels, the same
    // units as the layout.
    const QFontMetricsF bodyMetrics(body, &device);
    const QFontMetricsF titleMetrics(titles, &device);

    const qsizetype columnCount = m_table.titles.size();
    PageLayout layout;
    layout.area = QRectF(0, 0, device.width(), device.height());
    layout.lineHeight = bodyMetrics.height();
    // The padding is a quarter of a body line, and the title and foot heights are derived from it
    // and the line height.
    layout.padding = layout.lineHeight / 4;
    layout.titleHeight = titleMetrics.height() + 2 * layout.padding;
    layout.footHeight = 2 * layout.lineHeight;
    layout.columns = columnWidths(layout.area.width(), titleMetrics, layout.padding);

    // Each row's height: its tallest cell, a few lines at most.
    const qreal tallestRow = std::min(mostLinesPerCell * layout.lineHeight,
                                      layout.bodyBottom() - layout.bodyTop() - 2 * layout.padding);
    QList<qreal> rowHeights;
    for (const QStringList &row : m_table.rows) {
        qreal height = layout.lineHeight;
        for (qsizetype column = 0; column < columnCount && column < row.size(); ++column) {
            // Measured at top 0 because only the width matters for wrapping.
            const QRectF box = layout.textBox(column, 0, tallestRow + 2 * layout.padding);
            const QString text = printedText(row.at(column));
            // The width is fixed and the height is practically unbounded, so boundingRect reports
            // the full wrapped height before it is capped.
            const QRectF needed = bodyMetrics.boundingRect(
                QRectF(box.topLeft(), QSizeF(box.width(), 1e9)),
                cellFlags(kindOf(m_table, column), text, bodyMetrics, box.width()), text);
            height = std::max(height, needed.height());
        }
        // Capping at tallestRow guarantees that any single row fits in a page body; the padding
        // above and below is then added back.
        rowHeights << std::min(height, tallestRow) + 2 * layout.padding;
    }

    // The rows each page takes (at least one row a page, and one page for no rows).
    QList<qsizetype> pageStarts{0};
    qreal used = 0;
    for (qsizetype row = 0; row < rowHeights.size(); ++row) {
        // A row starts a new page when it would pass the body bottom, but never on an empty page,
        // so even a row taller than the body gets a page of its own. Example: body 1000 with rows
        // 400, 400, 400 puts page starts at rows 0 and 2.
        if (used > 0 && layout.bodyTop() + used + rowHeights.at(row) > layout.bodyBottom()) {
            pageStarts << row;
            used = 0;
        }
        used += rowHeights.at(row);
    }

    const QString dateText = QLocale().toString(date, QLocale::ShortFormat);
    // Rule widths scale with the device's resolution, never below one pixel; at 600 dpi they are 4
    // and 2 pixels.
    const QPen rule(Qt::black, std::max(1.0, device.logicalDpiY() / 150.0));
    const QPen rowRule(Qt::lightGray, std::max(1.0, device.logicalDpiY() / 300.0));
    for (qsizetype page = 0; page < pageStarts.size(); ++page) {
        // newPage is called only between pages, because the first page is already open after
        // begin.
        if (page > 0 && !device.newPage())
            throw Exception(tr("The printer could not start a new page."));
        painter.setPen(rule);
        painter.setFont(titles);
        // Titles are elided to one line rather than wrapped, and each is aligned like its column's
        // values.
        for (qsizetype column = 0; column < columnCount; ++column)
            painter.drawText(layout.textBox(column, layout.area.top(), layout.titleHeight),
                             Qt::AlignVCenter |
                                 (kindOf(m_table, column) == TableText::ColumnKind::Number ? Qt::AlignRight
                                                                                           : Qt::AlignLeft),
                             titleMetrics.elidedText(m_table.titles.at(column), Qt::ElideRight,
                                                     layout.textBox(column, 0, layout.titleHeight).width()));
        painter.drawLine(QPointF(layout.area.left(), layout.bodyTop()),
                         QPointF(layout.area.right(), layout.bodyTop()));

        painter.setFont(body);
        // A page's rows end where the next page starts, or at the last row on the final page.
        const qsizetype end = page + 1 < pageStarts.size() ? pageStarts.at(page + 1) : rowHeights.size();
        qreal top = layout.bodyTop();
        for (qsizetype row = pageStarts.at(page); row < end; ++row) {
            const QStringList &cells = m_table.rows.at(row);
            for (qsizetype column = 0; column < columnCount && column < cells.size(); ++column) {
                const QRectF box = layout.textBox(column, top, rowHeights.at(row));
                // save and restore keep each cell's clip from carrying over to the next cell; text
                // past the capped height is cut by the clip.
                painter.save();
                painter.setClipRect(box);
                const QString text = printedText(cells.at(column));
                painter.drawText(box, cellFlags(kindOf(m_table, column), text, bodyMetrics, box.width()),
                                 text);
                painter.restore();
            }
            top += rowHeights.at(row);
            painter.setPen(rowRule);
            painter.drawLine(QPointF(layout.area.left(), top), QPointF(layout.area.right(), top));
            // Restores the black pen for the next row and for the foot text.
            painter.setPen(rule);
        }

        // The foot sits half a line below the body, inside the two-line foot height.
        const QRectF foot(layout.area.left(), layout.bodyBottom() + layout.lineHeight / 2,
                          layout.area.width(), layout.lineHeight);
        painter.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, dateText);
        // The count comes from pageStarts, so a table with no rows still prints "Page 1 of 1".
        painter.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
                         tr("Page %1 of %2").arg(page + 1).arg(pageStarts.size()));
    }
    if (!painter.end())
        throw Exception(tr("The printer could not finish the pages."));
}
