// The rows as text for other programs: a spreadsheet must read every cell as the grid
// shows it, split nowhere else and run no formula.

#include "TableText.h"

#include <QTest>

using TableText::ColumnKind;

// Each case builds a two-column table and checks the exact output of both CSV forms and of the
// tab-separated copy, so a change in quoting, prefixing or line endings fails here.
class TableTextTest : public QObject
{
    Q_OBJECT

private slots:
    void cellsAsWritten_data();
    void cellsAsWritten();
    void titlesAndLinesOfAWholeTable();
};

void TableTextTest::cellsAsWritten_data()
{
    QTest::addColumn<bool>("number");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("commaCsv");     // the field in a ','-separated file
    QTest::addColumn<QString>("semicolonCsv"); // ... in a ';'-separated file
    QTest::addColumn<QString>("copied");       // ... in the tab-separated copy

    // `both` gives one expected field to all three outputs, so every case below expects the same
    // field whether the separator is ',', ';' or a tab; a text holding either separator or a tab
    // is therefore quoted in all three.
    const auto both = [](const char *name, bool number, const QString &value, const QString &field) {
        QTest::newRow(name) << number << value << field << field << field;
    };
    both("plain text", false, "RIO DE JANEIRO", "RIO DE JANEIRO");
    both("comma", false, "TERMINAL 1, ALA B", "\"TERMINAL 1, ALA B\"");
    both("semicolon", false, "GOIÂNIA; GO", "\"GOIÂNIA; GO\"");
    both("tab inside", false, "A\tB", "\"A\tB\"");
    // Quotes inside a quoted field are doubled: SANTA GENOVEVA "GYN" becomes "SANTA GENOVEVA
    // ""GYN""".
    both("quotes doubled", false, "SANTA GENOVEVA \"GYN\"", "\"SANTA GENOVEVA \"\"GYN\"\"\"");
    both("line feed", false, "ALA\nB", "\"ALA\nB\"");
    both("carriage return inside", false, "ALA\r\nB", "\"ALA\r\nB\"");
    // Text starting with =, +, - or @ gains a leading apostrophe so a spreadsheet keeps it as
    // text; quoting is then applied to the prefixed text, as the HYPERLINK case shows with its
    // quotes doubled inside.
    both("formula", false, "=1+1", "'=1+1");
    both("formula with quotes and a separator", false, "=HYPERLINK(\"http://x.example\";\"clique\")",
         "\"'=HYPERLINK(\"\"http://x.example\"\";\"\"clique\"\")\"");
    both("plus", false, "+55 21 5555", "'+55 21 5555");
    both("minus", false, "-5", "'-5");
    both("at", false, "@SUM(A1)", "'@SUM(A1)");
    // A leading tab or carriage return also gets the apostrophe, and that character then makes the
    // field quoted.
    both("leading tab", false, "\t=1", "\"'\t=1\"");
    both("leading carriage return", false, "\r=1", "\"'\r=1\"");
    // Only the first character is checked: a sign later in the text is left alone.
    both("sign later in the text", false, "SAO-PAULO=SP", "SAO-PAULO=SP");
    both("apostrophe already there", false, "'=1", "'=1");
    both("empty text", false, "", "");
    // In a Number column a signed value is written as it stands, while text that is not a number
    // there, such as =1+1, still gets the apostrophe.
    both("negative number", true, "-5", "-5");
    both("signed number", true, "+7", "+7");
    both("empty number", true, "", "");
    both("not a number in a number column", true, "=1+1", "'=1+1");
}

// One table per case: the exact bytes of the CSV files and of the copy.
void TableTextTest::cellsAsWritten()
{
    QFETCH(bool, number);
    QFETCH(QString, value);
    QFETCH(QString, commaCsv);
    QFETCH(QString, semicolonCsv);
    QFETCH(QString, copied);
    // The second column is always a Number column holding "1", so each case also checks the
    // separator and the line end that follow the field.
    const TableText::Table table{{QStringLiteral("v"), QStringLiteral("n")},
                                 {number ? ColumnKind::Number : ColumnKind::Text, ColumnKind::Number},
                                 {{value, QStringLiteral("1")}}};
    // Both CSV outputs start with this byte-order mark and end each line with CRLF; the
    // tab-separated copy has neither mark and ends each line with "\n".
    const QByteArray bom("\xEF\xBB\xBF");
    QCOMPARE(TableText::csv(table, u','), bom + "v,n\r\n" + commaCsv.toUtf8() + ",1\r\n");
    QCOMPARE(TableText::csv(table, u';'), bom + "v;n\r\n" + semicolonCsv.toUtf8() + ";1\r\n");
    QCOMPARE(TableText::tabSeparated(table), "v\tn\n" + copied + "\t1\n");
}

// The separator follows the locale; the titles come first; every row ends its line.
void TableTextTest::titlesAndLinesOfAWholeTable()
{
    const TableText::Table table{
        {QStringLiteral("id"), QStringLiteral("cidadeSede")},
        {ColumnKind::Number, ColumnKind::Text},
        {{QStringLiteral("1"), QStringLiteral("RIO")}, {QStringLiteral("2"), QStringLiteral("-RIO")}}};
    QCOMPARE(TableText::csvSeparatorFor(QLocale(QStringLiteral("pt_BR"))), QChar(u';'));
    QCOMPARE(TableText::csvSeparatorFor(QLocale(QStringLiteral("en_US"))), QChar(u','));
    // Row 2's "-RIO" sits in a Text column and is prefixed, while the ids in the Number column are
    // written unchanged.
    QCOMPARE(TableText::csv(table, u';'), QByteArray("\xEF\xBB\xBFid;cidadeSede\r\n1;RIO\r\n2;'-RIO\r\n"));
    QCOMPARE(TableText::tabSeparated(table), QStringLiteral("id\tcidadeSede\n1\tRIO\n2\t'-RIO\n"));
}

QTEST_GUILESS_MAIN(TableTextTest)
#include "test_table_text.moc"
