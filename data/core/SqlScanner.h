#pragma once
// Reading SQL text the way each of the program's servers reads it: which parts are quoted
// text, quoted names, comments and parameters, and which are the statement's own words.
// Every place that reads SQL text (named parameters, "?" numbering, the text search, the
// cutting of scripts, the table a query reads) walks the text with this scanner.
//
//   all:         'text' ('' inside stands for a quote), "name" ("" likewise), -- comments
//                up to the line's end, /* comments */, "?" parameters
//   SQLite:      also [name] (no escape inside) and `name` (`` inside)
//   PostgreSQL:  also E'text' with backslash escapes (a backslash in 'text' is itself, as
//                with standard_conforming_strings on), $$text$$ and $tag$text$tag$, and
//                block comments that nest
//   SQL Server:  also [name] (]] inside stands for a bracket), and block comments nest
//
// A quote or block comment that is never closed runs to the end of the text. ":name"
// parameters are found only when asked for; "::" (a cast, or SQL Server's "type::method")
// is not one.

#include <QStringView>

enum class SqlDialect { Sqlite, Postgres, SqlServer };

struct SqlToken {
    enum class Kind {
        Code,           // the statement's own words, numbers, operators and blanks
        QuotedText,     // a text literal, quotes included
        QuotedName,     // a quoted identifier, quotes or brackets included
        Comment,        // "--" up to the line break (excluded), or a block comment
        Parameter,      // "?"
        NamedParameter, // ":name", when asked for
    };
    Kind kind = Kind::Code;
    qsizetype start = 0;
    qsizetype end = 0;         // just past the token
    bool unterminated = false; // a quote or block comment that runs to the end of the text
};

class SqlScanner
{
public:
    enum class NamedParameters { Ignored, Found };

    // `sql` must outlive the scanner.
    SqlScanner(QStringView sql, SqlDialect dialect, NamedParameters named = NamedParameters::Ignored);

    // The next token, which starts where the last one ended; false at the end of the text.
    bool next(SqlToken &token);

    // Letters, digits, "_" and "$": what a bare name or keyword is made of.
    static bool isWordCharacter(QChar c);
    // What a ":name" parameter's name is made of: letters, digits and "_".
    static bool isParameterNameCharacter(QChar c);

private:
    qsizetype quotedEnd(qsizetype at, QChar close, bool doubledCloses) const;
    qsizetype escapedTextEnd(qsizetype at) const;
    qsizetype dollarTagEnd(qsizetype at) const;
    qsizetype dollarQuotedEnd(qsizetype at, qsizetype tagEnd) const;
    qsizetype lineCommentEnd(qsizetype at) const;
    qsizetype blockCommentEnd(qsizetype at) const;
    qsizetype namedParameterEnd(qsizetype at) const;
    bool take(const SqlToken &found, SqlToken &token);
    // The token that starts at `at` when it is not code; false when `at` is code.
    bool special(qsizetype at, SqlToken &token) const;
    QChar charAt(qsizetype i) const { return i >= 0 && i < m_sql.size() ? m_sql[i] : QChar(); }

    QStringView m_sql;
    SqlDialect m_dialect;
    NamedParameters m_named;
    qsizetype m_at = 0;
    // Whether the code just read ends in a word: "E'" and "$" then continue it instead of
    // starting a quote (PostgreSQL).
    bool m_afterWord = false;
    // A token that ended the last code token, found while reading it.
    bool m_hasPending = false;
    SqlToken m_pending;
};
