// Loader for PostgreSQL connections: reads the result through the driver's own libpq
// connection in single-row mode, straight into the snapshot, without a QVariant per value.
// Values come in libpq's text format and are converted as Qt's driver would convert them.

#include "LibPq.h"
#include "RowLoader.h"

#include <QByteArray>
#include <QList>
#include <charconv>
#include <memory>
#include <optional>

namespace
{

// libpq as Qt's driver loaded it; set by loadWithPostgres() before anything else runs.
const LibPq *loadedLibPq = nullptr;

const LibPq &api()
{
    return *loadedLibPq;
}

// Type identifiers of PostgreSQL's built-in types (pg_type.oid), for the types that need
// a conversion of their own.
enum : Oid {
    boolOid = 16,
    int8Oid = 20,
    int2Oid = 21,
    int4Oid = 23,
    oidOid = 26,
    float4Oid = 700,
    float8Oid = 701,
    numericOid = 1700,
};

struct ResultCloser {
    void operator()(PGresult *result) const { api().clear(result); }
};
using Result = std::unique_ptr<PGresult, ResultCloser>;

QString trimmedMessage(const char *message)
{
    QString text = QString::fromUtf8(message ? message : "").trimmed();
    return text.isEmpty() ? QStringLiteral("The database server reported an unknown failure") : text;
}

// "?" placeholders (outside quotes and comments) as libpq's "$1", "$2"...; returns how
// many there were.
int numberPlaceholders(const QString &sql, QByteArray &out)
{
    const QByteArray in = sql.toUtf8();
    out.reserve(in.size() + 16);
    int count = 0;
    qsizetype i = 0;
    const auto copyUntil = [&](qsizetype end) {
        out.append(in.constData() + i, end - i);
        i = end;
    };
    while (i < in.size()) {
        const char c = in[i];
        const char next = i + 1 < in.size() ? in[i + 1] : '\0';
        if (c == '\'' || c == '"') {
            qsizetype end = i + 1;
            while (end < in.size() && !(in[end] == c && (end + 1 >= in.size() || in[end + 1] != c)))
                end += in[end] == c ? 2 : 1;
            copyUntil(std::min<qsizetype>(end + 1, in.size()));
        } else if (c == '-' && next == '-') {
            const qsizetype end = in.indexOf('\n', i);
            copyUntil(end < 0 ? in.size() : end);
        } else if (c == '/' && next == '*') {
            const qsizetype end = in.indexOf("*/", i + 2);
            copyUntil(end < 0 ? in.size() : end + 2);
        } else if (c == '?') {
            out += '$' + QByteArray::number(++count);
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return count;
}

// The parameters in libpq's text format; a null value is a null pointer. The server infers
// each parameter's type from where it stands in the statement, as with Qt's driver.
class Parameters
{
public:
    explicit Parameters(const QVariantList &values)
    {
        m_texts.reserve(values.size());
        for (const QVariant &value : values)
            m_texts.push_back(textOf(value));
        for (const auto &text : m_texts)
            m_pointers.push_back(text ? text->constData() : nullptr);
    }
    int count() const { return static_cast<int>(m_pointers.size()); }
    const char *const *values() const { return m_pointers.data(); }

private:
    static std::optional<QByteArray> textOf(const QVariant &value)
    {
        if (!value.isValid() || value.isNull())
            return std::nullopt;
        switch (value.typeId()) {
        case QMetaType::Bool:
            return QByteArray(value.toBool() ? "true" : "false");
        case QMetaType::Double:
        case QMetaType::Float:
            return QByteArray::number(value.toDouble(), 'g', 17);
        default:
            return value.toString().toUtf8();
        }
    }

    std::vector<std::optional<QByteArray>> m_texts;
    std::vector<const char *> m_pointers;
};

// Reads the results of the statement that was sent, one row at a time, and always reads
// them to their end, so that the connection is free for the next statement whatever happens.
class ResultReader
{
public:
    explicit ResultReader(PGconn *connection) : m_connection(connection) {}
    ~ResultReader() { drain(); }
    ResultReader(const ResultReader &) = delete;
    ResultReader &operator=(const ResultReader &) = delete;

    Result next() { return Result(api().getResult(m_connection)); }
    void drain()
    {
        while (PGresult *rest = api().getResult(m_connection))
            api().clear(rest);
    }

private:
    PGconn *m_connection;
};

std::int64_t parseWhole(const char *text, int length, const QString &column)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text, text + length, value);
    if (error != std::errc() || end != text + length)
        return rowload::integerFromText(QString::fromUtf8(text, length), column); // refuses with the text
    return value;
}

// The value of an integer column from a result cell in text format.
std::int32_t integerCell(Oid type, const char *text, int length, const QString &column)
{
    switch (type) {
    case int2Oid:
    case int4Oid:
    case int8Oid:
    case oidOid: {
        const std::int64_t value = parseWhole(text, length, column);
        return value == static_cast<std::int32_t>(value) ? static_cast<std::int32_t>(value)
                                                         : rowload::integerFrom(value, column);
    }
    case boolOid:
        return length > 0 && text[0] == 't' ? 1 : 0;
    case float4Oid:
    case float8Oid:
    case numericOid: {
        bool ok = false;
        const double value = QByteArray::fromRawData(text, length).toDouble(&ok);
        if (!ok)
            return rowload::integerFromText(QString::fromUtf8(text, length), column);
        return rowload::integerFrom(value, column);
    }
    default:
        return rowload::integerFromText(QString::fromUtf8(text, length), column);
    }
}

// The text of a string column from a result cell in text format. Types that Qt's driver
// hands over as other than text read as Qt would show them.
void textCell(RowSnapshot &rows, int column, Oid type, const char *text, int length)
{
    switch (type) {
    case boolOid:
        rows.setText(column, length > 0 && text[0] == 't' ? "true" : "false");
        return;
    case float4Oid:
    case float8Oid:
    case numericOid: {
        const QByteArray shown =
            QVariant(QByteArray::fromRawData(text, length).toDouble()).toString().toUtf8();
        rows.setText(column, std::string_view(shown.constData(), static_cast<std::size_t>(shown.size())));
        return;
    }
    default:
        rows.setText(column, std::string_view(text, static_cast<std::size_t>(length)));
        return;
    }
}

struct ColumnReader {
    int source;        // column of the server's result
    Oid type;          // its type
    TFieldType target; // the snapshot column's type
};

std::vector<ColumnReader> mapResult(const PGresult *result, const LoadRequest &request)
{
    QStringList names;
    const int count = api().nfields(result);
    for (int i = 0; i < count; ++i)
        names << QString::fromUtf8(api().fname(result, i));
    const std::vector<int> map = rowload::mapColumns(request, names);
    std::vector<ColumnReader> readers;
    readers.reserve(map.size());
    for (std::size_t c = 0; c < map.size(); ++c)
        readers.push_back({map[c], api().ftype(result, map[c]), request.columns[c].type});
    return readers;
}

void appendRow(RowSnapshot &rows, const PGresult *result, const std::vector<ColumnReader> &readers,
               const LoadRequest &request)
{
    rows.beginRow();
    const int columns = static_cast<int>(readers.size());
    for (int c = 0; c < columns; ++c) {
        const ColumnReader &reader = readers[c];
        if (api().getisnull(result, 0, reader.source))
            continue; // cells start null
        const char *text = api().getvalue(result, 0, reader.source);
        const int length = api().getlength(result, 0, reader.source);
        if (reader.target == TFieldType::Integer)
            rows.setInt(c, integerCell(reader.type, text, length, request.columns[c].name));
        else
            textCell(rows, c, reader.type, text, length);
    }
}

} // namespace

namespace rowload
{

bool loadWithPostgres(void *postgresHandle, const LoadRequest &request, RowSnapshot &rows)
{
    loadedLibPq = libPq();
    if (!loadedLibPq)
        return false;
    auto *connection = static_cast<PGconn *>(postgresHandle);
    // A statement of Qt's own still being read: let Qt's driver take this one too.
    if (api().status(connection) != CONNECTION_OK || api().transactionStatus(connection) == PQTRANS_ACTIVE)
        return false;

    QByteArray sql;
    const int placeholders = numberPlaceholders(request.sql, sql);
    if (placeholders != request.values.size())
        throw EDatabaseError(QStringLiteral("The statement takes %1 parameters, %2 given")
                                 .arg(placeholders)
                                 .arg(request.values.size()));
    const Parameters parameters(request.values);
    if (!api().sendQueryParams(connection, sql.constData(), parameters.count(), nullptr, parameters.values(),
                               nullptr, nullptr, 0))
        throw EDatabaseError(trimmedMessage(api().errorMessage(connection)));
    ResultReader reader(connection);
    if (!api().setSingleRowMode(connection))
        throw EDatabaseError(QStringLiteral("The database server did not take the statement row by row"));

    std::vector<TFieldType> types;
    for (const ColumnDef &c : request.columns)
        types.push_back(c.type);
    RowSnapshot loaded(types);
    std::vector<ColumnReader> readers;
    bool mapped = false;
    while (Result result = reader.next()) {
        const ExecStatusType status = api().resultStatus(result.get());
        if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
            if (!mapped) {
                readers = mapResult(result.get(), request);
                mapped = true;
            }
            if (status == PGRES_SINGLE_TUPLE)
                appendRow(loaded, result.get(), readers, request);
        } else if (status == PGRES_COMMAND_OK || status == PGRES_EMPTY_QUERY) {
            throw EDatabaseError(QStringLiteral("The statement returns no rows to show"));
        } else {
            throw EDatabaseError(trimmedMessage(api().resultErrorMessage(result.get())));
        }
    }
    loaded.shrinkToFit();
    rows = std::move(loaded);
    return true;
}

} // namespace rowload
