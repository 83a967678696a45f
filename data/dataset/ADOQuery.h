#pragma once
// The register query (`Q_Cadastro`): SQL text with named parameters, run over a
// TADOConnection into a client-side snapshot (static cursor), with the dataset's states
// and operations. Writes are single parameterised statements with optimistic checks.
//
// Failures the dataset raises itself read "<Name>: <message>"; driver and server
// messages pass unchanged. A failed operation leaves state and values as they were.

#include "DataSource.h"
#include "Field.h"
#include "Parameters.h"
#include "PostConflict.h"
#include "ResultRefresh.h"
#include "RowSnapshot.h"
#include "RowWriter.h"
#include "SqlScanner.h"
#include "WatchedRow.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TADOConnection;
class TADOQuery;

// The query's SQL text as lines. Changing it closes the query, takes the named
// parameters anew (keeping values of names that stay) and, when the text is not empty
// and the connection is closed, tries once to open the connection, ignoring failure.
class TSqlLines
{
public:
    explicit TSqlLines(TADOQuery *owner) : m_owner(owner) {}
    void Clear();
    void Add(const QString &line);
    void setText(const QString &text); // lines split at line breaks
    QString Text() const;              // lines joined by "\n"
    int Count() const { return static_cast<int>(m_lines.size()); }
    const QString &operator[](int i) const { return m_lines[i]; }

private:
    TADOQuery *m_owner;
    QStringList m_lines;
};

class TADOQuery : public QObject
{
    Q_OBJECT
public:
    explicit TADOQuery(const QString &name, QObject *owner = nullptr);
    ~TADOQuery() override;

    QString Name() const { return objectName(); }

    TADOConnection *Connection() const { return m_connection; }
    void setConnection(TADOConnection *connection); // closes the query first

    TSqlLines &SQL() { return m_sql; }
    const TSqlLines &SQL() const { return m_sql; }
    TParameters &Parameters() { return m_parameters; }

    // The key field: the table's primary key, by which a refresh matches the rows it
    // holds with the server's ("id" unless declared otherwise; an integer field).
    void setKeyFieldName(const QString &fieldName) { m_keyFieldName = fieldName; }

    // Fields that belong together: a save that changes one of them checks all of them as
    // read, and another desk's change to any of them conflicts with this desk's.
    void addFieldsCheckedTogether(const QStringList &fieldNames);

    // Called from inside Post when the row being saved was changed or deleted elsewhere
    // in a way that does not merge by itself; returns the user's choice. Without it such
    // a save fails as a row that cannot be located. A choice that leaves the record in
    // editing (or drops it) ends Post with the silent stop (EAbort).
    void setOnPostConflict(PostConflictHook hook) { m_onPostConflict = std::move(hook); }

    // Declared (persistent) fields, in field order. Opening maps each to the result
    // column of the same name (case-insensitive); a missing one fails the open with
    // "<Name>: Field '<name>' not found". Other result columns are ignored.
    TIntegerField *addIntegerField(const QString &fieldName);
    TStringField *addStringField(const QString &fieldName, int size);
    int FieldCount() const { return static_cast<int>(m_fieldOrder.size()); }
    TField *Fields(int index) const { return m_fieldOrder[index]; }
    TField *FindField(const QString &fieldName) const;
    TField *FieldByName(const QString &fieldName) const; // throws when absent
    int fieldIndex(const TField *field) const;
    void moveField(int from, int to); // changes the field order; LayoutChange

    // States and operations.
    TDataSetState State() const { return m_state; }
    bool Active() const { return m_state != TDataSetState::dsInactive; }
    void setActive(bool on) { on ? Open() : Close(); }
    void Open();
    void Close();
    void First();
    void Prior() { MoveBy(-1); }
    void Next() { MoveBy(1); }
    void Last();
    int MoveBy(int distance); // returns the distance moved
    void Append();
    void Insert(); // a new row before the current one (the grid's Insert key)
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void Refresh();
    void CheckBrowseMode(); // ends editing or inserting: Post if modified, else Cancel
    void UpdateRecord();    // asks the bound controls to store their pending data

    bool Bof() const { return m_bof; }
    bool Eof() const { return m_eof; }
    bool IsEmpty() const { return RecordCount() == 0; }
    bool Modified() const { return m_modified; }
    int RecordCount() const; // rows of the result (a row being inserted not counted)
    int RecNo() const;       // current row, 0-based; -1 when closed or empty

    // Rows as a grid shows them, the row being inserted included at its place.
    // Reading never moves the current record.
    int displayRowCount() const;
    int displayCurrentRow() const; // -1 when closed or empty
    QVariant displayValue(int row, const TField *field) const;
    // A display row's value as text, cut to its first `maxLength` characters when longer
    // (`cut` then set); a longer text is never converted whole, so that a value of
    // hundreds of millions of characters is shown at the cost of its first ones.
    QString displayText(int row, const TField *field, qsizetype maxLength, bool *cut = nullptr) const;
    bool isInsertRow(int row) const; // the row being inserted
    // Moves the current record to a display row (ends editing first, as moves do).
    void moveToDisplayRow(int row);

    // Used by TField.
    QVariant fieldValue(const TField *field) const;
    void setFieldValue(TField *field, const QVariant &value);

    // Used by TDataSource.
    void attachDataSource(TDataSource *source);
    void detachDataSource(TDataSource *source);

    // Raises EDatabaseError "<Name>: <message>".
    [[noreturn]] void DatabaseError(const QString &message) const;

    const RowSnapshot &snapshot() const { return *m_rows; }
    // The stored record shown now (browsing or editing it), with its values as read or as
    // this dataset stored them, for the record watch; none while closed, empty or
    // inserting, or without a table or key to find it by (ShownRow.cpp).
    std::optional<WatchedRow> shownRow() const;

private:
    friend class TSqlLines;
    void sqlChanged();
    void checkActive() const;
    void checkInactive() const;
    void notify(TDataEvent event, TField *field = nullptr, int info = 0);
    void setState(TDataSetState state);
    void startInsert(int position);
    void dropEditing();
    void backToBrowse();                     // after post, cancel, delete, refresh: browsing, Bof/Eof set
    int columnOf(const TField *field) const; // snapshot column of a field
    // The snapshot row of a display row (0 or more); -1 when its values are the record
    // buffer's.
    int snapshotRowOf(int row) const;
    bool isEditing() const;
    TADOConnection &connection() const; // throws when there is none
    SqlDialect sqlDialect() const;      // how the connection's server reads the SQL text

    LoadRequest currentRequest() const; // the SQL text with the parameters' current values
    RowSnapshot readResult(const LoadRequest &request);
    // Runs a write over the connection; a write whose COMMIT went unanswered leaves the
    // values in editing and marks them unconfirmed.
    void runWrite(const RowWrite &write);
    WriteTarget writeTarget() const;
    // The key of the row a write touches (as read; the new row's when inserting).
    QVariant writtenRowKey() const;
    void postInsert();
    void postEdit();
    // After an update that found no row: re-reads the row by key and merges, asks or
    // gives up as the hook answers. Returns with the row stored; otherwise throws.
    void settleConflict(const WriteTarget &target);
    std::optional<RecordValues> readStoredRow(const WriteTarget &target, const QVariant &key);
    void settleRowGone(const WriteTarget &target);
    PostConflictChoice askAboutConflict(const PostConflict &conflict);
    // After an unconfirmed save: re-reads the result and the row that was being saved,
    // without sending the save again. True when the server holds the row as it was
    // saved (then the dataset browses it); false leaves the values in editing.
    bool settleUnconfirmed();
    // The declared key field's column in the rows (none when the dataset lacks it or it
    // is not an integer field).
    KeyColumn keyColumn() const;
    ResultRefresh resultRefresh();
    // After a refresh that failed: a command given up may still read the rows on its
    // worker, so the dataset goes on with a copy of its own.
    void keepOwnRows();
    [[noreturn]] void notStored() const;

    TSqlLines m_sql;
    TParameters m_parameters;
    TADOConnection *m_connection = nullptr;
    std::vector<std::unique_ptr<TField>> m_fields; // declaration order = snapshot columns
    std::vector<TField *> m_fieldOrder;            // current field order
    std::vector<TDataSource *> m_sources;

    TDataSetState m_state = TDataSetState::dsInactive;
    // The rows; shared with a refresh's command, which reads them on the worker.
    std::shared_ptr<RowSnapshot> m_rows = std::make_shared<RowSnapshot>();
    LoadRequest m_openRequest; // what the open result was read with; a refresh reads it again
    QStringList m_storedNames; // the open result's column names as the server spelled them
    QString m_keyFieldName = QStringLiteral("id");
    std::vector<QStringList> m_checkedTogether;
    PostConflictHook m_onPostConflict;
    KeyColumn m_key;       // the key field's column in the open result
    int m_current = -1;    // snapshot row; when inserting, the row the new one sits before
    int m_insertPos = -1;  // display position of the row being inserted
    RecordValues m_buffer; // the record being edited or inserted (snapshot column order)
    bool m_modified = false;
    bool m_unconfirmed = false; // the values being edited were sent; the COMMIT went unanswered
    bool m_bof = true;
    bool m_eof = true;
};
