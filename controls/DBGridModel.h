#pragma once
// The data grid's table model: one column per field of the dataset (in its field order),
// one row per display row of the dataset. It reads the dataset's rows directly and never
// moves the current record; as a data link it turns the dataset's events into model
// signals.

#include "DataSource.h"

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>
#include <functional>

class TField;

class DBGridModel : public QAbstractTableModel, public TDataLink
{
    Q_OBJECT
public:
    // Whether a cell's value is shown cut (LongText.h): true or false.
    static constexpr int CutRole = Qt::UserRole + 1;
    // A cell's whole value as text, never cut: what a copy or an export of the rows takes
    // (DisplayRole is what the cell shows).
    static constexpr int WholeTextRole = Qt::UserRole + 2;

    // What the row indicator shows for a row.
    enum class RowMark { None, Current, Editing, Inserting };

    explicit DBGridModel(QObject *parent = nullptr);
    ~DBGridModel() override;

    // Binds the model to a data source and shows what the dataset holds now; unbind()
    // leaves it without emitting anything (for the view's destruction).
    void bind(TDataSource *source);
    void unbind();
    // True while the model is following a change of the dataset.
    bool isFollowing() const { return m_notifying; }

    TField *fieldAt(int column) const; // nullptr when the column has no field
    int currentRow() const;            // the current record's display row; -1 when none
    RowMark rowMark(int row) const;
    static QString markText(RowMark mark);

    // Stores a cell's text into the field of the current record, putting the dataset into
    // editing first (automatic edit). Throws what the dataset or the field throws.
    void storeCellText(int column, const QString &text);

    // Set by the grid: stores the open cell editor's pending text (may throw).
    std::function<void()> storePendingEdit;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

signals:
    // The current record moved or the rows changed: the view follows the current record.
    void currentRecordChanged();
    // An open cell editor no longer belongs to the current record: close it unstored.
    void cellEditorObsolete();
    // The model was rebuilt (opened, closed): the view lays out its columns anew.
    void columnsRebuilt();

protected:
    void activeChanged() override;
    void dataSetChanged() override;
    void dataSetScrolled(int distance) override;
    void recordChanged(TField *field) override;
    void editingChanged() override;
    void updateData() override;
    void layoutChanged() override;

private:
    int datasetRowCount() const;
    int datasetColumnCount() const;
    QString cellText(int row, const TField *field, bool *cut) const;
    void follow();
    void rebuild();
    void syncRowCount();
    void refreshMarks();
    void markRow(int row);
    void emitAllDataChanged();

    int m_rows = 0;
    int m_columns = 0;
    int m_markedRow = -1;   // row whose indicator was last painted as current
    int m_lastCurrent = -1; // current row at the last event
    bool m_notifying = false;
    bool m_detached = false;
};
