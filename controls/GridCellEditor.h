#pragma once
// In-place editing of one data grid cell: the editor box that lies over the cell and the
// item delegate that creates it and routes its keys and focus to the grid.

#include <QLineEdit>
#include <QStyledItemDelegate>

class QKeyEvent;
class TField;
enum class TFieldType;

class GridCellEditor;

// What the grid does for its cell editors. Every call may throw, except where noted.
class CellEditHost
{
public:
    virtual ~CellEditHost() = default;
    // Automatic edit of the current record before the first change of the text; false
    // when the record cannot be edited (the key is then dropped).
    virtual bool beginCellEdit() = 0;
    virtual void cellEditorOpened(GridCellEditor *editor) = 0; // no throw
    // Stores the editor's changed text into its field of the current record.
    virtual void storeCell(GridCellEditor *editor) = 0;
    // A key the grid handles while a cell is being edited; true when handled.
    virtual bool cellEditorKey(GridCellEditor *editor, QKeyEvent *event) = 0;
    // The focus left the editor for another control of the same window. No throw.
    virtual void cellEditorLeft(GridCellEditor *editor) = 0;
};

class GridCellEditor : public QLineEdit
{
    Q_OBJECT
public:
    // For the cell at `row`, `column` showing `field`.
    GridCellEditor(const TField &field, int row, int column, CellEditHost &host, QWidget *parent);

    int row() const { return m_row; }
    int column() const { return m_column; }
    // Shows the cell's value, selected, once: later changes of the record do not
    // overwrite what is being typed. A value longer than the field's size (written by
    // another tool) is shown whole; one too long to show (`cut`: its start is shown) can
    // only be replaced as a whole.
    void load(const QString &value, bool cut = false);

    // A key that types a printable character (no Ctrl or Meta held).
    static bool isTypedCharacter(const QKeyEvent *event);
    // Whether a cell of a field of `type` takes the typed text.
    static bool acceptsTyped(TFieldType type, const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool pasteFits() const;
    bool changesText(const QKeyEvent *event) const;

    TFieldType m_type;
    int m_row;
    int m_column;
    bool m_loaded = false;
    QString m_cutValue; // the value shown cut, while it is; empty otherwise
    CellEditHost &m_host;
};

class GridCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    GridCellDelegate(CellEditHost &host, QObject *parent);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

protected:
    bool eventFilter(QObject *object, QEvent *event) override;

private:
    bool focusLeft(GridCellEditor *editor, const QEvent *event);

    CellEditHost &m_host;
};
