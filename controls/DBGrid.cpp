#include "DBGrid.h"

#include "ADOQuery.h"
#include "Application.h"
#include "DBGridModel.h"
#include "Dialogs.h"
#include "Field.h"
#include "RowIndicatorHeader.h"
#include "StrayClickEater.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <algorithm>
#include <vector>

namespace
{

constexpr int CellPadding = 8;

// Characters shown of a column at first: integers take eleven (a sign and ten digits),
// texts their size up to a readable width.
int defaultColumnChars(const TField &field)
{
    return field.DataType() == TFieldType::Integer ? 11 : std::min(field.Size(), 40);
}

bool isPlainKey(const QKeyEvent *event)
{
    return (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

} // namespace

TDBGrid::TDBGrid(QWidget *parent) : QTableView(parent), m_model(new DBGridModel(this))
{
    setVerticalHeader(new RowIndicatorHeader(this));
    setModel(m_model);
    setItemDelegate(new GridCellDelegate(*this, this));
    setEditTriggers(AnyKeyPressed | EditKeyPressed | DoubleClicked);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(true);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerItem);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    updateRowHeight();

    m_model->storePendingEdit = [this] { storePendingEdit(); };
    chooseExportFile = [this] { return GridMenuActions::askExportFile(this); };
    showPrintPreview = [this](const std::function<void(QPrinter &)> &print) {
        GridMenuActions::previewPrint(this, print);
    };
    connect(m_model, &DBGridModel::cellEditorObsolete, this, [this] { guarded([&] { closeCellEditor(); }); });
    connect(m_model, &DBGridModel::currentRecordChanged, this,
            [this] { guarded([&] { followCurrentRecord(); }); });
    connect(m_model, &DBGridModel::columnsRebuilt, this, [this] { guarded([&] { layOutColumns(); }); });
    // Queued: the header finishes its own drag before the columns are put back in order.
    connect(
        horizontalHeader(), &QHeaderView::sectionMoved, this,
        [this](int, int oldVisual, int newVisual) { guarded([&] { columnDragged(oldVisual, newVisual); }); },
        Qt::QueuedConnection);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int newWidth) { guarded([&] { columnResized(column, newWidth); }); });
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this,
                           [this](QWidget *old, QWidget *now) { guarded([&] { focusMoved(old, now); }); });
}

TDBGrid::~TDBGrid()
{
    disconnect(m_focusWatch); // the focus moves while the widget is being taken apart
    m_model->storePendingEdit = nullptr;
    m_model->unbind();
}

TDataSource *TDBGrid::DataSource() const
{
    return m_model->DataSource();
}

void TDBGrid::setDataSource(TDataSource *source)
{
    m_model->bind(source);
}

QFont TDBGrid::TitleFont() const
{
    return horizontalHeader()->font();
}

void TDBGrid::setTitleFont(const QFont &font)
{
    horizontalHeader()->setFont(font);
}

TADOQuery *TDBGrid::activeDataSet() const
{
    return m_model->Active() ? m_model->DataSet() : nullptr;
}

bool TDBGrid::cellModified() const
{
    return m_editor && m_editor->isModified();
}

// ---------------------------------------------------------------------------------------
// Keyboard

void TDBGrid::keyPressEvent(QKeyEvent *event)
{
    guarded([&] {
        if (startsRowOnEmptyResult(event) && !startRowOnEmptyResult(event)) {
            event->accept(); // refused: nothing starts
            return;
        }
        if (gridKey(event))
            event->accept();
        else
            QTableView::keyPressEvent(event);
    });
}

bool TDBGrid::gridKey(QKeyEvent *event)
{
    const bool plain = isPlainKey(event);
    switch (event->key()) {
    case Qt::Key_Down:
        if (plain)
            nextRow();
        return plain;
    case Qt::Key_Up:
        if (plain)
            priorRow();
        return plain;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
        if (event->modifiers() & Qt::ControlModifier)
            leaveGrid(forward);
        else
            tabKey(forward);
        return true;
    }
    case Qt::Key_F10:
        if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
            openMenuAtCurrentCell();
            return true;
        }
        return false;
    case Qt::Key_Insert:
        if (plain)
            insertKey();
        return plain;
    case Qt::Key_Delete:
        if (event->modifiers() & Qt::ControlModifier) {
            deleteKey();
            return true;
        }
        return false;
    case Qt::Key_Escape:
        escapeKey();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (currentIndex().isValid())
            edit(currentIndex());
        return true;
    case Qt::Key_C:
    case Qt::Key_A:
    case Qt::Key_P: {
        const bool control = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
        if (!control)
            return false;
        if (event->key() == Qt::Key_C)
            m_actions.copyToClipboard();
        else if (event->key() == Qt::Key_A)
            selectAllRows();
        else
            m_actions.printChosen();
        return true;
    }
    default:
        return false;
    }
}

// On an open but empty result, a typed character, F2 or Enter starts a new row (as a
// bound edit box does) and edits its cell; the key then goes on as on any row.
bool TDBGrid::startsRowOnEmptyResult(const QKeyEvent *event) const
{
    const TADOQuery *dataSet = activeDataSet();
    if (!dataSet || dataSet->displayRowCount() > 0 || m_model->columnCount() == 0)
        return false;
    const int key = event->key();
    return GridCellEditor::isTypedCharacter(event) ||
           (isPlainKey(event) && (key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter));
}

// False when the key cannot start the row (a character the column refuses, beeped).
bool TDBGrid::startRowOnEmptyResult(const QKeyEvent *event)
{
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const TField *field = m_model->fieldAt(column);
    if (GridCellEditor::isTypedCharacter(event) && field &&
        !GridCellEditor::acceptsTyped(field->DataType(), event->text())) {
        QApplication::beep();
        return false;
    }
    if (!beginCellEdit())
        return false;
    setCurrentColumn(column);
    return true;
}

void TDBGrid::escapeKey()
{
    if (TADOQuery *dataSet = activeDataSet())
        dataSet->Cancel();
}

bool TDBGrid::newRowIsLast(const TADOQuery &dataSet) const
{
    return dataSet.isInsertRow(dataSet.displayRowCount() - 1);
}

bool TDBGrid::newRowUnchanged(const TADOQuery &dataSet) const
{
    return dataSet.State() == TDataSetState::dsInsert && !dataSet.Modified() && !cellModified();
}

// Down: the next record; past the last one, a new row (a new row left unchanged stays).
void TDBGrid::nextRow()
{
    TADOQuery *dataSet = activeDataSet();
    if (!dataSet)
        return;
    if (newRowUnchanged(*dataSet)) {
        if (!newRowIsLast(*dataSet))
            dataSet->Cancel();
        return;
    }
    const bool atEnd = dataSet->MoveBy(1) == 0;
    if (atEnd && dataSet->State() == TDataSetState::dsBrowse)
        dataSet->Append();
}

// Up: the previous record; a new row at the end left unchanged disappears.
void TDBGrid::priorRow()
{
    TADOQuery *dataSet = activeDataSet();
    if (!dataSet)
        return;
    if (newRowUnchanged(*dataSet) && newRowIsLast(*dataSet))
        dataSet->Cancel();
    else
        dataSet->MoveBy(-1);
}

void TDBGrid::tabKey(bool forward)
{
    const int columns = m_model->columnCount();
    if (columns == 0)
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    if (forward && column + 1 < columns)
        return setCurrentColumn(column + 1);
    if (!forward && column > 0)
        return setCurrentColumn(column - 1);
    forward ? nextRow() : priorRow();
    setCurrentColumn(forward ? 0 : columns - 1);
}

// Ctrl+Tab and Ctrl+Shift+Tab: on to the form's next or previous control, as Tab does
// outside a grid.
void TDBGrid::leaveGrid(bool forward)
{
    QWidget::focusNextPrevChild(forward);
}

void TDBGrid::insertKey()
{
    if (TADOQuery *dataSet = activeDataSet())
        dataSet->Insert();
}

void TDBGrid::deleteKey()
{
    TADOQuery *dataSet = activeDataSet();
    if (!dataSet || dataSet->displayRowCount() == 0)
        return;
    if (MessageDlg(QStringLiteral("Delete record?"), TMsgDlgType::mtConfirmation, mbOK | mbCancel, 0) == mrOk)
        dataSet->Delete();
}

// ---------------------------------------------------------------------------------------
// Copy, export and print (GridMenuActions.h)

void TDBGrid::selectAllRows()
{
    const int rows = m_model->rowCount();
    const int columns = m_model->columnCount();
    if (rows == 0 || columns == 0)
        return;
    selectionModel()->select(QItemSelection(m_model->index(0, 0), m_model->index(rows - 1, columns - 1)),
                             QItemSelectionModel::Select);
}

void TDBGrid::contextMenuEvent(QContextMenuEvent *event)
{
    guarded([&] {
        m_actions.showMenu(event->globalPos());
        event->accept();
    });
}

// Shift+F10: the menu at the current cell, as the Menu key opens it.
void TDBGrid::openMenuAtCurrentCell()
{
    const QRect cell = visualRect(currentIndex());
    const QPoint at = cell.isValid() ? cell.center() : QPoint(0, 0);
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at));
    contextMenuEvent(&event);
}

// ---------------------------------------------------------------------------------------
// Cell editing

bool TDBGrid::beginCellEdit()
{
    return m_model->Edit();
}

void TDBGrid::cellEditorOpened(GridCellEditor *editor)
{
    m_editor = editor;
}

void TDBGrid::storeCell(GridCellEditor *editor)
{
    if (!editor->isModified() || editor->row() != m_model->currentRow())
        return;
    m_model->storeCellText(editor->column(), editor->text());
    editor->setModified(false);
}

// The dataset collects its controls' data (before a move, a post...).
void TDBGrid::storePendingEdit()
{
    if (m_editor)
        storeCell(m_editor);
}

bool TDBGrid::cellEditorKey(GridCellEditor *editor, QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Escape) {
        const bool changed = editor->isModified();
        closeCellEditor();
        if (!changed)
            escapeKey(); // nothing to undo in the cell: the record's editing is cancelled
        return true;
    }
    if (key == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
        deleteKey();
        return true;
    }
    const bool plain = isPlainKey(event);
    const bool leavesCell = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return ||
                            key == Qt::Key_Enter ||
                            (plain && (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Insert ||
                                       key == Qt::Key_PageUp || key == Qt::Key_PageDown));
    if (!leavesCell)
        return false;
    storeCell(editor); // a refused value keeps the editor open with its text
    closeCellEditor();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && !gridKey(event))
        QTableView::keyPressEvent(event);
    return true;
}

// The focus left the cell for another control, or for another cell of the grid by a
// mouse click: a value the field refuses keeps the editor open and the focus in it, and
// the click does not act.
void TDBGrid::cellEditorLeft(GridCellEditor *editor)
{
    try {
        storeCell(editor);
    } catch (...) {
        holdFocusAfterRefusal(editor, std::current_exception());
        return;
    }
    guarded([&] { closeCellEditor(); });
}

void TDBGrid::closeCellEditor()
{
    if (m_editor)
        closeEditor(m_editor, QAbstractItemDelegate::NoHint);
}

void TDBGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    if (editor == m_editor)
        m_editor = nullptr;
    QTableView::closeEditor(editor, hint);
}

// ---------------------------------------------------------------------------------------
// Following the current record

void TDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous); // stores and closes an open editor
    if (m_following || m_model->isFollowing() || !current.isValid() || current.row() == m_model->currentRow())
        return;
    bool moved = false;
    guarded([&] {
        if (TADOQuery *dataSet = activeDataSet())
            dataSet->moveToDisplayRow(current.row());
        moved = true;
    });
    if (!moved) // the record could not be left: the grid goes back to it
        QMetaObject::invokeMethod(
            this, [this] { guarded([&] { followCurrentRecord(); }); }, Qt::QueuedConnection);
}

void TDBGrid::followCurrentRecord()
{
    QScopedValueRollback<bool> following(m_following, true);
    const int row = m_model->currentRow();
    if (row < 0 || m_model->columnCount() == 0) {
        selectionModel()->clear();
        return;
    }
    const int column =
        std::clamp(currentIndex().isValid() ? currentIndex().column() : 0, 0, m_model->columnCount() - 1);
    const QModelIndex target = m_model->index(row, column);
    if (target != currentIndex() || !selectionModel()->isSelected(target))
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
}

void TDBGrid::setCurrentColumn(int column)
{
    const int row = m_model->currentRow();
    if (row < 0)
        return;
    QScopedValueRollback<bool> following(m_following, true);
    const QModelIndex target = m_model->index(row, column);
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
}

// ---------------------------------------------------------------------------------------
// Layout

void TDBGrid::setChosenColumnWidths(const QHash<QString, int> &widths)
{
    m_chosenWidths = widths;
    layOutColumns();
}

// A column the user resized keeps its width, by its field's name.
void TDBGrid::columnResized(int column, int newWidth)
{
    if (m_layingOut)
        return;
    if (const TField *field = m_model->fieldAt(column))
        m_chosenWidths.insert(field->FieldName(), newWidth);
}

void TDBGrid::layOutColumns()
{
    QScopedValueRollback<bool> layingOut(m_layingOut, true);
    const QFontMetrics cells(font());
    const QFontMetrics titles(horizontalHeader()->font());
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const TField *field = m_model->fieldAt(column);
        if (!field)
            continue;
        const int dataWidth = defaultColumnChars(*field) * cells.horizontalAdvance(u'0');
        const int title = titles.horizontalAdvance(field->FieldName());
        setColumnWidth(column,
                       m_chosenWidths.value(field->FieldName(), std::max(dataWidth, title) + CellPadding));
    }
}

void TDBGrid::updateRowHeight()
{
    const int height = QFontMetrics(font()).height() + 5;
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
}

void TDBGrid::changeEvent(QEvent *event)
{
    guarded([&] {
        QTableView::changeEvent(event);
        if (event->type() == QEvent::FontChange)
            updateRowHeight();
    });
}

// A column dragged to another place moves its field in the dataset's field order; the
// header goes back to its natural order and the model shows the new one.
void TDBGrid::columnDragged(int oldVisual, int newVisual)
{
    QHeaderView *header = horizontalHeader();
    const int count = header->count();
    if (oldVisual == newVisual || oldVisual < 0 || newVisual < 0 || oldVisual >= count || newVisual >= count)
        return;
    std::vector<int> widths;
    for (int visual = 0; visual < count; ++visual)
        widths.push_back(header->sectionSize(header->logicalIndex(visual)));
    {
        const QSignalBlocker blocker(header);
        header->moveSection(newVisual, oldVisual);
    }
    const int currentColumn = currentIndex().isValid() ? currentIndex().column() : -1;
    QScopedValueRollback<bool> layingOut(m_layingOut, true);
    if (TADOQuery *dataSet = activeDataSet())
        dataSet->moveField(oldVisual, newVisual);
    for (int column = 0; column < count; ++column)
        header->resizeSection(column, widths[column]);
    if (currentColumn == oldVisual)
        setCurrentColumn(newVisual);
    viewport()->update();
}

// ---------------------------------------------------------------------------------------
// Focus

bool TDBGrid::contains(const QWidget *widget) const
{
    return widget && (widget == this || isAncestorOf(widget));
}

// Leaving the grid for another control of the form drops a new row left unchanged.
void TDBGrid::focusMoved(QWidget *old, QWidget *now)
{
    if (!contains(old) || contains(now) || !now || now->window() != window())
        return;
    TADOQuery *dataSet = activeDataSet();
    if (dataSet && newRowUnchanged(*dataSet))
        dataSet->Cancel();
}
