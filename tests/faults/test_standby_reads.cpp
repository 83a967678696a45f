// The record form and the search form on a PostgreSQL primary with a streaming standby,
// both named in the server setting, while the primary is stopped and nobody promotes the
// standby: reads go on with no box, the form says it is read-only and since when, with the
// standby's lag; "&Gravar" and "&Deletar" are refused before anything is sent, keeping
// the typed values; once the primary is back the notice goes by itself and the kept save
// is stored by the next "&Gravar". The pair is this test's own.

#include "ADOConnection.h"
#include "DBEdit.h"
#include "DBGrid.h"
#include "FaultSupport.h"
#include "FormDriver.h"
#include "ReadOnlyNotice.h"
#include "TestDatabase.h"
#include "TryWait.h"
#include "U_Cadastro.h"
#include "U_Pesquisa.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>
#include <memory>
#include <optional>

namespace
{

const QString saved = QStringLiteral("notice: Registro salvo com sucesso!");
const QString refreshed = QStringLiteral("notice: Registro atualizado com sucesso!");
const QString askEdit = QStringLiteral("question: Deseja alterar este registro?");
const QString askDelete = QStringLiteral("question: Deseja excluir este registro?");

// The register as fillRegister() leaves it, ordered by id.
const QStringList filled{"1|10|RIO DE JANEIRO|GALEAO|50", "2|20|SAO PAULO|GUARULHOS|80",
                         "5|30|BRASILIA|JK|20"};

QString refusal()
{
    return QStringLiteral("error: ") +
           QCoreApplication::translate(
               "PostgresEngine",
               "The main server is not answering, so the register is read-only for now: nothing was changed. "
               "It becomes writable again by itself once the main server answers.");
}

QStringList boxTexts(const TFrm_cadastro &form)
{
    return {form.id->text(), form.db_cod->text(), form.DBEdit2->text(), form.DBEdit3->text(),
            form.DBEdit4->text()};
}

// The rows as the server on `port` holds them.
QStringList rowsOn(const TestDatabase &db, int port)
{
    qputenv("CADASTRO_TEST_PG_PORT", QByteArray::number(port));
    return freshRows(db);
}

TReadOnlyNotice *noticeOf(TFrm_cadastro &form)
{
    return form.findChild<TReadOnlyNotice *>();
}

// What a screen reader is given for the notice.
QString spokenText(QWidget *widget)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

} // namespace

class StandbyReads : public QObject
{
    Q_OBJECT

private:
    std::optional<PrivatePostgres> m_pair;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void readsOnStandbyRefusesWritesAndComesBack();
};

void StandbyReads::initTestCase()
{
    const QString problem = startPostgresPair(m_pair);
    if (!problem.isEmpty())
        QSKIP(qPrintable(problem));
}

void StandbyReads::cleanupTestCase()
{
    m_pair.reset();
}

void StandbyReads::readsOnStandbyRefusesWritesAndComesBack()
{
    TestDatabase db;
    fillRegister(db);
    TRY_COMPARE(rowsOn(db, m_pair->standbyPort()), filled);
    qputenv("CADASTRO_TEST_PG_PORT", QByteArray::number(m_pair->port()));
    DialogAnswerer dialogs;
    db.exportToEnvironment();
    qputenv("CADASTRO_SERVER", "127.0.0.1,127.0.0.1");
    qputenv("CADASTRO_PORT", QStringLiteral("%1,%2").arg(m_pair->port()).arg(m_pair->standbyPort()).toUtf8());
    auto form = std::make_unique<TFrm_cadastro>();
    Frm_cadastro = form.get();
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    QCOMPARE(dialogs.takeSeen(), QStringList());
    TReadOnlyNotice *notice = noticeOf(*form);
    QVERIFY(notice);
    QVERIFY(!notice->isVisible());
    form->Q_Cadastro->Open();

    QVERIFY2(m_pair->stop(), qPrintable(m_pair->lastOutput()));
    const QTime stoppedAt = QTime::currentTime();

    // "&Atualizar" reads from the standby: no error box, and the notice with the time the
    // primary was first missed and how old the standby's data is.
    QVERIFY(pressAccelerator(form->bt_atualizar));
    TRY_COMPARE(dialogs.seen(), QStringList{refreshed});
    dialogs.takeSeen();
    QCOMPARE(form->Q_Cadastro->RecordCount(), 3);
    QVERIFY(notice->isVisible());
    const QRegularExpression noticeForm(
        QStringLiteral("^[^:]+: .* (\\d\\d):(\\d\\d) \\(.* (\\d+) s .*\\)\\.$"));
    const QRegularExpressionMatch match = noticeForm.match(notice->text());
    QVERIFY2(match.hasMatch(), qPrintable(notice->text()));
    const QTime since(match.captured(1).toInt(), match.captured(2).toInt());
    const qint64 firstLag = match.captured(3).toLongLong();
    QElapsedTimer sinceFirstRead;
    sinceFirstRead.start();
    QVERIFY2(qAbs(since.secsTo(stoppedAt)) < 120, qPrintable(notice->text()));
    QCOMPARE(spokenText(notice), notice->text());
    const QString screenshot =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("standby-record-form.png"));
    QVERIFY(form->grab().save(screenshot));
    qInfo("screenshot: %s", qPrintable(screenshot));

    // The search form searches on the standby with no box and says it is read-only.
    {
        TFrm_pesquisa search(form.get());
        Frm_pesquisa = &search;
        search.setWindowModality(Qt::ApplicationModal);
        search.show();
        QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == &search; }));
        QVERIFY2(search.windowTitle().endsWith(notice->text()), qPrintable(search.windowTitle()));
        search.cb_opcao->setCurrentIndex(1);
        QTest::mouseClick(search.ed_pesquisa, Qt::LeftButton);
        QTest::keyClicks(search.ed_pesquisa, QStringLiteral("SAO PAULO"));
        QVERIFY(pressAccelerator(search.bt_pesquisar));
        TRY_COMPARE(search.DBGrid1->model()->rowCount(), 1);
        QCOMPARE(dialogs.takeSeen(), QStringList());
        search.close();
        Frm_pesquisa = nullptr;
    }
    QCOMPARE(form->id->text(), QStringLiteral("2"));
    // Each read brings the lag up to date: the standby's data got older meanwhile.
    while (sinceFirstRead.elapsed() < 2000)
        QTest::qWait(100);
    QVERIFY(pressAccelerator(form->bt_atualizar));
    TRY_COMPARE(dialogs.seen(), QStringList{refreshed});
    dialogs.takeSeen();
    const qint64 laterLag = noticeForm.match(notice->text()).captured(3).toLongLong();
    QVERIFY2(laterLag >= firstLag + sinceFirstRead.elapsed() / 1000 - 1, qPrintable(notice->text()));

    // Writes are refused before anything reaches the standby; the state and the typed
    // values stay.
    const int sentBefore = form->Conexao->StatementsSent();
    dialogs.queue({DialogAnswerer::Ok});
    QVERIFY(pressAccelerator(form->bt_deletar));
    TRY_COMPARE(dialogs.seen().size(), 2);
    QCOMPARE(dialogs.takeSeen(), (QStringList{askDelete, refusal()}));
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("browse"));
    QCOMPARE(form->Q_Cadastro->RecordCount(), 1);

    QVERIFY(pressAccelerator(form->bt_editar));
    typeInto(form->DBEdit2, QStringLiteral(" SP"));
    QCOMPARE(dialogs.takeSeen(), QStringList{askEdit});
    const QStringList typed{"2", "20", "SAO PAULO SP", "GUARULHOS", "80"};
    QCOMPARE(boxTexts(*form), typed);
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE(dialogs.seen().size(), 1);
    QCOMPARE(dialogs.takeSeen(), QStringList{refusal()});
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("edit"));
    QCOMPARE(boxTexts(*form), typed);
    QCOMPARE(form->Conexao->StatementsSent(), sentBefore);
    QCOMPARE(rowsOn(db, m_pair->standbyPort()), filled);

    // The primary comes back: the notice goes by itself, with no box, and the kept edit
    // is stored there by the next "&Gravar".
    QVERIFY2(m_pair->start(), qPrintable(m_pair->lastOutput()));
    TRY_VERIFY_WITH_TIMEOUT(!notice->isVisible(), 75000);
    QCOMPARE(dialogs.takeSeen(), QStringList());
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("edit"));
    QVERIFY(pressAccelerator(form->bt_gravar));
    TRY_COMPARE_WITH_TIMEOUT(dialogs.seen(), QStringList{saved}, 30000);
    dialogs.takeSeen();
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("browse"));
    QVERIFY(!notice->isVisible());
    QCOMPARE(rowsOn(db, m_pair->port()),
             (QStringList{filled[0], "2|20|SAO PAULO SP|GUARULHOS|80", filled[2]}));

    form.reset();
    Frm_cadastro = nullptr;
}

QTEST_MAIN(StandbyReads)
#include "test_standby_reads.moc"
