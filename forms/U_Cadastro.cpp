// The record form: layout, bindings, the connection set-up and the record commands.

#include "U_Cadastro.h"

#include "ADOConnection.h"
#include "ADOQuery.h"
#include "Application.h"
#include "ConnectionString.h"
#include "DBEdit.h"
#include "DBNavigator.h"
#include "DataSource.h"
#include "Dialogs.h"
#include "Field.h"
#include "FormLook.h"
#include "NavigatorKeys.h"
#include "ReadOnlyNotice.h"
#include "RecordChangeNotice.h"
#include "SaveConflictDialog.h"
#include "Settings.h"
#include "SysUtils.h"
#include "U_Pesquisa.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPalette>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <utility>

// The one record form the rest of the program reaches; the destructor clears it only while it
// still points at that form.
TFrm_cadastro *Frm_cadastro = nullptr;

using namespace FormLook;

namespace
{

constexpr int formWidth = 723;
constexpr int formHeight = 354;
constexpr int topPanelHeight = 55;
constexpr int bottomPanelHeight = 58;

// The edit's accessible name is its caption's text; fieldCaption reads it back to name a field in
// the save-conflict dialog.
TDBEdit *makeBoundEdit(QWidget *parent, const QString &name, TDataSource *source, const QString &field,
                       const QLabel *caption, const QRect &geometry)
{
    auto *edit = new TDBEdit(parent);
    edit->setObjectName(name);
    edit->setDataSource(source);
    edit->setDataField(field);
    edit->setAccessibleName(caption->text());
    edit->setGeometry(geometry);
    return edit;
}

// Asks a question with No and OK; any answer but OK ends the command silently.
void confirmOrAbort(const QString &question)
{
    if (MessageDlg(question, TMsgDlgType::mtConfirmation, mbNo | mbOK, 0) != mrOk)
        Abort();
}

void writeProgressLine(const char *line)
{
    // No line end is added and nothing is flushed here, so each caller passes its own "\r\n".
    std::fputs(line, stdout);
}

} // namespace

// The order matters: the bound edits need Ds_cadastro, the handlers need the buttons, and
// FormCreate connects only once lb_somenteLeitura and lb_outraMesa exist, since SetupConnection
// hands the connection to both.
TFrm_cadastro::TFrm_cadastro(QWidget *Owner) : QWidget(Owner)
{
    createDataset();
    createLayout();
    connectHandlers();
    guarded([this] { FormCreate(this); });
}

TFrm_cadastro::~TFrm_cadastro()
{
    if (Frm_cadastro == this)
        Frm_cadastro = nullptr;
    // Closing drops a record that is being edited or inserted without writing it.
    guarded([this] { Q_Cadastro->Close(); });
    // The edits, navigator and change notice let go of the data source before the query loses its
    // connection and the connection is freed.
    unbindControls();
    // The connection stays open while the program runs; the form that made it frees it
    // when the application destroys the form, as the program ends.
    Q_Cadastro->setConnection(nullptr);
    delete Conexao;
}

void TFrm_cadastro::createDataset()
{
    // The query has the form as parent. Its fields follow the columns of CadastroCompanhiaAerea2,
    // and the two text fields take at most 100 characters each.
    Q_Cadastro = new TADOQuery(QStringLiteral("Q_Cadastro"), this);
    Q_Cadastro->SQL().Add(QStringLiteral("select * from CadastroCompanhiaAerea2"));
    Q_Cadastroid = Q_Cadastro->addIntegerField(QStringLiteral("id"));
    Q_Cadastrocodigo = Q_Cadastro->addIntegerField(QStringLiteral("codigo"));
    Q_CadastrocidadeSede = Q_Cadastro->addStringField(QStringLiteral("cidadeSede"), 100);
    Q_CadastroaeroportoSede = Q_Cadastro->addStringField(QStringLiteral("aeroportoSede"), 100);
    Q_CadastroquantidadeDeAvioes = Q_Cadastro->addIntegerField(QStringLiteral("quantidadeDeAvioes"));
    // A home city goes with its airport: another desk's change to either meets this desk's.
    Q_Cadastro->addFieldsCheckedTogether({QStringLiteral("cidadeSede"), QStringLiteral("aeroportoSede")});
    // When a save meets another desk's change, the dialog names each field by the caption of its
    // edit rather than by its column name.
    Q_Cadastro->setOnPostConflict([this](const PostConflict &conflict) {
        return askPostConflict(conflict,
                               [this](const QString &fieldName) { return fieldCaption(fieldName); });
    });

    Ds_cadastro = new TDataSource(this);
    Ds_cadastro->setObjectName(QStringLiteral("Ds_cadastro"));
    Ds_cadastro->setDataSet(Q_Cadastro);
    Ds_cadastro->AutoEdit = true;
}

void TFrm_cadastro::createLayout()
{
    setObjectName(QStringLiteral("Frm_cadastro"));
    setWindowTitle(QStringLiteral("Cadastro de Companhia Aérea"));
    setFont(tahoma(formFontPixels));
    setAutoFillBackground(true);
    // Button face behind window text, as the desktop's palette has them.
    followDesktopPalette(this, [this](const QPalette &desktop) {
        QPalette palette;
        palette.setColor(QPalette::Window, desktop.color(QPalette::Button));
        palette.setColor(QPalette::WindowText, desktop.color(QPalette::WindowText));
        setPalette(palette);
    });
    resize(formWidth, formHeight);

    createCommandPanel();
    createRecordBoxes();
    lb_somenteLeitura = new TReadOnlyNotice(this);
    lb_somenteLeitura->setGeometry(228, 57, formWidth - 230, 40); // a second line only if needed
    createChangeNotice();
    createNavigationPanel();
    arrangeTabOrder();
    // Needs DBNavigator1 to exist, so it comes after createNavigationPanel; the form is its
    // parent.
    new NavigatorKeys(DBNavigator1, this);
}

void TFrm_cadastro::createCommandPanel()
{
    Panel1 = makePanel(this, QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, formWidth, topPanelHeight);
    bt_novo = makeButton(Panel1, QStringLiteral("bt_novo"), QStringLiteral("&Novo"), QRect(8, 9, 90, 40));
    bt_editar =
        makeButton(Panel1, QStringLiteral("bt_editar"), QStringLiteral("&Editar"), QRect(104, 9, 90, 40));
    bt_deletar =
        makeButton(Panel1, QStringLiteral("bt_deletar"), QStringLiteral("&Deletar"), QRect(200, 9, 90, 40));
    bt_gravar =
        makeButton(Panel1, QStringLiteral("bt_gravar"), QStringLiteral("&Gravar"), QRect(296, 9, 90, 40));
    bt_cancelar =
        makeButton(Panel1, QStringLiteral("bt_cancelar"), QStringLiteral("&Cancelar"), QRect(392, 9, 90, 40));
    bt_atualizar = makeButton(Panel1, QStringLiteral("bt_atualizar"), QStringLiteral("&Atualizar"),
                              QRect(488, 9, 90, 40));
    bt_sair = makeButton(Panel1, QStringLiteral("bt_sair"), QStringLiteral("&Sair"), QRect(584, 9, 90, 40));
}

void TFrm_cadastro::createRecordBoxes()
{
    Label6 = makeLabel(this, QStringLiteral("Label6"), QStringLiteral("ID_cadastro"), QRect(90, 55, 80, 16));
    id = makeBoundEdit(this, QStringLiteral("id"), Ds_cadastro, QStringLiteral("id"), Label6,
                       QRect(88, 77, 134, 21));

    Label1 = makeLabel(this, QStringLiteral("Label1"), QStringLiteral("Código"), QRect(88, 101, 43, 16));
    db_cod = makeBoundEdit(this, QStringLiteral("db_cod"), Ds_cadastro, QStringLiteral("codigo"), Label1,
                           QRect(88, 122, 134, 24));

    Label2 = makeLabel(this, QStringLiteral("Label2"), QStringLiteral("Cidade sede"), QRect(88, 152, 78, 16));
    DBEdit2 = makeBoundEdit(this, QStringLiteral("DBEdit2"), Ds_cadastro, QStringLiteral("cidadeSede"),
                            Label2, QRect(88, 168, 300, 24));

    Label3 =
        makeLabel(this, QStringLiteral("Label3"), QStringLiteral("Aeroporto sede"), QRect(88, 198, 103, 16));
    DBEdit3 = makeBoundEdit(this, QStringLiteral("DBEdit3"), Ds_cadastro, QStringLiteral("aeroportoSede"),
                            Label3, QRect(88, 214, 300, 24));

    Label4 = makeLabel(this, QStringLiteral("Label4"), QStringLiteral("Quantidade de Aviões"),
                       QRect(88, 246, 142, 16));
    DBEdit4 = makeBoundEdit(this, QStringLiteral("DBEdit4"), Ds_cadastro,
                            QStringLiteral("quantidadeDeAvioes"), Label4, QRect(88, 262, 134, 24));

    // The id box is left out: it keeps the form's font and takes text as typed.
    for (TDBEdit *edit : {db_cod, DBEdit2, DBEdit3, DBEdit4}) {
        edit->setFont(tahoma(largeFontPixels));
        edit->setCharCase(TEditCharCase::ecUpperCase);
    }
}

void TFrm_cadastro::createChangeNotice()
{
    lb_outraMesa = new TRecordChangeNotice(this);
    lb_outraMesa->setObjectName(QStringLiteral("lb_outraMesa"));
    lb_outraMesa->setGeometry(240, 266, 470, 16);
    lb_outraMesa->setDataSource(Ds_cadastro);
}

void TFrm_cadastro::createNavigationPanel()
{
    Panel2 = makePanel(this, QStringLiteral("Panel2"));
    Panel2->setGeometry(0, formHeight - bottomPanelHeight, formWidth, bottomPanelHeight);

    // The navigator and the search button are the form's own children lying over the panel.
    DBNavigator1 = new TDBNavigator(this);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setDataSource(Ds_cadastro);
    // The navigator and its four movement buttons never take focus, so Tab passes only over the
    // edits and the command buttons in arrangeTabOrder.
    DBNavigator1->setFocusPolicy(Qt::NoFocus);
    for (TNavigateBtn which : {nbFirst, nbPrior, nbNext, nbLast})
        DBNavigator1->button(which)->setFocusPolicy(Qt::NoFocus);
    DBNavigator1->setGeometry(40, 312, 512, 34);
    // Raised so they lie above Panel2, which shares their parent and covers the same area.
    DBNavigator1->raise();

    bt_pesquisar = makeButton(this, QStringLiteral("bt_pesquisar"), QStringLiteral("&Pesquisar"),
                              QRect(584, 306, 90, 40));
    bt_pesquisar->raise();
}

void TFrm_cadastro::arrangeTabOrder()
{
    // The id box is last, so Tab starts at the code box, where focus lands when the form is first
    // shown.
    QWidget *const order[] = {db_cod,    DBEdit2,      DBEdit3,   DBEdit4,     bt_novo,
                              bt_editar, bt_deletar,   bt_gravar, bt_cancelar, bt_atualizar,
                              bt_sair,   bt_pesquisar, id};
    // Each widget is chained to the one before it: the 13 widgets give 12 links.
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void TFrm_cadastro::connectHandlers()
{
    OnClick(bt_novo, this, &TFrm_cadastro::bt_novoClick);
    OnClick(bt_editar, this, &TFrm_cadastro::bt_editarClick);
    OnClick(bt_deletar, this, &TFrm_cadastro::bt_deletarClick);
    OnClick(bt_gravar, this, &TFrm_cadastro::bt_gravarClick);
    OnClick(bt_cancelar, this, &TFrm_cadastro::bt_cancelarClick);
    OnClick(bt_atualizar, this, &TFrm_cadastro::bt_atualizarClick);
    OnClick(bt_sair, this, &TFrm_cadastro::bt_sairClick);
    OnClick(bt_pesquisar, this, &TFrm_cadastro::bt_pesquisarClick);
}

QString TFrm_cadastro::fieldCaption(const QString &fieldName) const
{
    // Matched regardless of case; a field with no edit on the form keeps its own name.
    for (const TDBEdit *edit : {id, db_cod, DBEdit2, DBEdit3, DBEdit4})
        if (edit->DataField().compare(fieldName, Qt::CaseInsensitive) == 0)
            return edit->accessibleName();
    return fieldName;
}

void TFrm_cadastro::unbindControls()
{
    for (TDBEdit *edit : {id, db_cod, DBEdit2, DBEdit3, DBEdit4})
        edit->setDataSource(nullptr);
    DBNavigator1->setDataSource(nullptr);
    lb_outraMesa->setDataSource(nullptr);
}

// Window behaviour ------------------------------------------------------------------------

void TFrm_cadastro::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    guarded([this] {
        // Only the first show centres the window and sets focus; a later show keeps the position
        // the user gave it.
        if (m_shownBefore)
            return;
        m_shownBefore = true;
        centreOnScreen();
        db_cod->setFocus(Qt::OtherFocusReason);
    });
}

void TFrm_cadastro::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    guarded([this] { dockPanels(); });
}

void TFrm_cadastro::dockPanels()
{
    // Run on every resize so the panels span the current width and stay at the top and bottom
    // edges; the constructor's fixed geometry uses formWidth and formHeight.
    Panel1->setGeometry(0, 0, width(), topPanelHeight);
    Panel2->setGeometry(0, height() - bottomPanelHeight, width(), bottomPanelHeight);
}

void TFrm_cadastro::centreOnScreen()
{
    // A form placed inside another widget is never moved.
    if (!isWindow())
        return;
    // Falls back to the primary screen; with no screen at all the form stays where it is.
    const QScreen *target = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!target)
        return;
    // frameGeometry includes the window frame, so the whole window, not only its contents, is
    // centred in the screen's free area.
    QRect frame = frameGeometry();
    frame.moveCenter(target->availableGeometry().center());
    move(frame.topLeft());
}

// Connection set-up ----------------------------------------------------------------------

void TFrm_cadastro::FormCreate(QObject * /*Sender*/)
{
    SetupConnection(QStringLiteral("bd_tavrelo_v2.0.0.9"));
}

void TFrm_cadastro::SetupConnection(const QString &DataBase)
{
    writeProgressLine("Connecting to SQL\r\n");
    // load() never throws: an unusable setting travels in settings.problem, and opening the
    // connection then fails with that text.
    const ConnectionSettings settings = ConnectionSettings::load();
    // The connection has no owner: it stays open until the program ends (the destructor).
    // One set up before (the set-up run again) serves nobody any more and goes.
    TADOConnection *previous = std::exchange(Conexao, new TADOConnection(settings));
    Q_Cadastro->setConnection(Conexao);
    lb_somenteLeitura->follow(Conexao);
    delete previous;
    Conexao->LoginPrompt = false;
    Conexao->setConnectionString(buildConnectionString(settings, DataBase));
    lb_outraMesa->watchThrough(*Conexao);
    // Connecting comes last, once the connection string is set and the change notice watches the
    // connection.
    Conexao->setConnected(true);
    writeProgressLine("Connected\r\n");
}

// Record commands ------------------------------------------------------------------------

void TFrm_cadastro::bt_novoClick(QObject * /*Sender*/)
{
    // The new id is one more than the id of the result's last row, e.g. a last id of 41 gives 42.
    // The largest 32-bit id is refused before the sum could overflow.
    Q_Cadastro->Open();
    Q_Cadastro->Last();
    const std::int32_t lastId = Q_Cadastroid->AsInteger();
    if (lastId == std::numeric_limits<std::int32_t>::max())
        throw Exception(
            QCoreApplication::translate("TFrm_cadastro", "Integer overflow: no id follows %1").arg(lastId));
    const std::int32_t prox = lastId + 1;
    // Append starts the new row first; the id is written into it afterwards, and the code box gets
    // focus for the rest.
    Q_Cadastro->Append();
    Q_Cadastroid->setAsInteger(prox);
    db_cod->setFocus(Qt::OtherFocusReason);
}

void TFrm_cadastro::bt_editarClick(QObject * /*Sender*/)
{
    confirmOrAbort(QStringLiteral("Deseja alterar este registro?"));
    Q_Cadastro->Edit();
}

void TFrm_cadastro::bt_deletarClick(QObject * /*Sender*/)
{
    confirmOrAbort(QStringLiteral("Deseja excluir este registro?"));
    Q_Cadastro->Delete();
}

void TFrm_cadastro::bt_gravarClick(QObject * /*Sender*/)
{
    // A conflict with another desk goes to the handler set in createDataset. If Post throws, the
    // notice stays and no success message is shown.
    Q_Cadastro->Post();
    lb_outraMesa->dismiss();
    MessageDlg(QStringLiteral("Registro salvo com sucesso!"), TMsgDlgType::mtInformation, mbOK, 0);
}

void TFrm_cadastro::bt_cancelarClick(QObject * /*Sender*/)
{
    Q_Cadastro->Cancel();
}

void TFrm_cadastro::bt_atualizarClick(QObject * /*Sender*/)
{
    // As with saving, the notice is dismissed and the message shown only when Refresh returns
    // normally.
    Q_Cadastro->Refresh();
    lb_outraMesa->dismiss();
    MessageDlg(QStringLiteral("Registro atualizado com sucesso!"), TMsgDlgType::mtInformation, mbOK, 0);
}

void TFrm_cadastro::bt_sairClick(QObject * /*Sender*/)
{
    confirmOrAbort(QStringLiteral("Deseja sair do sistema?"));
    // With an application object, ending goes through it; otherwise the form closes and the event
    // loop is told to quit only when one is running.
    if (Application) {
        Application->Terminate();
        return;
    }
    // Without an application object (a form driven on its own) closing the form ends it.
    close();
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::quit();
}

void TFrm_cadastro::bt_pesquisarClick(QObject * /*Sender*/)
{
    // The scope guard deletes the search form and clears Frm_pesquisa when the handler ends, even
    // when ShowModal throws.
    Frm_pesquisa = new TFrm_pesquisa(this);
    const auto destroySearchForm = qScopeGuard([] {
        delete Frm_pesquisa;
        Frm_pesquisa = nullptr;
    });
    Frm_pesquisa->ShowModal();
}
