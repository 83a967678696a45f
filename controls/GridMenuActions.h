#pragma once
// What the data grid does with its result besides showing it: copied to the clipboard as
// tab-separated text (Ctrl+C, the menu's "Copiar": the current row, or every row when all
// are selected), exported to a CSV file ("Exportar..."), printed as a table (Ctrl+P,
// "Imprimir..."); and the context menu that offers the three. Every row and column the
// grid shows, with its whole stored values (a cell may show a long text cut), the column
// titles first; TableText.h writes the texts and TablePrinter.h prints them.

#include "TableText.h"

#include <QPoint>
#include <functional>

class QPagedPaintDevice;
class QPrinter;
class QWidget;
class TDBGrid;

class GridMenuActions
{
public:
    explicit GridMenuActions(TDBGrid &grid);

    void copyToClipboard() const;
    // Writes every row to a CSV file. Throws when the file cannot be written.
    void exportToCsv(const QString &path) const;
    // Asks the grid's chooseExportFile where to write; an empty answer exports nothing.
    void exportChosenFile() const;
    // Prints every row on `device`. Throws when the device cannot be printed on.
    void printResult(QPagedPaintDevice &device) const;
    // Hands the grid's showPrintPreview the function that prints the result.
    void printChosen() const;
    // The menu of the three at `globalPos`; its entries read as the form's own captions do.
    void showMenu(const QPoint &globalPos) const;

    // The save dialog that asks where "Exportar..." writes the file (empty: cancelled).
    static QString askExportFile(QWidget *parent);
    // Qt's print preview, whose print button leads to the print dialog (a printer, or a
    // PDF file); `print` paints the pages.
    static void previewPrint(QWidget *parent, const std::function<void(QPrinter &)> &print);

private:
    TableText::Table tableText(bool everyRow) const; // the titles, then the rows
    bool allRowsSelected() const;

    TDBGrid &m_grid;
};
