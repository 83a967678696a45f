#pragma once
// Prints a table of texts on the pages of a printer or a PDF writer: the column titles
// atop every page, the rows below them (a long text wraps inside its column; a very long
// one is cut), and at the foot of every page the date and "Page n of m". The columns
// share the page's width in the proportions they have on the screen.

#include "TableText.h"

#include <QCoreApplication>
#include <QDate>
#include <QFont>
#include <QList>

class QFontMetricsF;
class QPagedPaintDevice;

class TablePrinter
{
    Q_DECLARE_TR_FUNCTIONS(TablePrinter)
public:
    TablePrinter(const TableText::Table &table, QList<int> screenWidths, const QFont &font);

    // Throws when the device cannot be painted on (a PDF file that cannot be written).
    void print(QPagedPaintDevice &device, const QDate &date) const;

private:
    QList<qreal> columnWidths(qreal pageWidth, const QFontMetricsF &titles, qreal padding) const;

    const TableText::Table &m_table;
    QList<int> m_screenWidths;
    QFont m_font;
};
