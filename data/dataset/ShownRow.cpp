// What the record watch is given of the dataset: the record shown and the key of a write.

#include "ADOQuery.h"
#include "SqlText.h"

std::optional<WatchedRow> TADOQuery::shownRow() const
{
    if (!Active() || m_state == TDataSetState::dsInsert || m_current < 0 || !m_key.present())
        return std::nullopt;
    WatchedRow row;
    row.table = updateTableOf(m_sql.Text());
    if (row.table.isEmpty())
        return std::nullopt;
    row.keyColumn = m_key.name;
    row.key = m_rows->value(m_current, m_key.column);
    if (row.key.isNull())
        return std::nullopt;
    for (const auto &field : m_fields)
        row.columns.push_back({field->FieldName(), field->DataType()});
    row.values = m_rows->row(m_current);
    return row;
}

QVariant TADOQuery::writtenRowKey() const
{
    if (!m_key.present())
        return {};
    if (m_state == TDataSetState::dsInsert)
        return m_buffer[std::size_t(m_key.column)];
    return m_current >= 0 ? m_rows->value(m_current, m_key.column) : QVariant();
}
