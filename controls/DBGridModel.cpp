/*
 * Presents a bound dataset's current result to the grid as a table. The row and column counts are
 * cached in m_rows and m_columns and change only through reset, insert or remove notifications,
 * while cell text is read from the dataset on each request. The data source's notifications all
 * lead to follow or rebuild. These resync the counts, repaint the cells, refresh the row marks and
 * ask the grid to follow the current record, with m_notifying held true by NotifyingScope
 * meanwhile. unbind sets m_detached, so notifications arriving after it change nothing.
 */
#include "DBGridModel.h"

#include "ADOQuery.h"
#include "Field.h"
#include "LongText.h"

namespace
{

// Marks the model as busy following the dataset while it is alive.
class NotifyingScope
{
public:
    // The previous value is kept so that nested scopes restore correctly: follow sets the flag
    // from false, the rebuild it calls sets it again and restores true, and follow then restores
    // false.
    explicit NotifyingScope(bool &flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~NotifyingScope() { m_flag = m_was; }
    NotifyingScope(const NotifyingScope &) = delete;
    NotifyingScope &operator=(const NotifyingScope &) = delete;

private:
    bool &m_flag;
    bool m_was;
};

} // namespace

DBGridModel::DBGridModel(QObject *parent) : QAbstractTableModel(parent) {}

DBGridModel::~DBGridModel()
{
    // Setting m_detached inside unbind makes any notification raised while the source is cleared a
    // no-op.
    unbind();
}

void DBGridModel::bind(TDataSource *source)
{
    // Cleared before binding so the source's notifications are followed again; rebuild then takes
    // the counts whatever binding itself reported.
    m_detached = false;
    setDataSource(source);
    rebuild();
}

void DBGridModel::unbind()
{
    m_detached = true;
    setDataSource(nullptr);
}

// ---------------------------------------------------------------------------------------
// Reading

int DBGridModel::datasetRowCount() const
{
    return Active() ? DataSet()->displayRowCount() : 0;
}

int DBGridModel::datasetColumnCount() const
{
    return Active() ? DataSet()->FieldCount() : 0;
}

TField *DBGridModel::fieldAt(int column) const
{
    // Checked against the dataset's field count, not m_columns, so while the two differ before a
    // rebuild this can return a field the view has no column for.
    if (!Active() || column < 0 || column >= DataSet()->FieldCount())
        return nullptr;
    return DataSet()->Fields(column);
}

int DBGridModel::currentRow() const
{
    return Active() ? DataSet()->displayCurrentRow() : -1;
}

DBGridModel::RowMark DBGridModel::rowMark(int row) const
{
    // Only the current row carries a mark, and the dataset's state chooses which one.
    if (row < 0 || row != currentRow())
        return RowMark::None;
    switch (DataSet()->State()) {
    case TDataSetState::dsInsert:
        return RowMark::Inserting;
    case TDataSetState::dsEdit:
        return RowMark::Editing;
    default:
        return RowMark::Current;
    }
}

QString DBGridModel::markText(RowMark mark)
{
    switch (mark) {
    case RowMark::Current:
        return QStringLiteral("\u25B6");
    case RowMark::Editing:
        return QStringLiteral("I");
    case RowMark::Inserting:
        return QStringLiteral("*");
    case RowMark::None:
        break;
    }
    return QString();
}

// The cell's text, its first characters only when `cut` is given (then set).
QString DBGridModel::cellText(int row, const TField *field, bool *cut) const
{
    if (cut)
        *cut = false;
    // A row the view still counts but the dataset no longer has reads as empty, since m_rows
    // catches up only in syncRowCount.
    if (row >= DataSet()->displayRowCount())
        return QString();
    if (!cut)
        return DataSet()->displayValue(row, field).toString();
    // Reads at most longtext::shownLength characters and sets *cut when the value was longer.
    return DataSet()->displayText(row, field, longtext::shownLength, cut);
}

int DBGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DBGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant DBGridModel::data(const QModelIndex &index, int role) const
{
    const TField *field = fieldAt(index.column());
    if (!field || index.row() >= m_rows)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case CutRole:
        // These three roles share one read. CutRole returns only the flag, and the other two
        // return the start with the ellipsis when the value was cut.
        try {
            bool cut = false;
            const QString start = cellText(index.row(), field, &cut);
            if (role == CutRole)
                return cut;
            return longtext::shown(start, cut);
        } catch (...) {
            return QVariant(); // painting never fails; the dataset reports on its own
        }
    case WholeTextRole:
        try {
            // The entire value, uncut, for a cell whose start alone is shown.
            return cellText(index.row(), field, nullptr);
        } catch (...) {
            return QVariant();
        }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::AlignVCenter | (field->DataType() == TFieldType::Integer ? Qt::AlignRight : Qt::AlignLeft));
    default:
        return QVariant();
    }
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return markText(rowMark(section));
    const TField *field = fieldAt(section);
    return field ? field->FieldName() : QVariant();
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || !Active())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

// ---------------------------------------------------------------------------------------
// Writing

void DBGridModel::storeCellText(int column, const QString &text)
{
    TField *field = fieldAt(column);
    if (!field)
        return;
    // A cut value brought back as it was shown (an undo in the cell) leaves the value whole.
    const QModelIndex current = index(currentRow(), column);
    // Text equal to what a cut cell shows means nothing new was entered. Storing it would replace
    // the whole value with its shortened form.
    if (current.isValid() && data(current, CutRole).toBool() &&
        text == data(current, Qt::EditRole).toString())
        return;
    // When the record cannot be put into editing, the text is dropped.
    if (!Edit())
        return;
    field->setAsString(text);
}

// ---------------------------------------------------------------------------------------
// Following the dataset

void DBGridModel::activeChanged()
{
    if (m_detached)
        return;
    NotifyingScope scope(m_notifying);
    // Sent before the reset so an open editor closes while its index still exists.
    emit cellEditorObsolete();
    rebuild();
}

void DBGridModel::dataSetChanged()
{
    follow();
}

void DBGridModel::dataSetScrolled(int /*distance*/)
{
    follow();
}

void DBGridModel::editingChanged()
{
    follow();
}

void DBGridModel::recordChanged(TField * /*field*/)
{
    if (m_detached)
        return;
    const int row = currentRow();
    if (row >= 0 && row < m_rows && m_columns > 0)
        emit dataChanged(index(row, 0), index(row, m_columns - 1)); // a range: open editors keep their text
}

void DBGridModel::updateData()
{
    // storePendingEdit is empty unless a grid has set it.
    if (!m_detached && storePendingEdit)
        storePendingEdit();
}

void DBGridModel::layoutChanged()
{
    if (m_detached)
        return;
    NotifyingScope scope(m_notifying);
    // A different field count can only be shown through a reset. Otherwise the titles and cells
    // repaint in place, keeping the selection and scroll position.
    if (datasetColumnCount() != m_columns) {
        rebuild();
        return;
    }
    if (m_columns > 0)
        emit headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
    emitAllDataChanged();
}

// An open cell editor survives only a change of state on its own record.
void DBGridModel::follow()
{
    if (m_detached)
        return;
    NotifyingScope scope(m_notifying);
    if (datasetColumnCount() != m_columns) {
        emit cellEditorObsolete();
        rebuild();
        return;
    }
    const int current = currentRow();
    // The editor closes when the current record moved, rows were added or removed, or the dataset
    // left editing; for example, a post on the same row ends Editing and closes it.
    if (current != m_lastCurrent || datasetRowCount() != m_rows || !Editing())
        emit cellEditorObsolete();
    syncRowCount();
    emitAllDataChanged();
    // The marks are updated before the grid is asked to move its selection, so the header shows
    // the new state at once.
    refreshMarks();
    emit currentRecordChanged();
}

void DBGridModel::rebuild()
{
    NotifyingScope scope(m_notifying);
    beginResetModel();
    m_rows = datasetRowCount();
    m_columns = datasetColumnCount();
    endResetModel();
    // Row indexes from before the reset mean nothing now; -1 makes refreshMarks repaint only the
    // current row.
    m_markedRow = -1;
    refreshMarks();
    emit columnsRebuilt();
    emit currentRecordChanged();
}

// Rows are added or taken at the end; every row is then repainted from the dataset, so
// the view keeps its scroll position whatever happened in between.
void DBGridModel::syncRowCount()
{
    // For example, with m_rows at 5, a target of 7 inserts rows 5 to 6, and a target of 3 removes
    // rows 3 to 4.
    const int target = datasetRowCount();
    if (target > m_rows) {
        beginInsertRows(QModelIndex(), m_rows, target - 1);
        m_rows = target;
        endInsertRows();
    } else if (target < m_rows) {
        beginRemoveRows(QModelIndex(), target, m_rows - 1);
        m_rows = target;
        endRemoveRows();
    }
}

void DBGridModel::emitAllDataChanged()
{
    if (m_rows > 0 && m_columns > 0)
        emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
}

void DBGridModel::refreshMarks()
{
    const int current = currentRow();
    // The old marked row's header is repainted to clear its mark, then the current one; both being
    // the same row only repaints it twice.
    markRow(m_markedRow);
    markRow(current);
    m_markedRow = current;
    m_lastCurrent = current;
}

void DBGridModel::markRow(int row)
{
    if (row >= 0 && row < m_rows)
        emit headerDataChanged(Qt::Vertical, row, row);
}
