#pragma once
// The data grid: every record of a dataset's current result in rows, one column per
// field, the current record marked and followed both ways, with in-place editing and the
// keyboard of a database grid (automatic edit, Escape, Tab, Down/Insert for new rows,
// Ctrl+Delete to delete after confirmation). The result leaves the program by Ctrl+C (the
// current row, or every row after Ctrl+A), by the context menu's copy and CSV export, and
// printed (Ctrl+P or the menu): GridMenuActions.h. Ctrl+Tab and Ctrl+Shift+Tab leave the
// grid; Shift+F10 opens its menu as the Menu key does. Column widths the user chose are
// kept by field name, through searches and (by the form) between runs.

#include "GridCellEditor.h"
#include "GridMenuActions.h"

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QTableView>
#include <functional>

class DBGridModel;
class QPrinter;
class TADOQuery;
class TDataSource;

class TDBGrid : public QTableView, private CellEditHost
{
    Q_OBJECT
public:
    explicit TDBGrid(QWidget *parent = nullptr);
    ~TDBGrid() override;

    TDataSource *DataSource() const;
    void setDataSource(TDataSource *source);
    QFont TitleFont() const;
    void setTitleFont(const QFont &font);

    DBGridModel *gridModel() const { return m_model; }
    // The open cell editor, if any (for tests and the form).
    GridCellEditor *cellEditor() const { return m_editor; }
    // Stores the text being typed in a cell into its field. Throws what the field throws.
    void storePendingEdit();

    // Selects every row of the result (the current record stays where it is).
    void selectAllRows();
    // Asks where "Exportar..." writes the file; an empty answer exports nothing. A save
    // dialog unless replaced (by a test).
    std::function<QString()> chooseExportFile;
    // Shows the print preview of "Imprimir..." and Ctrl+P, from which the user prints or
    // saves a PDF; it is given the function that prints the result on a printer. Qt's
    // preview dialog unless replaced (by a test).
    std::function<void(const std::function<void(QPrinter &)> &print)> showPrintPreview;

    // The column widths the user chose, by field name; a column without one takes its
    // width from its field. Setting them lays the columns out again.
    QHash<QString, int> chosenColumnWidths() const { return m_chosenWidths; }
    void setChosenColumnWidths(const QHash<QString, int> &widths);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void changeEvent(QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    // CellEditHost
    bool beginCellEdit() override;
    void cellEditorOpened(GridCellEditor *editor) override;
    void storeCell(GridCellEditor *editor) override;
    bool cellEditorKey(GridCellEditor *editor, QKeyEvent *event) override;
    void cellEditorLeft(GridCellEditor *editor) override;

    TADOQuery *activeDataSet() const; // nullptr unless bound to an open dataset
    bool cellModified() const;        // the open editor holds a change not yet stored
    bool gridKey(QKeyEvent *event);   // true when the key is one of the grid's own
    bool startsRowOnEmptyResult(const QKeyEvent *event) const;
    bool startRowOnEmptyResult(const QKeyEvent *event);
    void escapeKey();
    void nextRow();
    void priorRow();
    void tabKey(bool forward);
    void insertKey();
    void deleteKey();
    bool newRowIsLast(const TADOQuery &dataSet) const;
    bool newRowUnchanged(const TADOQuery &dataSet) const;
    void openMenuAtCurrentCell();
    void leaveGrid(bool forward);

    void closeCellEditor();
    void followCurrentRecord();
    void setCurrentColumn(int column);
    void layOutColumns();
    void updateRowHeight();
    void columnDragged(int oldVisual, int newVisual);
    void columnResized(int column, int newWidth);
    void focusMoved(QWidget *old, QWidget *now);
    bool contains(const QWidget *widget) const;

    DBGridModel *m_model;
    QPointer<GridCellEditor> m_editor;
    QMetaObject::Connection m_focusWatch;
    bool m_following = false;
    bool m_layingOut = false; // widths set by the grid itself, not chosen by the user
    QHash<QString, int> m_chosenWidths;
    GridMenuActions m_actions{*this};
};
