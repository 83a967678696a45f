#pragma once
// Re-reading an open result from the server ("&Atualizar"), and settling a save whose
// COMMIT went unanswered, apart from the dataset's states: what is read and how the held
// rows follow it. The dataset applies the outcome (TADOQuery::Refresh and Post).
//
// Rows are matched by the result's key column (the table's primary key, declared by the
// dataset); without one the query's own result replaces the held rows.

#include "Commands.h"
#include "RowSnapshot.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class TADOConnection;

// The result's key: an integer column of the rows, and its name in the table.
struct KeyColumn {
    int column = -1; // -1: the result has no key column
    QString name;
    bool present() const { return column >= 0; }
};

struct RefreshedRows {
    RowSnapshot rows; // the held rows with the server's values (resynchronised by key)
    int current = -1; // the row that was current, or the nearest one kept
    RowSnapshot byId; // the rows read by key (those asked for among them)
    // The held rows stay, in their order: those `replaced` names (ascending) take the
    // values of `rows`, in order; the others are as the server holds them.
    bool inPlace = false;
    std::vector<int> replaced = {};
    void applyTo(RowSnapshot &held) const;
};

// How an unconfirmed save turned out.
struct SettledSave {
    enum class Outcome {
        Stored,        // the server holds the row as it was saved: `current` is that row
        NotStored,     // the values stay in editing; `current`/`insertPos` place them
        EditedRowGone, // the row being edited is no longer on the server
    };
    Outcome outcome = Outcome::NotStored;
    RowSnapshot rows;
    int current = -1;
    int insertPos = -1;
};

class ResultRefresh
{
public:
    // `query` is what the result was opened with; `table` the table a row is read from by
    // key (empty: none).
    ResultRefresh(TADOConnection &connection, LoadRequest query, QString table, KeyColumn key);

    // Reads the query again (and by key the held rows it no longer returns, and the keys
    // of `alsoRead`), in one command. Throws what the connection throws. `held` is shared
    // with the command (it may outlast a command given up) and read, never changed.
    RefreshedRows reread(std::shared_ptr<const RowSnapshot> held, int current,
                         const std::vector<std::int32_t> &alsoRead = {}) const;

    // After a save whose COMMIT went unanswered: re-reads as above, with the saved row's
    // key, without sending the save again. `saved` holds the values sent; `inserting`
    // tells an insert (at display position `insertPos`) from an edit of row `current`.
    SettledSave settle(std::shared_ptr<const RowSnapshot> held, int current, const RecordValues &saved,
                       bool inserting, int insertPos) const;

private:
    TADOConnection &m_connection;
    LoadRequest m_query;
    QString m_table;
    KeyColumn m_key;
};
