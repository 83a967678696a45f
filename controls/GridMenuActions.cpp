/*
 * Turns the grid's model and dataset into a TableText table and sends it to the clipboard, a CSV
 * file or a printer, and builds the context menu that runs these commands. tableText is the one
 * path from the grid to text: it reads column titles and kinds from the model and cell values from
 * the dataset behind it. Export and print reach the user through the grid's chooseExportFile and
 * showPrintPreview hooks, for which askExportFile and previewPrint are the dialogs; a hook left
 * unset makes its command do nothing.
 */
#include "GridMenuActions.h"

#include "ADOQuery.h"
#include "Application.h"
#include "DBGrid.h"
#include "DBGridModel.h"
#include "Exceptions.h"
#include "Field.h"
#include "TablePrinter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>

GridMenuActions::GridMenuActions(TDBGrid &grid) : m_grid(grid) {}

bool GridMenuActions::allRowsSelected() const
{
    const int rows = m_grid.gridModel()->rowCount();
    for (int row = 0; row < rows; ++row)
        if (!m_grid.selectionModel()->isRowSelected(row, QModelIndex()))
            return false;
    // With no rows the loop proves nothing, so an empty grid counts as not wholly selected.
    return rows > 0;
}

TableText::Table GridMenuActions::tableText(bool everyRow) const
{
    const DBGridModel &model = *m_grid.gridModel();
    TableText::Table table;
    // Without an active model there is no dataset: the table then has titles and kinds but no
    // rows.
    const TADOQuery *dataSet = model.Active() ? model.DataSet() : nullptr;
    const int columns = model.columnCount();
    QList<const TField *> fields;
    for (int column = 0; column < columns; ++column) {
        const TField *field = model.fieldAt(column);
        fields << field;
        table.titles << model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        // Only integer fields are marked as numbers; a column without a field is text.
        table.kinds << (field && field->DataType() == TFieldType::Integer ? TableText::ColumnKind::Number
                                                                          : TableText::ColumnKind::Text);
    }
    if (!dataSet)
        return table;
    const auto rowText = [&](int row) {
        QStringList cells;
        for (const TField *field : fields)
            cells << (field ? dataSet->displayValue(row, field).toString() : QString());
        return cells;
    };
    if (everyRow) {
        for (int row = 0; row < model.rowCount(); ++row)
            table.rows << rowText(row);
    } else if (model.currentRow() >= 0) {
        table.rows << rowText(model.currentRow());
    }
    return table;
}

void GridMenuActions::copyToClipboard() const
{
    if (m_grid.gridModel()->columnCount() == 0)
        return;
    // Copies every row when the user has selected them all, else only the current row.
    QApplication::clipboard()->setText(TableText::tabSeparated(tableText(allRowsSelected())));
}

void GridMenuActions::exportToCsv(const QString &path) const
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an existing file as it was; a short write also counts as a failure.
    QSaveFile file(path);
    // The CSV separator follows the default locale through csvSeparatorFor.
    const QByteArray bytes = TableText::csv(tableText(true), TableText::csvSeparatorFor(QLocale()));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Exception(QCoreApplication::translate("TDBGrid", "The file %1 could not be written: %2")
                            .arg(path, file.errorString()));
}

QString GridMenuActions::askExportFile(QWidget *parent)
{
    QFileDialog dialog(parent, QCoreApplication::translate("TDBGrid", "Export the result"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QCoreApplication::translate("TDBGrid", "CSV files (*.csv)"));
    // The dialog adds .csv when the typed name has no suffix.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void GridMenuActions::exportChosenFile() const
{
    const QString path = m_grid.chooseExportFile ? m_grid.chooseExportFile() : QString();
    if (!path.isEmpty())
        exportToCsv(path);
}

void GridMenuActions::printResult(QPagedPaintDevice &device) const
{
    const TableText::Table table = tableText(true);
    QList<int> widths;
    // One width per column, read from the grid as it is now, so the printer receives the on-screen
    // widths.
    for (int column = 0; column < m_grid.gridModel()->columnCount(); ++column)
        widths << m_grid.columnWidth(column);
    TablePrinter(table, widths, m_grid.font()).print(device, QDate::currentDate());
}

void GridMenuActions::printChosen() const
{
    if (m_grid.gridModel()->columnCount() == 0 || !m_grid.showPrintPreview)
        return;
    m_grid.showPrintPreview([this](QPrinter &printer) { printResult(printer); });
}

void GridMenuActions::previewPrint(QWidget *parent, const std::function<void(QPrinter &)> &print)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QCoreApplication::translate("TDBGrid", "Search result"));
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("printPreview"));
    dialog.setWindowTitle(QCoreApplication::translate("TDBGrid", "Print the result"));
    // paintRequested can come more than once (when the preview opens, after a page setup change,
    // when printing), and each time `print` paints on the printer handed in. Capturing `print` by
    // reference holds because exec returns before this function does.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, parent,
                     [&print](QPrinter *shown) { guarded([&] { print(*shown); }); });
    dialog.exec();
}

void GridMenuActions::showMenu(const QPoint &globalPos) const
{
    QMenu menu(&m_grid);
    menu.setObjectName(QStringLiteral("gridMenu"));
    const bool hasColumns = m_grid.gridModel()->columnCount() > 0;
    // Each entry is disabled when the grid has no columns, and runs its command through guarded,
    // with the grid as the connection's context.
    const auto add = [&](const QString &text, const char *name, void (GridMenuActions::*command)() const) {
        QAction *action = menu.addAction(text);
        action->setObjectName(QLatin1String(name));
        action->setEnabled(hasColumns);
        QObject::connect(action, &QAction::triggered, &m_grid,
                         [this, command] { guarded([&] { (this->*command)(); }); });
    };
    // These captions are literal, not passed through translate as the other texts here are.
    add(QStringLiteral("Copiar"), "copyAction", &GridMenuActions::copyToClipboard);
    add(QStringLiteral("Exportar..."), "exportAction", &GridMenuActions::exportChosenFile);
    add(QStringLiteral("Imprimir..."), "printAction", &GridMenuActions::printChosen);
    menu.exec(globalPos);
}
