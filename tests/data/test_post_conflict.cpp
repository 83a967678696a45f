// Two desks on one register, each a dataset on its own connection: a save changes and
// checks only what its desk changed, merges what only the other desk changed, and hands a
// real conflict (or a row deleted elsewhere) to the hook the form installs, within the
// save's own command budget; the user's time over the answer is not the server's.

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "ConnectionString.h"
#include "Exceptions.h"
#include "TestDatabase.h"
#include "UserAction.h"

#include <QTest>
#include <functional>
#include <optional>

Q_DECLARE_METATYPE(PostConflictChoice)

namespace
{

const QString kRow2 = QStringLiteral("2|20|SAO PAULO|GUARULHOS|80");
const QString kNotLocated = QStringLiteral(
    "Row cannot be located for updating. Some values may have been changed since it was last read.");

QString text(const QVariant &value)
{
    return value.isNull() ? QStringLiteral("<null>") : value.toString();
}

// A conflict as the hook sees it: "field: as read/mine/theirs; ..." or "row gone".
QString describe(const PostConflict &conflict)
{
    if (conflict.rowGone)
        return QStringLiteral("row gone");
    QStringList fields;
    for (const ConflictingField &field : conflict.fields)
        fields << QStringLiteral("%1: %2/%3/%4")
                      .arg(field.fieldName, text(field.asRead), text(field.mine), text(field.theirs));
    return fields.join(QStringLiteral("; "));
}

std::unique_ptr<TADOConnection> connectWithin(const TestDatabase &db, int commandTimeoutSeconds)
{
    ConnectionSettings settings = db.settings();
    if (commandTimeoutSeconds > 0)
        settings.commandTimeoutSeconds = commandTimeoutSeconds;
    auto connection = std::make_unique<TADOConnection>(settings);
    connection->setConnectionString(buildConnectionString(settings, db.databaseName()));
    connection->Open();
    return connection;
}

struct Desk {
    explicit Desk(const TestDatabase &db, int commandTimeoutSeconds = 0)
        : connection(connectWithin(db, commandTimeoutSeconds))
    {
        query.setConnection(connection.get());
        for (const char *name : {"id", "codigo"})
            query.addIntegerField(QString::fromLatin1(name));
        query.addStringField(QStringLiteral("cidadeSede"), 100);
        query.addStringField(QStringLiteral("aeroportoSede"), 100);
        query.addIntegerField(QStringLiteral("quantidadeDeAvioes"));
        query.addFieldsCheckedTogether({QStringLiteral("cidadeSede"), QStringLiteral("aeroportoSede")});
        query.SQL().setText(QStringLiteral("select * from CadastroCompanhiaAerea2 order by id"));
        query.Open();
    }
    // The record as the desk shows it: "id|codigo|cidadeSede|aeroportoSede|quantidadeDeAvioes".
    QString shown() const
    {
        QStringList values;
        for (int f = 0; f < query.FieldCount(); ++f)
            values << text(query.Fields(f)->Value());
        return values.join(QLatin1Char('|'));
    }
    // Answers conflicts with `choices` in turn (KeepEditing once they run out), noting each.
    void answerWith(QList<PostConflictChoice> choices)
    {
        query.setOnPostConflict([this, choices](const PostConflict &conflict) mutable {
            asked << describe(conflict);
            if (whileAsked)
                std::exchange(whileAsked, nullptr)();
            return choices.isEmpty() ? PostConflictChoice::KeepEditing : choices.takeFirst();
        });
    }
    // Post as a click runs it: "stored", "silent stop" or the failure's message.
    QString post()
    {
        UserAction click;
        try {
            query.Post();
        } catch (const EAbort &) {
            return QStringLiteral("silent stop");
        } catch (const Exception &failure) {
            return failure.Message();
        }
        return QStringLiteral("stored");
    }

    std::unique_ptr<TADOConnection> connection;
    TADOQuery query{QStringLiteral("Q_Cadastro")};
    QStringList asked;
    std::function<void()> whileAsked; // runs once, while the user is being asked
};

void seed(const TestDatabase &db)
{
    db.exec(
        QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 VALUES (1, 10, 'RIO DE JANEIRO', 'GALEAO', 50)"));
    db.exec(
        QStringLiteral("INSERT INTO CadastroCompanhiaAerea2 VALUES (2, 20, 'SAO PAULO', 'GUARULHOS', 80)"));
}

// Types `values` ("field=value,...") into the desk's current record, in editing.
void type(Desk &desk, const QString &values)
{
    desk.query.Edit();
    for (const QString &pair : values.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList nameValue = pair.split(QLatin1Char('='));
        desk.query.FieldByName(nameValue[0])->setAsString(nameValue[1]);
    }
}

} // namespace

class PostConflictTest : public QObject
{
    Q_OBJECT

private slots:
    void settling_data();
    void settling();
    void choiceThatKeepsEditingLeavesTheNextSave_data();
    void choiceThatKeepsEditingLeavesTheNextSave();
    void rowThatMovesAgainIsSettledAgain();
    void timeSpentAnsweringIsNotTheServers();
};

void PostConflictTest::settling_data()
{
    QTest::addColumn<QString>("otherDesk"); // SET clause for row 1 run by the other desk, or "delete"
    QTest::addColumn<QString>("typed");     // what this desk typed into row 1
    QTest::addColumn<bool>("hooked");       // the form's hook installed
    QTest::addColumn<PostConflictChoice>("choice");
    QTest::addColumn<QString>("asked"); // the conflict the hook was shown ("" not asked)
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("stored"); // row 1 on the server afterwards ("" none)
    QTest::addColumn<QString>("shown");  // what this desk shows afterwards
    QTest::addColumn<QString>("state");

    const auto keep = PostConflictChoice::KeepEditing;
    QTest::newRow("unrelated fields, no hook: the condition checks only mine")
        << "quantidadeDeAvioes = 55"
        << "codigo=11" << false << keep << ""
        << "stored"
        << "1|11|RIO DE JANEIRO|GALEAO|55"
        << "1|11|RIO DE JANEIRO|GALEAO|50"
        << "browse";
    QTest::newRow("same field alike, other field theirs: merged without asking")
        << "cidadeSede = 'NITEROI', quantidadeDeAvioes = 55"
        << "cidadeSede=NITEROI" << true << keep << ""
        << "stored"
        << "1|10|NITEROI|GALEAO|55"
        << "1|10|NITEROI|GALEAO|55"
        << "browse";
    QTest::newRow("city against airport, no hook: today's error")
        << "aeroportoSede = 'SANTOS DUMONT'"
        << "cidadeSede=NITEROI" << false << keep << "" << kNotLocated
        << "1|10|RIO DE JANEIRO|SANTOS DUMONT|50"
        << "1|10|NITEROI|GALEAO|50"
        << "edit";
    QTest::newRow("city against airport: both shown, kept editing")
        << "aeroportoSede = 'SANTOS DUMONT'"
        << "cidadeSede=NITEROI" << true << keep
        << "cidadeSede: RIO DE JANEIRO/NITEROI/RIO DE JANEIRO; aeroportoSede: GALEAO/GALEAO/SANTOS DUMONT"
        << "silent stop"
        << "1|10|RIO DE JANEIRO|SANTOS DUMONT|50"
        << "1|10|NITEROI|GALEAO|50"
        << "edit";
    QTest::newRow("same field differently: mine stored, their other field kept")
        << "codigo = 12, quantidadeDeAvioes = 55"
        << "codigo=11" << true << PostConflictChoice::StoreMine << "codigo: 10/11/12"
        << "stored"
        << "1|11|RIO DE JANEIRO|GALEAO|55"
        << "1|11|RIO DE JANEIRO|GALEAO|55"
        << "browse";
    QTest::newRow("same field differently: theirs taken, my other field kept")
        << "codigo = 12, quantidadeDeAvioes = 55"
        << "codigo=11,cidadeSede=NITEROI" << true << PostConflictChoice::TakeTheirs << "codigo: 10/11/12"
        << "silent stop"
        << "1|12|RIO DE JANEIRO|GALEAO|55"
        << "1|12|NITEROI|GALEAO|55"
        << "edit";
    QTest::newRow("theirs emptied: mine stored")
        << "codigo = NULL"
        << "codigo=11" << true << PostConflictChoice::StoreMine << "codigo: 10/11/<null>"
        << "stored"
        << "1|11|RIO DE JANEIRO|GALEAO|50"
        << "1|11|RIO DE JANEIRO|GALEAO|50"
        << "browse";
    QTest::newRow("deleted elsewhere, no hook: today's error")
        << "delete"
        << "codigo=11" << false << keep << "" << kNotLocated << ""
        << "1|11|RIO DE JANEIRO|GALEAO|50"
        << "edit";
    QTest::newRow("deleted elsewhere: stored as new")
        << "delete"
        << "codigo=11" << true << PostConflictChoice::StoreAsNew << "row gone"
        << "stored"
        << "1|11|RIO DE JANEIRO|GALEAO|50"
        << "1|11|RIO DE JANEIRO|GALEAO|50"
        << "browse";
    QTest::newRow("deleted elsewhere: discarded")
        << "delete"
        << "codigo=11" << true << PostConflictChoice::Discard << "row gone"
        << "silent stop"
        << "" << kRow2 << "browse";
    QTest::newRow("deleted elsewhere: kept editing") << "delete"
                                                     << "codigo=11" << true << keep << "row gone"
                                                     << "silent stop"
                                                     << ""
                                                     << "1|11|RIO DE JANEIRO|GALEAO|50"
                                                     << "edit";
}

void PostConflictTest::settling()
{
    QFETCH(QString, otherDesk);
    QFETCH(QString, typed);
    QFETCH(bool, hooked);
    QFETCH(PostConflictChoice, choice);
    QFETCH(QString, asked);
    QFETCH(QString, outcome);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, state);

    TestDatabase db;
    seed(db);
    Desk mine(db);
    Desk other(db);
    if (hooked)
        mine.answerWith({choice});
    type(mine, typed);
    execOn(*other.connection,
           otherDesk == QLatin1String("delete")
               ? QStringLiteral("DELETE FROM CadastroCompanhiaAerea2 WHERE id = 1")
               : QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET %1 WHERE id = 1").arg(otherDesk));

    QCOMPARE(mine.post(), outcome);
    QCOMPARE(mine.asked, asked.isEmpty() ? QStringList() : QStringList{asked});
    QStringList table = stored.isEmpty() ? QStringList() : QStringList{stored};
    QCOMPARE(db.rows(), table << kRow2);
    QCOMPARE(mine.shown(), shown);
    QCOMPARE(mine.query.State(),
             state == QLatin1String("edit") ? TDataSetState::dsEdit : TDataSetState::dsBrowse);
}

void PostConflictTest::choiceThatKeepsEditingLeavesTheNextSave_data()
{
    QTest::addColumn<PostConflictChoice>("choice");
    QTest::addColumn<QString>("secondOutcome");
    QTest::addColumn<QString>("stored");

    // Theirs in the record: the next save checks against what is stored now and goes through.
    QTest::newRow("use the other desk's") << PostConflictChoice::TakeTheirs << "stored"
                                          << "1|12|NITEROI|GALEAO|50";
    // Nothing changed: the next save meets the same conflict and asks again.
    QTest::newRow("keep editing") << PostConflictChoice::KeepEditing << "silent stop"
                                  << "1|12|RIO DE JANEIRO|GALEAO|50";
}

void PostConflictTest::choiceThatKeepsEditingLeavesTheNextSave()
{
    QFETCH(PostConflictChoice, choice);
    QFETCH(QString, secondOutcome);
    QFETCH(QString, stored);

    TestDatabase db;
    seed(db);
    Desk mine(db);
    Desk other(db);
    mine.answerWith({choice, PostConflictChoice::KeepEditing});
    type(mine, QStringLiteral("codigo=11,cidadeSede=NITEROI"));
    execOn(*other.connection, QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 12 WHERE id = 1"));

    QCOMPARE(mine.post(), QStringLiteral("silent stop"));
    QCOMPARE(mine.post(), secondOutcome);
    QCOMPARE(mine.asked.size(), secondOutcome == QLatin1String("stored") ? 1 : 2);
    QCOMPARE(db.rows(), (QStringList{stored, kRow2}));
}

// "Store mine" while the other desk changes the row once more: the save meets the new
// value, asks again, and stores only after the second answer.
void PostConflictTest::rowThatMovesAgainIsSettledAgain()
{
    TestDatabase db;
    seed(db);
    Desk mine(db);
    Desk other(db);
    mine.answerWith({PostConflictChoice::StoreMine, PostConflictChoice::StoreMine});
    type(mine, QStringLiteral("codigo=11"));
    execOn(*other.connection, QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 12 WHERE id = 1"));
    mine.whileAsked = [&] {
        execOn(*other.connection, QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 13, "
                                                 "quantidadeDeAvioes = 7 WHERE id = 1"));
    };

    QCOMPARE(mine.post(), QStringLiteral("stored"));
    QCOMPARE(mine.asked, (QStringList{"codigo: 10/11/12", "codigo: 12/11/13"}));
    QCOMPARE(db.rows(), (QStringList{"1|11|RIO DE JANEIRO|GALEAO|7", kRow2}));
    QCOMPARE(mine.shown(), QStringLiteral("1|11|RIO DE JANEIRO|GALEAO|7"));
}

// The save, its re-read and the answer's write run in one click; the minutes the user
// takes over the dialog are not counted against the command time-out.
void PostConflictTest::timeSpentAnsweringIsNotTheServers()
{
    TestDatabase db;
    seed(db);
    Desk mine(db, 1);
    Desk other(db);
    QCOMPARE(mine.connection->commandTimeout(), std::chrono::milliseconds(1000));
    mine.answerWith({PostConflictChoice::StoreMine});
    mine.whileAsked = [] { QTest::qWait(1500); };
    type(mine, QStringLiteral("codigo=11"));
    execOn(*other.connection, QStringLiteral("UPDATE CadastroCompanhiaAerea2 SET codigo = 12 WHERE id = 1"));

    QCOMPARE(mine.post(), QStringLiteral("stored"));
    QCOMPARE(db.rows(), (QStringList{"1|11|RIO DE JANEIRO|GALEAO|50", kRow2}));
}

QTEST_MAIN(PostConflictTest)
#include "test_post_conflict.moc"
