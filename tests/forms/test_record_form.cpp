// The record form as its user meets it: layout, keyboard, bound boxes, the navigator and
// start-up, over a real register database.

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "DBEdit.h"
#include "DBNavigator.h"
#include "FormDriver.h"
#include "FormLook.h"
#include "TestDatabase.h"
#include "U_Cadastro.h"
#include "U_Pesquisa.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPointer>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace
{

// Captures what the process writes to its standard output (file descriptor 1).
class StandardOutputCapture
{
public:
    // Checks the record form's layout against its designed geometry, along with its fonts and
    // colours, docking on resize, tab order, keyboard navigation, bound-box behaviour, the search
    // form, closing and start-up, each test over its own TestDatabase. StandardOutputCapture
    // redirects file descriptor 1 into a temporary file with dup/dup2 and puts the old descriptor
    // back on finish or destruction, whichever comes first. EnvironmentOverride records each
    // variable's previous value before overwriting it and restores them in reverse order when it
    // goes out of scope. The start-up tests construct TFrm_cadastro directly inside these two
    // helpers, because the form connects and writes its progress lines while it is being
    // constructed.
    StandardOutputCapture()
    {
        m_file.open();
        // Flushes output buffered before the redirection so that it does not end up in the
        // captured file.
        std::fflush(stdout);
        // Keeps a duplicate of the real standard output; restore() puts it back on descriptor 1.
        m_saved = ::dup(STDOUT_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
    }
    // If finish() was never called, the destructor still restores standard output.
    ~StandardOutputCapture() { restore(); }
    // What the program wrote, without the test framework's own log lines.
    QByteArray finish()
    {
        // Restoring first flushes whatever the program still has buffered into the file before it
        // is read back.
        restore();
        m_file.seek(0);
        QByteArray written;
        // Drops empty lines and the test framework's QWARN/QDEBUG lines, and ends each kept line
        // with '\n'.
        for (const QByteArray &line : m_file.readAll().split('\n'))
            if (!line.isEmpty() && !line.startsWith("QWARN") && !line.startsWith("QDEBUG"))
                written += line + '\n';
        return written;
    }

private:
    void restore()
    {
        // m_saved is -1 once restored, so the second call, from the destructor after finish(),
        // does nothing.
        if (m_saved < 0)
            return;
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// Sets environment variables for one test and puts the old values back afterwards.
class EnvironmentOverride
{
public:
    // Saves the current value and whether the variable was set at all, because qgetenv returns an
    // empty array both for an unset variable and for one set to empty.
    void set(const char *name, const QByteArray &value)
    {
        m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        // Restoring in reverse order undoes repeated sets correctly. For example, setting A to x
        // and then to y saves the original value and then x; restoring x first and then the
        // original leaves the original in place.
        for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
            if (it->wasSet)
                qputenv(it->name, it->value);
            else
                qunsetenv(it->name);
        }
    }

private:
    struct Saved {
        const char *name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> m_saved;
};

QList<TDBEdit *> editBoxes(const TFrm_cadastro &form)
{
    return {form.id, form.db_cod, form.DBEdit2, form.DBEdit3, form.DBEdit4};
}

// Maps the widget's origin into form coordinates, so a button inside Panel1 is compared with its
// position in the form rather than within the panel.
QRect geometryInForm(const QWidget *widget, const QWidget *form)
{
    return QRect(widget->mapTo(form, QPoint(0, 0)), widget->size());
}

} // namespace

class RecordForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void controlsStandWhereDesigned_data();
    void controlsStandWhereDesigned();
    void windowFontsAndColours();
    void panelsStayDockedWhenResized();
    void keyboardFocusFollowsTabOrder();
    void enterPressesNoButton();

    void blankAndDisabledBeforeAnyCommand();
    void novoOnEmptyTableStartsIdOneInCodeBox();
    void navigatorFollowsPosition();
    void keysPressTheNavigatorButtons();
    void browsingKeySavesTheRecordBeingEdited();
    void navigatorToolTipsNameTheKeys();
    void novoRefusesAnIdPastTheLargestInteger();
    void typedLettersAreStoredInCapitals();
    void textBoxRefusesThe101stCharacter();
    void idBoxEditsTheCurrentRecord();

    void pesquisarShowsSearchFormUntilClosed();
    void closeBoxEndsWithoutQuestionOrSaving();

    void startUpWritesProgressLines();
    void startUpFailureShowsErrorThenForm();

    void screenshotOfSampleAirlines();
};

void RecordForm::initTestCase()
{
    // Registers Tahoma when those files exist, so that the font family check in
    // windowFontsAndColours can match; when they are missing, nothing is added.
    for (const char *file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
        if (QFile::exists(QLatin1String(file)))
            QFontDatabase::addApplicationFont(QLatin1String(file));
}

// Each row's tag is a control's object name, which the test uses with findChild; text holds a
// caption, or the accessible name for an edit box.
void RecordForm::controlsStandWhereDesigned_data()
{
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text"); // a button's or label's text; an edit box's accessible name

    const QString form = QStringLiteral("Frm_cadastro");
    const QString panel1 = QStringLiteral("Panel1");
    QTest::newRow("Panel1") << form << QRect(0, 0, 723, 55) << "";
    QTest::newRow("bt_novo") << panel1 << QRect(8, 9, 90, 40) << "&Novo";
    QTest::newRow("bt_editar") << panel1 << QRect(104, 9, 90, 40) << "&Editar";
    QTest::newRow("bt_deletar") << panel1 << QRect(200, 9, 90, 40) << "&Deletar";
    QTest::newRow("bt_gravar") << panel1 << QRect(296, 9, 90, 40) << "&Gravar";
    QTest::newRow("bt_cancelar") << panel1 << QRect(392, 9, 90, 40) << "&Cancelar";
    QTest::newRow("bt_atualizar") << panel1 << QRect(488, 9, 90, 40) << "&Atualizar";
    QTest::newRow("bt_sair") << panel1 << QRect(584, 9, 90, 40) << "&Sair";
    QTest::newRow("Label6") << form << QRect(90, 55, 80, 16) << "ID_cadastro";
    QTest::newRow("id") << form << QRect(88, 77, 134, 21) << "ID_cadastro";
    QTest::newRow("Label1") << form << QRect(88, 101, 43, 16) << "Código";
    QTest::newRow("db_cod") << form << QRect(88, 122, 134, 24) << "Código";
    QTest::newRow("Label2") << form << QRect(88, 152, 78, 16) << "Cidade sede";
    QTest::newRow("DBEdit2") << form << QRect(88, 168, 300, 24) << "Cidade sede";
    QTest::newRow("Label3") << form << QRect(88, 198, 103, 16) << "Aeroporto sede";
    QTest::newRow("DBEdit3") << form << QRect(88, 214, 300, 24) << "Aeroporto sede";
    QTest::newRow("Label4") << form << QRect(88, 246, 142, 16) << "Quantidade de Aviões";
    QTest::newRow("DBEdit4") << form << QRect(88, 262, 134, 24) << "Quantidade de Aviões";
    QTest::newRow("Panel2") << form << QRect(0, 296, 723, 58) << "";
    QTest::newRow("DBNavigator1") << form << QRect(40, 312, 512, 34) << "";
    QTest::newRow("bt_pesquisar") << form << QRect(584, 306, 90, 40) << "&Pesquisar";
}

void RecordForm::controlsStandWhereDesigned()
{
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    TestDatabase db;
    auto form = showRecordForm(db);
    // The control is found by the current row's tag, so a renamed control fails here rather than
    // being skipped.
    const auto *control = form->findChild<QWidget *>(QString::fromUtf8(QTest::currentDataTag()));
    QVERIFY(control);
    QCOMPARE(control->parentWidget()->objectName(), parentName);
    const QRect actual = geometryInForm(control, form.get());
    if (const auto *caption = qobject_cast<const QLabel *>(control)) {
        // A caption widens to its text when the font needs more room than designed.
        QCOMPARE(actual.topLeft(), geometry.topLeft());
        QCOMPARE(actual.height(), geometry.height());
        QCOMPARE(actual.width(), qMax(geometry.width(), caption->sizeHint().width()));
    } else {
        QCOMPARE(actual, geometry);
    }
    if (const auto *button = qobject_cast<const QAbstractButton *>(control))
        QCOMPARE(button->text(), text);
    else if (const auto *label = qobject_cast<const QLabel *>(control))
        QCOMPARE(label->text(), text);
    else if (qobject_cast<const QLineEdit *>(control))
        QCOMPARE(control->accessibleName(), text);
    // What lies over the bottom panel is drawn above it.
    if (parentName == QLatin1String("Frm_cadastro") && geometry.top() >= 296 && control != form->Panel2)
        QVERIFY(form->children().indexOf(control) > form->children().indexOf(form->Panel2));
}

void RecordForm::windowFontsAndColours()
{
    TestDatabase db;
    auto form = showRecordForm(db);
    QCOMPARE(form->windowTitle(), QStringLiteral("Cadastro de Companhia Aérea"));
    // 723 is Panel1's designed width, and 354 is Panel2's bottom edge: 296 + 58.
    QCOMPARE(form->size(), QSize(723, 354));
    QCOMPARE(form->frameGeometry().center(), form->screen()->availableGeometry().center());
    QCOMPARE(form->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(form->font().pixelSize(), 11);
    QCOMPARE(form->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Button));

    for (const QLabel *label : {form->Label6, form->Label1, form->Label2, form->Label3, form->Label4}) {
        QVERIFY2(label->font().bold(), qPrintable(label->objectName()));
        QCOMPARE(label->font().pixelSize(), 13);
    }
    // The id box keeps the form's 11-pixel font and normal case, while the four other bound boxes
    // use 13 pixels and capitals.
    QCOMPARE(form->id->font().pixelSize(), 11);
    QCOMPARE(form->id->CharCase(), TEditCharCase::ecNormal);
    for (const TDBEdit *edit : {form->db_cod, form->DBEdit2, form->DBEdit3, form->DBEdit4}) {
        QCOMPARE(edit->font().pixelSize(), 13);
        QCOMPARE(edit->CharCase(), TEditCharCase::ecUpperCase);
        QCOMPARE(edit->DataSource(), form->Ds_cadastro);
    }
    for (const QFrame *panel : {form->Panel1, form->Panel2})
        QCOMPARE(panel->palette().color(QPalette::Window), FormLook::panelColour(QApplication::palette()));
    QCOMPARE(form->DBNavigator1->DataSource(), form->Ds_cadastro);
}

// With the form resized to 900 by 500, Panel1 stretches to the new width and Panel2 stays at the
// bottom, at 500 - 58 = 442. The other checked controls keep their designed rectangles, including
// the navigator and bt_pesquisar, which do not move with Panel2.
void RecordForm::panelsStayDockedWhenResized()
{
    TestDatabase db;
    auto form = showRecordForm(db);
    form->resize(900, 500);
    QCOMPARE(form->Panel1->geometry(), QRect(0, 0, 900, 55));
    QCOMPARE(form->Panel2->geometry(), QRect(0, 442, 900, 58));
    QCOMPARE(form->DBNavigator1->geometry(), QRect(40, 312, 512, 34));
    QCOMPARE(form->bt_pesquisar->geometry(), QRect(584, 306, 90, 40));
    QCOMPARE(form->DBEdit3->geometry(), QRect(88, 214, 300, 24));
    QCOMPARE(form->bt_sair->geometry(), QRect(584, 9, 90, 40));
}

void RecordForm::keyboardFocusFollowsTabOrder()
{
    TestDatabase db;
    auto form = showRecordForm(db);
    QCOMPARE(QApplication::focusWidget(), form->db_cod);

    QStringList visited;
    // Thirteen presses of Tab visit every control in the chain and wrap back to db_cod; the labels
    // and the navigator are not in it.
    for (int i = 0; i < 13; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited,
             (QStringList{"DBEdit2", "DBEdit3", "DBEdit4", "bt_novo", "bt_editar", "bt_deletar", "bt_gravar",
                          "bt_cancelar", "bt_atualizar", "bt_sair", "bt_pesquisar", "id", "db_cod"}));
}

void RecordForm::enterPressesNoButton()
{
    TestDatabase db;
    DialogAnswerer answerer;
    auto form = showRecordForm(db);
    click(form->bt_novo);
    typeInto(form->db_cod, QStringLiteral("12"));
    QTest::keyClick(form->db_cod, Qt::Key_Return);
    // The wait leaves time for a queued button click; answerer.seen() staying empty, insert mode
    // persisting and an empty table show that none came.
    QTest::qWait(200); // room for a button's click, which must not come
    QVERIFY(answerer.seen().isEmpty());
    QCOMPARE(form->Q_Cadastro->State(), TDataSetState::dsInsert);
    QCOMPARE(db.count(), 0);
}

void RecordForm::blankAndDisabledBeforeAnyCommand()
{
    // Before any command the query is inactive, so the boxes are blank and read-only, no navigator
    // button is enabled and typed keys are ignored.
    TestDatabase db(true);
    auto form = showRecordForm(db);
    for (const TDBEdit *edit : editBoxes(*form)) {
        QVERIFY2(edit->text().isEmpty(), qPrintable(edit->objectName()));
        QVERIFY2(edit->isReadOnly(), qPrintable(edit->objectName()));
    }
    QCOMPARE(enabledNavigatorButtons(*form), QString());
    QTest::keyClicks(form->db_cod, QStringLiteral("12"));
    QCOMPARE(form->db_cod->text(), QString());
    QCOMPARE(form->Q_Cadastro->State(), TDataSetState::dsInactive);
}

void RecordForm::novoOnEmptyTableStartsIdOneInCodeBox()
{
    TestDatabase db;
    DialogAnswerer answerer;
    auto form = showRecordForm(db);
    // Moves focus off db_cod first, so the later check shows that Novo itself puts focus back in
    // the code box.
    QTest::keyClick(form->db_cod, Qt::Key_Tab); // focus elsewhere first
    QVERIFY(pressAccelerator(form->bt_novo));
    QVERIFY(answerer.seen().isEmpty());
    QCOMPARE(form->id->text(), QStringLiteral("1"));
    QCOMPARE(QApplication::focusWidget(), form->db_cod);
    for (const TDBEdit *edit : {form->db_cod, form->DBEdit2, form->DBEdit3, form->DBEdit4})
        QVERIFY(edit->text().isEmpty());
    QCOMPARE(db.count(), 0);
}

void RecordForm::navigatorFollowsPosition()
{
    TestDatabase db;
    fillRegister(db);
    auto form = showRecordForm(db);
    click(form->bt_novo);
    click(form->bt_cancelar);
    // The register is visited in the order 1, 5, 2. Right after Cancelar it stands on id 2, yet
    // Next and Last are still enabled; only after pressing Last are they disabled.
    QCOMPARE(form->id->text(), QStringLiteral("2"));
    QCOMPARE(enabledNavigatorButtons(*form), QStringLiteral("first prior next last"));

    click(form->DBNavigator1->button(nbFirst));
    QCOMPARE(form->id->text(), QStringLiteral("1"));
    QCOMPARE(form->DBEdit2->text(), QStringLiteral("RIO DE JANEIRO"));
    QCOMPARE(form->DBEdit4->text(), QStringLiteral("50"));
    QCOMPARE(enabledNavigatorButtons(*form), QStringLiteral("next last"));

    click(form->DBNavigator1->button(nbNext));
    QCOMPARE(form->id->text(), QStringLiteral("5"));
    QCOMPARE(enabledNavigatorButtons(*form), QStringLiteral("first prior next last"));

    click(form->DBNavigator1->button(nbLast));
    QCOMPARE(form->id->text(), QStringLiteral("2"));
    QCOMPARE(enabledNavigatorButtons(*form), QStringLiteral("first prior"));
}

namespace
{

// The three fixture rows and a fourth, the register open on its last row (id 7).
std::unique_ptr<TFrm_cadastro> formOnFourRows(const TestDatabase &db)
{
    // The extra row, id 7, follows ids 1, 5 and 2 in visiting order, so after Novo and Cancelar
    // the form stands on id 7.
    fillRegister(db);
    db.exec(QStringLiteral("insert into CadastroCompanhiaAerea2 values (7, 40, 'RECIFE', 'GUARARAPES', 30)"));
    auto form = showRecordForm(db);
    click(form->bt_novo);
    click(form->bt_cancelar);
    return form;
}

} // namespace

// From every box and button of the form: PgDn/PgUp are Next/Prior, Ctrl+End/Ctrl+Home
// are Last/First; at an end the disabled button's key does nothing.
void RecordForm::keysPressTheNavigatorButtons()
{
    TestDatabase db;
    DialogAnswerer answerer;
    auto form = formOnFourRows(db);
    QCOMPARE(form->id->text(), QStringLiteral("7"));

    struct Step {
        QWidget *control;
        QKeyCombination key;
        const char *id;
        const char *enabled;
    };
    // Worked path: Ctrl+Home reaches 1, and PgUp there stays on 1; PgDn gives 5, then 2; Ctrl+End
    // gives 7, and PgDn there stays on 7; PgUp from two buttons gives 2, then 5. Keypad PgUp
    // reaches 1 with all four buttons still enabled, and only the next PgUp at 1 disables First
    // and Prior.
    const Step steps[] = {
        {form->db_cod, Qt::ControlModifier | Qt::Key_Home, "1", "next last"},
        {form->db_cod, QKeyCombination(Qt::Key_PageUp), "1", "next last"},
        {form->DBEdit2, QKeyCombination(Qt::Key_PageDown), "5", "first prior next last"},
        {form->DBEdit3, QKeyCombination(Qt::Key_PageDown), "2", "first prior next last"},
        {form->DBEdit4, Qt::ControlModifier | Qt::Key_End, "7", "first prior"},
        {form->id, QKeyCombination(Qt::Key_PageDown), "7", "first prior"},
        {form->bt_novo, QKeyCombination(Qt::Key_PageUp), "2", "first prior next last"},
        {form->bt_pesquisar, QKeyCombination(Qt::Key_PageUp), "5", "first prior next last"},
        {form->DBEdit2, Qt::KeypadModifier | Qt::Key_PageUp, "1", "first prior next last"},
        {form->db_cod, QKeyCombination(Qt::Key_PageUp), "1", "next last"},
    };
    for (const Step &step : steps) {
        step.control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(step.control, step.key.key(), step.key.keyboardModifiers());
        const QString where = step.control->objectName() + QLatin1Char(' ') +
                              QKeySequence(step.key).toString() + QStringLiteral(" -> ") +
                              QLatin1String(step.id);
        QVERIFY2(form->id->text() == QLatin1String(step.id),
                 qPrintable(where + QStringLiteral(": ") + form->id->text()));
        QVERIFY2(enabledNavigatorButtons(*form) == QLatin1String(step.enabled), qPrintable(where));
        // The key must not take focus away from the control it was pressed in.
        QCOMPARE(QApplication::focusWidget(), step.control);
    }
    QCOMPARE(form->Q_Cadastro->State(), TDataSetState::dsBrowse);
    QCOMPARE(answerer.seen(), QStringList());
}

// A key pressed while a record is being edited, or a new one inserted, saves it first and
// then moves, as the navigator's button does.
void RecordForm::browsingKeySavesTheRecordBeingEdited()
{
    TestDatabase db;
    DialogAnswerer answerer;
    auto form = formOnFourRows(db);
    QTest::keyClick(form->db_cod, Qt::Key_Home, Qt::ControlModifier);
    // " rj" is appended to RIO DE JANEIRO and stored in capitals, which puts the record into edit
    // mode; PgDn then saves it before moving to id 5.
    typeInto(form->DBEdit2, QStringLiteral(" rj"));
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("edit"));
    QTest::keyClick(form->DBEdit2, Qt::Key_PageDown);
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("browse"));
    QCOMPARE(form->id->text(), QStringLiteral("5"));
    QCOMPARE(db.count(QStringLiteral("id = 1 and cidadeSede = 'RIO DE JANEIRO RJ'")), 1);

    click(form->bt_novo);
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("insert"));
    typeInto(form->db_cod, QStringLiteral("50"));
    QTest::keyClick(form->db_cod, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(stateName(*form->Q_Cadastro), QStringLiteral("browse"));
    // While inserting, Ctrl+Home saves the new row before moving. Its id is 8, one past 7, and the
    // table then holds five rows.
    QCOMPARE(db.count(QStringLiteral("id = 8 and codigo = 50")), 1);
    QCOMPARE(db.count(), 5);
    QCOMPARE(answerer.seen(), QStringList());
}

void RecordForm::navigatorToolTipsNameTheKeys()
{
    TestDatabase db;
    auto form = showRecordForm(db);
    const QStringList expected = {
        QStringLiteral("First record (Ctrl+Home)"), QStringLiteral("Prior record (PgUp)"),
        QStringLiteral("Next record (PgDown)"), QStringLiteral("Last record (Ctrl+End)")};
    // expected is indexed by the TNavigateBtn value, so nbFirst to nbLast must be 0 to 3 in this
    // order.
    for (const TNavigateBtn which : {nbFirst, nbPrior, nbNext, nbLast})
        QCOMPARE(form->DBNavigator1->button(which)->toolTip(), expected[which]);
}

void RecordForm::novoRefusesAnIdPastTheLargestInteger()
{
    TestDatabase db;
    // 2147483647 is the largest 32-bit signed integer, so no next id exists; Novo reports an
    // error, stays in browse mode and inserts nothing.
    db.exec(QStringLiteral("insert into CadastroCompanhiaAerea2 values (2147483647, 1, 'X', 'Y', 1)"));
    DialogAnswerer answerer;
    auto form = showRecordForm(db);
    QVERIFY(pressAccelerator(form->bt_novo));
    QCOMPARE(answerer.seen(),
             QStringList{QStringLiteral("error: Integer overflow: no id follows 2147483647.")});
    QCOMPARE(form->Q_Cadastro->State(), TDataSetState::dsBrowse);
    QCOMPARE(form->id->text(), QStringLiteral("2147483647"));
    QCOMPARE(db.count(), 1);
}

void RecordForm::typedLettersAreStoredInCapitals()
{
    TestDatabase db;
    DialogAnswerer answerer;
    auto form = showRecordForm(db);
    click(form->bt_novo);
    typeInto(form->DBEdit2, QStringLiteral("rio"));
    QCOMPARE(form->DBEdit2->text(), QStringLiteral("RIO"));
    QVERIFY(pressAccelerator(form->bt_gravar));
    QCOMPARE(answerer.seen(), QStringList{QStringLiteral("notice: Registro salvo com sucesso!")});
    // On an empty register the saved row gets id 1, and only the box that was typed into is
    // non-null.
    QCOMPARE(db.rows(), QStringList{QStringLiteral("1|<null>|RIO|<null>|<null>")});
}

void RecordForm::textBoxRefusesThe101stCharacter()
{
    TestDatabase db;
    DialogAnswerer answerer;
    auto form = showRecordForm(db);
    click(form->bt_novo);
    // Typing 101 lowercase letters leaves 100 capitals; the 101st key is refused, and exactly 100
    // are stored.
    typeInto(form->DBEdit3, QString(101, QLatin1Char('g')));
    const QString hundred(100, QLatin1Char('G'));
    QCOMPARE(form->DBEdit3->text(), hundred);
    click(form->bt_gravar);
    QCOMPARE(answerer.seen(), QStringList{QStringLiteral("notice: Registro salvo com sucesso!")});
    QCOMPARE(db.rows(), QStringList{QStringLiteral("1|<null>|<null>|%1|<null>").arg(hundred)});
}

void RecordForm::idBoxEditsTheCurrentRecord()
{
    TestDatabase db;
    fillRegister(db);
    DialogAnswerer answerer;
    auto form = showRecordForm(db);
    click(form->bt_novo);
    click(form->bt_cancelar);
    // Typing "0" in the id box appends to "2", which puts the dataset in edit mode; saving changes
    // the row's id to 20.
    typeInto(form->id, QStringLiteral("0"));
    QCOMPARE(form->Q_Cadastro->State(), TDataSetState::dsEdit);
    click(form->bt_gravar);
    QCOMPARE(answerer.seen(), QStringList{QStringLiteral("notice: Registro salvo com sucesso!")});
    QCOMPARE(db.rows(), (QStringList{QStringLiteral("1|10|RIO DE JANEIRO|GALEAO|50"),
                                     QStringLiteral("5|30|BRASILIA|JK|20"),
                                     QStringLiteral("20|20|SAO PAULO|GUARULHOS|80")}));
}

void RecordForm::pesquisarShowsSearchFormUntilClosed()
{
    TestDatabase db;
    auto form = showRecordForm(db);
    QPointer<TFrm_pesquisa> shown;
    bool heldInGlobal = false;
    bool ownedByRecordForm = false;
    QTimer closer;
    closer.setInterval(20);
    // The search form is modal, so the press does not return until it closes. This timer, firing
    // every 20 ms, finds the active modal search form, records whether the global Frm_pesquisa
    // points to it and whether the record form is its parent, and closes it. The shown guard
    // handles only the first such window.
    connect(&closer, &QTimer::timeout, this, [&] {
        auto *search = qobject_cast<TFrm_pesquisa *>(QApplication::activeModalWidget());
        if (!search || shown)
            return;
        shown = search;
        heldInGlobal = search == Frm_pesquisa;
        ownedByRecordForm = search->parent() == form.get();
        search->close();
    });
    closer.start();

    QVERIFY(pressAccelerator(form->bt_pesquisar));
    QVERIFY(heldInGlobal);
    QVERIFY(ownedByRecordForm);
    // The QPointer becomes null only when the object is deleted, so closing must destroy the
    // search form and also reset the global pointer.
    QVERIFY(shown.isNull()); // destroyed once closed
    QCOMPARE(Frm_pesquisa, nullptr);
    QVERIFY(form->isVisible());
}

void RecordForm::closeBoxEndsWithoutQuestionOrSaving()
{
    TestDatabase db;
    DialogAnswerer answerer;
    auto form = showRecordForm(db);
    click(form->bt_novo);
    typeInto(form->DBEdit2, QStringLiteral("recife"));
    // Closing the window asks nothing, and the pending insert of RECIFE is not written once the
    // form is destroyed.
    QVERIFY(form->close());
    QVERIFY(answerer.seen().isEmpty());
    form.reset();
    QCOMPARE(db.count(), 0);
}

void RecordForm::startUpWritesProgressLines()
{
    TestDatabase db;
    db.exportToEnvironment();
    StandardOutputCapture output;
    TFrm_cadastro form;
    // Constructing the form connects at once and writes two CRLF-terminated lines, but leaves the
    // query closed until a command opens it.
    QCOMPARE(output.finish(), QByteArray("Connecting to SQL\r\nConnected\r\n"));
    QVERIFY(form.Conexao && form.Conexao->Connected());
    QVERIFY(!form.Q_Cadastro->Active());
    QCOMPARE(form.Q_Cadastro->Connection(), form.Conexao);
    QVERIFY(!form.Conexao->LoginPrompt);
}

void RecordForm::startUpFailureShowsErrorThenForm()
{
    TestDatabase db;
    fillRegister(db);
    db.exportToEnvironment();
    const QByteArray password = "Pw-not-for-screens";
    EnvironmentOverride environment;
    environment.set("CADASTRO_BACKEND", "postgres");
    environment.set("CADASTRO_SERVER", "127.0.0.1");
    // A connection to port 1 on the local machine is refused, so construction fails after the
    // first progress line.
    environment.set("CADASTRO_PORT", "1"); // nothing listens there
    environment.set("CADASTRO_PASSWORD", password);

    DialogAnswerer answerer;
    StandardOutputCapture output;
    TFrm_cadastro form;
    QCOMPARE(output.finish(), QByteArray("Connecting to SQL\r\n"));

    // Construction shows exactly one error, and its text must not contain the password.
    const QStringList atStart = answerer.takeSeen();
    QCOMPARE(atStart.size(), 1);
    QVERIFY2(atStart.first().startsWith(QLatin1String("error: ")), qPrintable(atStart.first()));
    QVERIFY(atStart.first().size() > 10);
    QVERIFY(!atStart.first().contains(QLatin1String(password)));

    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QVERIFY(!form.Conexao->Connected());
    QCOMPARE(form.id->text(), QString());

    // Each command that needs the register tries the connection again.
    QVERIFY(pressAccelerator(form.bt_novo));
    const QStringList onNovo = answerer.takeSeen();
    QCOMPARE(onNovo.size(), 1);
    QVERIFY2(onNovo.first().startsWith(QLatin1String("error: ")), qPrintable(onNovo.first()));
    QVERIFY(!onNovo.first().contains(QLatin1String(password)));
    QCOMPARE(form.Q_Cadastro->State(), TDataSetState::dsInactive);
}

void RecordForm::screenshotOfSampleAirlines()
{
    // Shows the first row of the TestDatabase(true) register with focus in db_cod, then saves the
    // window as record-form.png next to the test binary and logs the path.
    TestDatabase db(true);
    auto form = showRecordForm(db);
    click(form->bt_novo);
    click(form->bt_cancelar);
    click(form->DBNavigator1->button(nbFirst));
    QTest::mouseClick(form->db_cod, Qt::LeftButton);
    QCOMPARE(form->id->text(), QStringLiteral("1"));

    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("record-form.png"));
    QVERIFY(form->grab().save(path));
    qInfo("screenshot: %s", qPrintable(path));
}

QTEST_MAIN(RecordForm)
#include "test_record_form.moc"
