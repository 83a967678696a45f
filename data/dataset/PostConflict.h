#pragma once
// A save that met another desk's change of its row: the three versions of the record (as
// this desk read it, as this desk typed it, as stored now), what merges by itself, and
// what the user is asked about through the hook the form installs on the dataset.

#include "RowSnapshot.h"
#include "RowWriter.h"

#include <QString>
#include <QVariant>
#include <functional>
#include <vector>

// A field both desks changed, to different values (or one of fields that belong together).
struct ConflictingField {
    QString fieldName;
    QVariant asRead;
    QVariant mine;
    QVariant theirs;
};

struct PostConflict {
    bool rowGone = false;                 // the row was deleted elsewhere
    std::vector<ConflictingField> fields; // none when the row is gone
};

enum class PostConflictChoice {
    KeepEditing, // back to editing, nothing changed (the safe answer)
    StoreMine,   // store this desk's values over the other desk's
    TakeTheirs,  // the other desk's values into the record, still editing
    StoreAsNew,  // row gone: insert the record under its key
    Discard,     // row gone: drop it from the result
};

using PostConflictHook = std::function<PostConflictChoice(const PostConflict &)>;

// The three versions compared column by column.
struct ThreeWayMerge {
    RecordValues merged;          // mine, with the columns only the other desk changed taken
    std::vector<int> conflicting; // both changed, differently; with their partners
};

ThreeWayMerge mergeVersions(const WriteTarget &target, const RecordValues &asRead, const RecordValues &mine,
                            const RecordValues &theirs);
