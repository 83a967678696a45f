/*
 * A dataset over one SQL text: its lines, fields and parameters are set up while it is closed.
 * Open turns the text into a positional LoadRequest, runs it through the connection and keeps the
 * rows in a shared RowSnapshot with a current row and bof/eof flags. Edit, Insert and Append fill
 * m_buffer, and Post sends it as a RowWrite before the snapshot is changed. A post that met a
 * change made elsewhere is merged with the stored row and put to the user, and an unanswered
 * COMMIT is settled by asking the server through ResultRefresh. Every change of state, position or
 * data is passed to the attached data sources through notify.
 */
#include "ADOQuery.h"

#include "ADOConnection.h"
#include "Exceptions.h"
#include "ResultRefresh.h"
#include "SqlText.h"
#include "UserAction.h"

#include <QCoreApplication>
#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

// ---------------------------------------------------------------------------------------
// SQL text

void TSqlLines::Clear()
{
    m_lines.clear();
    // Every change to the text goes through sqlChanged, which closes the query and takes the
    // parameter names anew.
    m_owner->sqlChanged();
}

void TSqlLines::Add(const QString &line)
{
    m_lines << line;
    m_owner->sqlChanged();
}

void TSqlLines::setText(const QString &text)
{
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // One trailing line break is dropped, so "a\r\nb\r\n" gives the two lines "a" and "b", not a
    // third empty one.
    if (normalised.endsWith(u'\n'))
        normalised.chop(1);
    // An empty text gives no lines, while "\n" becomes empty after the chop but still gives one
    // empty line.
    m_lines = normalised.isEmpty() && text.isEmpty() ? QStringList() : normalised.split(u'\n');
    m_owner->sqlChanged();
}

QString TSqlLines::Text() const
{
    // The lines are joined with "\n" only, so a CRLF text comes back with LF breaks and without
    // its last break.
    return m_lines.join(u'\n');
}

// ---------------------------------------------------------------------------------------
// Set-up, fields

TADOQuery::TADOQuery(const QString &name, QObject *owner) : QObject(owner), m_sql(this)
{
    setObjectName(name);
}

TADOQuery::~TADOQuery()
{
    // Walks a copy, so the list may change while each source is let go.
    const std::vector<TDataSource *> sources = m_sources;
    for (TDataSource *source : sources)
        source->setDataSet(nullptr);
}

void TADOQuery::setConnection(TADOConnection *connection)
{
    // Closing first means no rows read under the old connection outlive it.
    Close();
    const SqlDialect before = sqlDialect();
    m_connection = connection;
    // The parameters as the new connection's server reads the text, where it reads them
    // otherwise (their values stay).
    const QString text = m_sql.Text();
    // The names are compared only when the dialect changes, and are taken anew only when the two
    // readings of the same text differ.
    if (sqlDialect() != before && parameterNames(text, before) != parameterNames(text, sqlDialect()))
        m_parameters.takeNames(parameterNames(text, sqlDialect()));
}

SqlDialect TADOQuery::sqlDialect() const
{
    // Without a connection, the register's own server: the backend setting's default.
    return m_connection ? m_connection->sqlDialect() : SqlDialect::SqlServer;
}

void TADOQuery::checkInactive() const
{
    // DatabaseError throws, so the operation stops here while the dataset is open.
    if (Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
}

TIntegerField *TADOQuery::addIntegerField(const QString &fieldName)
{
    checkInactive();
    auto field = std::make_unique<TIntegerField>(this, fieldName);
    TIntegerField *raw = field.get();
    // m_fields owns the fields in creation order, and that order is each field's column in the
    // snapshot and the buffer (see columnOf). m_fieldOrder is the display order that moveField
    // rearranges.
    m_fields.push_back(std::move(field));
    m_fieldOrder.push_back(raw);
    return raw;
}

TStringField *TADOQuery::addStringField(const QString &fieldName, int size)
{
    checkInactive();
    auto field = std::make_unique<TStringField>(this, fieldName, size);
    TStringField *raw = field.get();
    m_fields.push_back(std::move(field));
    m_fieldOrder.push_back(raw);
    return raw;
}

TField *TADOQuery::FindField(const QString &fieldName) const
{
    // Case-insensitive, and the first match in display order wins when two fields share a name.
    for (TField *field : m_fieldOrder)
        if (field->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return field;
    return nullptr;
}

TField *TADOQuery::FieldByName(const QString &fieldName) const
{
    if (TField *field = FindField(fieldName))
        return field;
    // DatabaseError always throws, so control never leaves the function without a field.
    DatabaseError(QStringLiteral("Field '%1' not found").arg(fieldName));
}

int TADOQuery::fieldIndex(const TField *field) const
{
    const auto it = std::find(m_fieldOrder.begin(), m_fieldOrder.end(), field);
    return it == m_fieldOrder.end() ? -1 : static_cast<int>(it - m_fieldOrder.begin());
}

void TADOQuery::moveField(int from, int to)
{
    const int count = FieldCount();
    // An index out of range or a move onto itself is ignored, with no notification.
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    TField *moving = m_fieldOrder[from];
    m_fieldOrder.erase(m_fieldOrder.begin() + from);
    // After the erase, inserting at `to` leaves the field at index `to` of the final order: moving
    // 0 to 2 in [A, B, C] gives [B, C, A].
    m_fieldOrder.insert(m_fieldOrder.begin() + to, moving);
    notify(TDataEvent::LayoutChange);
}

int TADOQuery::columnOf(const TField *field) const
{
    // The storage column, not the display index that fieldIndex gives; moving a field never
    // changes it.
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].get() == field)
            return static_cast<int>(i);
    return -1;
}

// ---------------------------------------------------------------------------------------
// Notifications, state

void TADOQuery::attachDataSource(TDataSource *source)
{
    // A source already attached is not added twice.
    if (std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end())
        m_sources.push_back(source);
}

void TADOQuery::detachDataSource(TDataSource *source)
{
    // Removes every occurrence of the source.
    m_sources.erase(std::remove(m_sources.begin(), m_sources.end(), source), m_sources.end());
}

void TADOQuery::notify(TDataEvent event, TField *field, int info)
{
    const std::vector<TDataSource *> sources = m_sources;
    for (TDataSource *source : sources)
        if (std::find(m_sources.begin(), m_sources.end(), source) != m_sources.end())
            source->dataEvent(event, field, info);
}

void TADOQuery::setState(TDataSetState state)
{
    // Setting the same state again sends no UpdateState.
    if (state == m_state)
        return;
    m_state = state;
    notify(TDataEvent::UpdateState);
}

void TADOQuery::DatabaseError(const QString &message) const
{
    // Prefixed with the query's name, as in "q1: Field 'x' not found".
    throw EDatabaseError(QStringLiteral("%1: %2").arg(Name(), message));
}

void TADOQuery::checkActive() const
{
    if (!Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

bool TADOQuery::isEditing() const
{
    return m_state == TDataSetState::dsEdit || m_state == TDataSetState::dsInsert;
}

TADOConnection &TADOQuery::connection() const
{
    // DatabaseError throws on a null connection, so the dereference below only runs with one set.
    if (!m_connection)
        DatabaseError(QStringLiteral("Missing Connection or ConnectionString"));
    return *m_connection;
}

void TADOQuery::dropEditing()
{
    m_buffer.clear();
    m_modified = false;
    m_unconfirmed = false;
    m_insertPos = -1;
}

void TADOQuery::backToBrowse()
{
    dropEditing();
    // Both flags are true on an empty result and both false otherwise.
    m_bof = m_eof = IsEmpty();
    setState(TDataSetState::dsBrowse);
}

// ---------------------------------------------------------------------------------------
// Reading the result

LoadRequest TADOQuery::currentRequest() const
{
    const QString text = m_sql.Text();
    if (text.trimmed().isEmpty())
        DatabaseError(QStringLiteral("No SQL statement to run"));
    // One value is sent per entry of parameterOrder, in that order; a name with no parameter sends
    // a null QVariant.
    const PositionalSql positional = toPositional(text, sqlDialect());
    LoadRequest request;
    request.sql = positional.text;
    for (const QString &name : positional.parameterOrder) {
        const TParameter *parameter = m_parameters.FindParam(name);
        request.values << (parameter ? parameter->Value() : QVariant());
    }
    // The columns are asked for in storage order, matching the buffer and the snapshot.
    for (const auto &field : m_fields)
        request.columns.push_back({field->FieldName(), field->DataType()});
    return request;
}

RowSnapshot TADOQuery::readResult(const LoadRequest &request)
{
    try {
        return connection().Load(request);
    } catch (const ELoadRefused &refused) {
        // A refused load becomes an EDatabaseError carrying the query's name, and every other
        // exception passes through. DatabaseError throws, so nothing is returned after it.
        DatabaseError(refused.Message());
    }
}

void TADOQuery::Open()
{
    if (Active())
        return;
    // The state is set only after readResult succeeds, so a failed load leaves the query closed
    // and unchanged.
    LoadRequest request = currentRequest();
    RowSnapshot rows = readResult(request);
    // The key column and the request are kept as they are at open: refreshes and settling reread
    // with them.
    m_key = keyColumn();
    m_storedNames = rows.columnNames();
    m_openRequest = std::move(request);
    m_rows = std::make_shared<RowSnapshot>(std::move(rows));
    m_current = m_rows->isEmpty() ? -1 : 0;
    dropEditing();
    // bof is true after opening even when there are rows, because the current row is the first.
    m_bof = true;
    m_eof = m_rows->isEmpty();
    setState(TDataSetState::dsBrowse);
    notify(TDataEvent::ActiveChange);
    notify(TDataEvent::DataSetChange);
}

void TADOQuery::Close()
{
    if (!Active())
        return;
    // A new empty snapshot replaces the pointer, so any other holder of the old shared snapshot
    // keeps its rows.
    m_rows = std::make_shared<RowSnapshot>();
    m_current = -1;
    dropEditing();
    m_bof = m_eof = true;
    setState(TDataSetState::dsInactive);
    notify(TDataEvent::ActiveChange);
}

// ---------------------------------------------------------------------------------------
// Moves

void TADOQuery::First()
{
    checkActive();
    // A pending edit is posted or cancelled before the move.
    CheckBrowseMode();
    const int before = m_current;
    m_current = IsEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = IsEmpty();
    // The info is the distance moved: from row 5 to the first, -5; on an empty set the current row
    // is -1.
    notify(TDataEvent::DataSetScroll, nullptr, m_current - before);
}

void TADOQuery::Last()
{
    checkActive();
    CheckBrowseMode();
    const int before = m_current;
    // On an empty set this gives -1, with bof and eof both true.
    m_current = RecordCount() - 1;
    m_bof = IsEmpty();
    m_eof = true;
    notify(TDataEvent::DataSetScroll, nullptr, m_current - before);
}

int TADOQuery::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    // A move of zero sends no scroll notification, although CheckBrowseMode has already ended any
    // edit.
    if (distance == 0)
        return 0;
    if (IsEmpty()) {
        m_bof = m_eof = true;
        notify(TDataEvent::DataSetScroll, nullptr, 0);
        return 0;
    }
    const int last = RecordCount() - 1;
    // The sum is taken in 64 bits so a huge distance cannot overflow. Example: 3 rows, current 1,
    // MoveBy(5): wanted 6, target 2, eof true, result 1.
    const std::int64_t wanted = std::int64_t(m_current) + distance;
    int target = static_cast<int>(std::clamp<std::int64_t>(wanted, 0, last));
    m_bof = wanted < 0;
    m_eof = wanted > last;
    const int moved = target - m_current;
    m_current = target;
    notify(TDataEvent::DataSetScroll, nullptr, moved);
    return moved;
}

void TADOQuery::moveToDisplayRow(int row)
{
    checkActive();
    // The row is checked against the display count, which still includes a row being inserted.
    if (row == displayCurrentRow() || row < 0 || row >= displayRowCount())
        return;
    const bool wasInserting = m_state == TDataSetState::dsInsert;
    const int insertPos = m_insertPos;
    const int countBefore = RecordCount();
    CheckBrowseMode();
    int target = row;
    // Example: a row inserted at display row 2 and a click on display row 4. When CheckBrowseMode
    // cancelled the insert, the count is unchanged and the row shown at 4 is now stored row 3;
    // when it posted, the count grew and row 4 stays.
    if (wasInserting && RecordCount() == countBefore && row > insertPos)
        target = row - 1; // the new row was dropped: the rows after it moved up
    if (target < 0 || target >= RecordCount())
        return;
    // MoveBy is relative, hence the distance from the current row.
    MoveBy(target - m_current);
}

// ---------------------------------------------------------------------------------------
// Editing

void TADOQuery::CheckBrowseMode()
{
    checkActive();
    if (!isEditing())
        return;
    // Lets the attached sources write their editors' values into the buffer before it is judged.
    UpdateRecord();
    if (m_unconfirmed) {
        // Never sent again by a move or a refresh: the server is asked what it holds.
        if (!settleUnconfirmed())
            notStored();
        return;
    }
    // An edit with no value set is cancelled, not sent.
    if (m_modified)
        Post();
    else
        Cancel();
}

void TADOQuery::UpdateRecord()
{
    if (!isEditing())
        DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    // Data sources answer this event by storing their pending values with setFieldValue.
    notify(TDataEvent::UpdateRecord);
}

void TADOQuery::startInsert(int position)
{
    // One null per storage column. m_insertPos is the display row where the new row appears.
    m_buffer.assign(m_fields.size(), QVariant());
    m_insertPos = position;
    m_modified = false;
    setState(TDataSetState::dsInsert);
    notify(TDataEvent::DataSetChange);
}

void TADOQuery::Append()
{
    checkActive();
    CheckBrowseMode();
    m_bof = false;
    m_eof = true;
    startInsert(RecordCount());
}

void TADOQuery::Insert()
{
    checkActive();
    CheckBrowseMode();
    m_bof = false;
    m_eof = IsEmpty();
    // On an empty set m_current is -1, so the new row goes at position 0.
    startInsert(std::max(m_current, 0));
}

void TADOQuery::Edit()
{
    checkActive();
    if (isEditing())
        return;
    // Editing an empty set starts an insert at row 0 instead.
    if (IsEmpty()) {
        m_bof = false;
        m_eof = true;
        startInsert(0);
        return;
    }
    // The buffer starts as a copy of the current row, which is used in postEdit as the values the
    // row had when read.
    m_buffer = m_rows->row(m_current);
    m_modified = false;
    setState(TDataSetState::dsEdit);
    notify(TDataEvent::DataSetChange);
}

void TADOQuery::setFieldValue(TField *field, const QVariant &value)
{
    if (!isEditing())
        DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    const int column = columnOf(field);
    // A field that does not belong to this query is ignored.
    if (column < 0)
        return;
    m_buffer[column] = value;
    // Set even when the value equals the old one, so Post then sends the write.
    m_modified = true;
    notify(TDataEvent::RecordChange, field);
}

QVariant TADOQuery::fieldValue(const TField *field) const
{
    const int column = columnOf(field);
    if (column < 0 || !Active())
        return QVariant();
    // While editing, the buffer stands for the current row.
    if (isEditing())
        return m_buffer[column];
    if (m_current < 0)
        return QVariant();
    return m_rows->value(m_current, column);
}

void TADOQuery::Cancel()
{
    if (!isEditing())
        return;
    if (m_state == TDataSetState::dsInsert)
        m_current = IsEmpty() ? -1 : std::min(m_insertPos, RecordCount() - 1);
    backToBrowse();
    notify(TDataEvent::DataSetChange);
}

// ---------------------------------------------------------------------------------------
// Writing

WriteTarget TADOQuery::writeTarget() const
{
    WriteTarget target;
    // The table comes from the current SQL text; a text naming none cannot be written.
    target.table = updateTableOf(m_sql.Text());
    if (target.table.isEmpty())
        DatabaseError(QCoreApplication::translate("TADOQuery", "The SQL text names no table to write to"));
    for (const auto &field : m_fields)
        target.columns.push_back({field->FieldName(), field->DataType()});
    target.storedNames = m_storedNames;
    target.keyColumn = keyColumn().column;
    for (const QStringList &names : m_checkedTogether) {
        std::vector<int> group;
        // Names with no field are skipped, so a group may end up smaller or empty.
        for (const QString &name : names)
            if (const TField *field = FindField(name))
                group.push_back(columnOf(field));
        target.checkedTogether.push_back(std::move(group));
    }
    return target;
}

void TADOQuery::addFieldsCheckedTogether(const QStringList &fieldNames)
{
    m_checkedTogether.push_back(fieldNames);
}

void TADOQuery::runWrite(const RowWrite &write)
{
    RowWrite told = write;
    // The key sent is writtenRowKey(), not whatever the caller put in the write.
    told.rowKey = writtenRowKey();
    try {
        connection().Write(told);
    } catch (const EUnconfirmedWrite &) {
        // Only a write made while editing is marked; a Delete in browse state leaves the flag
        // false. The exception is rethrown either way.
        m_unconfirmed = isEditing();
        throw;
    }
}

void TADOQuery::Post()
{
    UpdateRecord();
    // A previous Post went unanswered: the server is asked first, and only a save it does not hold
    // is sent again.
    if (m_unconfirmed && settleUnconfirmed())
        return; // stored after all: browsing the saved row
    if (m_state == TDataSetState::dsInsert)
        postInsert();
    else
        postEdit();
    // Reached only when the write succeeded; an exception leaves the edit open with its buffer.
    backToBrowse();
    notify(TDataEvent::DataSetChange);
}

void TADOQuery::postInsert()
{
    runWrite(insertWrite(writeTarget(), m_buffer));
    // The snapshot changes only after the server took the row, at the display position the new row
    // was shown.
    m_rows->insertRow(m_insertPos, m_buffer);
    m_current = m_insertPos;
}

void TADOQuery::postEdit()
{
    const WriteTarget target = writeTarget();
    const std::optional<RowWrite> write = updateWrite(target, m_rows->row(m_current), m_buffer);
    // When updateWrite gives no write, nothing is sent and the snapshot row is left as it is.
    if (!write)
        return;
    try {
        runWrite(*write);
    } catch (const ERowNotLocated &notLocated) {
        // Only a save that matched no row, with a conflict handler set and a non-null key in the
        // row as read, is settled; several matches and other failures are rethrown.
        const bool keyed = target.keyColumn >= 0 && !m_rows->isNull(m_current, target.keyColumn);
        if (!notLocated.noneMatched() || !m_onPostConflict || !keyed)
            throw;
        settleConflict(target);
        return;
    }
    // The snapshot row takes the buffer only after the server accepted the update.
    m_rows->setRow(m_current, m_buffer);
}

void TADOQuery::settleConflict(const WriteTarget &target)
{
    // Each round meets a change made elsewhere since the previous one; a register that
    // keeps changing under the save ends it with the usual message, values kept.
    constexpr int maxRounds = 8;
    for (int round = 0; round < maxRounds; ++round) {
        const RecordValues asRead = m_rows->row(m_current);
        // Each round rereads the row by its key; the row as read is the last stored version this
        // dataset knew.
        const std::optional<RecordValues> stored = readStoredRow(target, asRead[target.keyColumn]);
        if (!stored) {
            settleRowGone(target);
            return;
        }
        ThreeWayMerge merge = mergeVersions(target, asRead, m_buffer, *stored);
        // Conflicting columns are put to the user with their value as read, the buffer's value and
        // the stored one.
        if (!merge.conflicting.empty()) {
            PostConflict conflict;
            for (const int c : merge.conflicting)
                conflict.fields.push_back({target.columns[c].name, asRead[c], m_buffer[c], (*stored)[c]});
            const PostConflictChoice choice = askAboutConflict(conflict);
            // Taking theirs puts the stored values into the conflicting columns, shows the stored
            // row and keeps the edit open, modified, so the user can post the merged values.
            if (choice == PostConflictChoice::TakeTheirs) {
                for (const int c : merge.conflicting)
                    merge.merged[c] = (*stored)[c];
                m_rows->setRow(m_current, *stored);
                m_buffer = std::move(merge.merged);
                m_modified = true;
                notify(TDataEvent::DataSetChange);
            }
            // Every choice other than StoreMine ends the post with EAbort, leaving the dataset in
            // edit.
            if (choice != PostConflictChoice::StoreMine)
                throw EAbort();
        }
        // From here the save is checked against what is stored now.
        m_rows->setRow(m_current, *stored);
        m_buffer = std::move(merge.merged);
        const std::optional<RowWrite> write = updateWrite(target, *stored, m_buffer);
        try {
            // A merge that leaves nothing to write sends nothing, and the snapshot row still takes
            // the buffer.
            if (write)
                runWrite(*write);
        } catch (const ERowNotLocated &notLocated) {
            if (!notLocated.noneMatched())
                throw;
            continue; // moved again meanwhile: settled again
        }
        m_rows->setRow(m_current, m_buffer);
        return;
    }
    // Eight rounds that each found the row changed again end the post with the not-found text,
    // keeping the values.
    throw ERowNotLocated(rowNotFoundMessage());
}

std::optional<RecordValues> TADOQuery::readStoredRow(const WriteTarget &target, const QVariant &key)
{
    QStringList names;
    LoadRequest request;
    for (const ColumnDef &column : target.columns) {
        names << column.name;
        request.columns.push_back(column);
    }
    // Example: columns id and name of table t, key id: "SELECT id, name FROM t WHERE id = ?" with
    // the key as its one value.
    request.sql =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
            .arg(names.join(QStringLiteral(", ")), target.table, target.columns[target.keyColumn].name);
    request.values << key;
    const RowSnapshot rows = readResult(request);
    // A row that matches no key gives nullopt, which settleConflict treats as the row having gone.
    if (rows.rowCount() > 1) // a table whose key is not unique: no one row to settle with
        throw ERowNotLocated(rowNotUniqueMessage(false), false);
    if (rows.rowCount() == 0)
        return std::nullopt;
    return rows.row(0);
}

void TADOQuery::settleRowGone(const WriteTarget &target)
{
    // The user is asked with a conflict that lists no fields.
    switch (askAboutConflict(PostConflict{true, {}})) {
    case PostConflictChoice::StoreAsNew:
        // The buffer is stored as a new row and replaces the snapshot row; Post then returns to
        // browsing.
        runWrite(insertWrite(target, m_buffer));
        m_rows->setRow(m_current, m_buffer);
        return;
    case PostConflictChoice::Discard:
        // The row is dropped locally too, the dataset goes back to browsing, and EAbort keeps Post
        // from going on.
        m_rows->removeRow(m_current);
        m_current = std::min(m_current, RecordCount() - 1);
        backToBrowse();
        notify(TDataEvent::DataSetChange);
        throw EAbort();
    default:
        throw EAbort();
    }
}

PostConflictChoice TADOQuery::askAboutConflict(const PostConflict &conflict)
{
    // Reached only from postEdit after it checked that m_onPostConflict is set.
    const PostConflictChoice choice = m_onPostConflict(conflict);
    UserAction::startAfresh(); // the time the user took to answer is not the server's
    return choice;
}

void TADOQuery::Delete()
{
    checkActive();
    // Deleting a row not yet inserted only cancels it; nothing is sent.
    if (m_state == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (IsEmpty())
        DatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    // Sent to the server first; the snapshot loses the row only when the write succeeded.
    runWrite(deleteWrite(writeTarget(), m_rows->row(m_current)));
    m_rows->removeRow(m_current);
    // Deleting the last of 3 rows leaves row 1 current; deleting the only row leaves -1.
    m_current = std::min(m_current, RecordCount() - 1);
    backToBrowse();
    notify(TDataEvent::DataSetChange);
}

// ---------------------------------------------------------------------------------------
// Refresh

KeyColumn TADOQuery::keyColumn() const
{
    const TField *key = FindField(m_keyFieldName);
    // Only an integer field serves as the key; otherwise the KeyColumn is empty.
    if (!key || key->DataType() != TFieldType::Integer)
        return {};
    return {columnOf(key), key->FieldName()};
}

ResultRefresh TADOQuery::resultRefresh()
{
    // Uses the request Open ran, so a refresh rereads with the parameter values it opened with.
    return ResultRefresh(connection(), m_openRequest, updateTableOf(m_sql.Text()), m_key);
}

void TADOQuery::Refresh()
{
    checkActive();
    // An unanswered save is never reread past: the server is asked whether it holds it, and if
    // not, notStored throws and the edit stays open.
    if (isEditing() && m_unconfirmed) {
        UpdateRecord();
        if (!settleUnconfirmed())
            notStored();
        return;
    }
    // Other pending edits are posted or cancelled before the reread.
    CheckBrowseMode();
    RefreshedRows fresh;
    try {
        fresh = resultRefresh().reread(m_rows, m_current);
    } catch (const ELoadRefused &refused) {
        // On every failure the dataset keeps a snapshot of its own, which keepOwnRows ensures.
        keepOwnRows();
        DatabaseError(refused.Message());
    } catch (...) {
        keepOwnRows();
        throw;
    }
    // An in-place result is applied to the current snapshot; otherwise the snapshot is replaced.
    if (fresh.inPlace)
        fresh.applyTo(*m_rows);
    else
        m_rows = std::make_shared<RowSnapshot>(std::move(fresh.rows));
    m_current = fresh.current;
    backToBrowse();
    notify(TDataEvent::DataSetChange);
}

void TADOQuery::keepOwnRows()
{
    // When another holder shares the snapshot, a copy of its own replaces it, so later changes
    // here do not reach that holder.
    if (m_rows.use_count() > 1)
        m_rows = std::make_shared<RowSnapshot>(std::as_const(*m_rows));
}

bool TADOQuery::settleUnconfirmed()
{
    // Cleared before asking, so it stays cleared even when the check throws.
    m_unconfirmed = false;
    const bool inserting = m_state == TDataSetState::dsInsert;
    SettledSave settled;
    try {
        settled = resultRefresh().settle(m_rows, m_current, m_buffer, inserting, m_insertPos);
    } catch (const ELoadRefused &refused) {
        keepOwnRows();
        DatabaseError(refused.Message());
    } catch (...) {
        keepOwnRows();
        throw;
    }
    // The snapshot is replaced by the settled rows in every outcome.
    m_rows = std::make_shared<RowSnapshot>(std::move(settled.rows));
    m_current = settled.current;
    switch (settled.outcome) {
    case SettledSave::Outcome::Stored:
        backToBrowse();
        notify(TDataEvent::DataSetChange);
        return true;
    case SettledSave::Outcome::EditedRowGone:
        backToBrowse();
        notify(TDataEvent::DataSetChange);
        // The edited row no longer exists: the dataset is back in browse state and the not-found
        // text is thrown.
        throw EDatabaseError(rowNotFoundMessage());
    case SettledSave::Outcome::NotStored:
        break;
    }
    // Not stored: the edit stays open, and an insert takes the position the settled rows give it.
    if (inserting)
        m_insertPos = settled.insertPos;
    notify(TDataEvent::DataSetChange);
    return false;
}

void TADOQuery::notStored() const
{
    // Always throws, leaving the dataset's state as it is.
    throw EDatabaseError(QCoreApplication::translate(
        "TADOQuery", "The save was not stored; the values are still in the form and Gravar saves them."));
}

// ---------------------------------------------------------------------------------------
// Positions and grid access

int TADOQuery::RecordCount() const
{
    // A closed query counts no records.
    return Active() ? m_rows->rowCount() : 0;
}

int TADOQuery::RecNo() const
{
    // The row being inserted has no record number yet.
    if (!Active() || m_state == TDataSetState::dsInsert)
        return -1;
    return m_current;
}

int TADOQuery::displayRowCount() const
{
    // The row being inserted is shown as one extra row.
    return RecordCount() + (m_state == TDataSetState::dsInsert ? 1 : 0);
}

int TADOQuery::displayCurrentRow() const
{
    if (!Active())
        return -1;
    return m_state == TDataSetState::dsInsert ? m_insertPos : m_current;
}

bool TADOQuery::isInsertRow(int row) const
{
    return m_state == TDataSetState::dsInsert && row == m_insertPos;
}

int TADOQuery::snapshotRowOf(int row) const
{
    if (m_state == TDataSetState::dsInsert) {
        if (row == m_insertPos)
            return -1;
        // Example: an insert at display row 2 shows the buffer there, stored row 2 at display row
        // 3 and stored row 1 at display row 1.
        return row > m_insertPos ? row - 1 : row;
    }
    // The row being edited is shown from the buffer, not the snapshot.
    if (m_state == TDataSetState::dsEdit && row == m_current)
        return -1;
    return row;
}

QVariant TADOQuery::displayValue(int row, const TField *field) const
{
    const int column = columnOf(field);
    if (column < 0 || !Active() || row < 0)
        return QVariant();
    const int stored = snapshotRowOf(row);
    if (stored < 0)
        return m_buffer[column];
    // A display row past the stored rows shows nothing.
    if (stored >= m_rows->rowCount())
        return QVariant();
    return m_rows->value(stored, column);
}

namespace
{

// The first `maxLength` UTF-16 characters of a text, a surrogate pair never split.
QString firstCharacters(QString text, qsizetype maxLength, bool *cut)
{
    if (text.size() <= maxLength)
        return text;
    // `cut` is only ever set true here; displayText resets it.
    if (cut)
        *cut = true;
    qsizetype end = maxLength;
    // Example: maxLength 3 on "ab" followed by a surrogate pair at positions 2 and 3 keeps only
    // "ab".
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    text.truncate(end);
    return text;
}

// The same of UTF-8 bytes, of which only the start is converted. A UTF-16 character takes
// at most three bytes, so 3 * (maxLength + 2) bytes hold more than maxLength whole ones
// even when they end inside a character.
QString firstCharacters(std::string_view utf8, qsizetype maxLength, bool *cut)
{
    // Example: maxLength 10 converts at most the first 36 bytes; substr takes the whole text when
    // it is shorter.
    const std::string_view start = utf8.substr(0, 3 * (static_cast<std::size_t>(maxLength) + 2));
    return firstCharacters(QString::fromUtf8(start.data(), static_cast<qsizetype>(start.size())), maxLength,
                           cut);
}

} // namespace

QString TADOQuery::displayText(int row, const TField *field, qsizetype maxLength, bool *cut) const
{
    // Reset first, so `cut` is true only when this call shortened the text.
    if (cut)
        *cut = false;
    const int column = columnOf(field);
    if (column < 0 || !Active() || row < 0)
        return QString();
    const int stored = snapshotRowOf(row);
    if (stored < 0)
        return firstCharacters(m_buffer[column].toString(), maxLength, cut);
    // A null stored value shows as an empty text.
    if (stored >= m_rows->rowCount() || m_rows->isNull(stored, column))
        return QString();
    // Values other than text are converted whole and never cut.
    if (m_rows->columnType(column) != TFieldType::String)
        return m_rows->value(stored, column).toString();
    // Text is read from its stored UTF-8 bytes, of which only the start is decoded.
    return firstCharacters(m_rows->textBytes(stored, column), maxLength, cut);
}

// ---------------------------------------------------------------------------------------
// SQL text changes

void TADOQuery::sqlChanged()
{
    Close();
    const QString text = m_sql.Text();
    // The parameters are renamed to match the new text, and their values stay where names remain.
    m_parameters.takeNames(parameterNames(text, sqlDialect()));
    // A blank text, no connection or a connection already open needs no connecting.
    if (text.trimmed().isEmpty() || !m_connection || m_connection->Connected())
        return;
    try {
        m_connection->setConnected(true); // lets the server describe the parameters
    } catch (...) {
        // A failure here is reported when the query is opened.
    }
}
