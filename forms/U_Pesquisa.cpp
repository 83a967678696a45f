// The search form: layout, bindings and the search.

#include "U_Pesquisa.h"

#include "ADOQuery.h"
#include "Application.h"
#include "ComboAutoComplete.h"
#include "DBGrid.h"
#include "DBNavigator.h"
#include "FormLook.h"
#include "GridWidthsFile.h"
#include "ReadOnlyNotice.h"
#include "SysUtils.h"
#include "U_Cadastro.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QResizeEvent>
#include <QShortcut>
#include <algorithm>

TFrm_pesquisa *Frm_pesquisa = nullptr;

using namespace FormLook;

namespace
{

constexpr int formWidth = 767;
constexpr int formHeight = 485;
constexpr int topPanelHeight = 73;
constexpr int bottomPanelHeight = 53;

} // namespace

TFrm_pesquisa::TFrm_pesquisa(QWidget *Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("Frm_pesquisa"));
    setWindowTitle(QStringLiteral("Formulário de consulta"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setFont(tahoma(formFontPixels));
    setAutoFillBackground(true);
    // White whatever the desktop, so with dark text on it; the panels and the grid have
    // the desktop's colours.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    createLayout();
    bindToRegister();
    arrangeTabOrder();
    addSearchBoxKey();
    DBGrid1->setChosenColumnWidths(GridWidthsFile::load());
    OnClick(bt_pesquisar, this, &TFrm_pesquisa::bt_pesquisarClick);
    resize(formWidth, formHeight);
    ed_pesquisa->setFocus();
}

TFrm_pesquisa::~TFrm_pesquisa() = default;

void TFrm_pesquisa::createLayout()
{
    createSearchPanel();
    createResultArea();
    dockPanels();
}

void TFrm_pesquisa::createSearchPanel()
{
    Panel1 = makePanel(this, QStringLiteral("Panel1"));
    Label2 =
        makeLabel(Panel1, QStringLiteral("Label2"), QStringLiteral("Pesquisar por:"), QRect(8, 16, 94, 16));

    cb_opcao = new QComboBox(Panel1);
    cb_opcao->setObjectName(QStringLiteral("cb_opcao"));
    cb_opcao->setEditable(true);
    cb_opcao->addItems({QStringLiteral("codigo"), QStringLiteral("cidadeSede")});
    cb_opcao->setCurrentIndex(-1);
    cb_opcao->setFont(tahoma(largeFontPixels, true));
    cb_opcao->setGeometry(8, 43, 145, 24);
    cb_opcao->setAccessibleName(Label2->text());
    new ComboAutoComplete(cb_opcao);

    Label1 = makeLabel(Panel1, QStringLiteral("Label1"), QStringLiteral("Digite o código ou nome:"),
                       QRect(184, 16, 159, 16));

    ed_pesquisa = new QLineEdit(Panel1);
    ed_pesquisa->setObjectName(QStringLiteral("ed_pesquisa"));
    ed_pesquisa->setFont(tahoma(largeFontPixels, true));
    ed_pesquisa->setGeometry(184, 43, 329, 24);
    ed_pesquisa->setAccessibleName(Label1->text());

    bt_pesquisar = new QPushButton(QStringLiteral("&Pesquisar"), Panel1);
    bt_pesquisar->setObjectName(QStringLiteral("bt_pesquisar"));
    bt_pesquisar->setAutoDefault(false); // Enter in the search box presses nothing
    bt_pesquisar->setDefault(false);
    bt_pesquisar->setFocusPolicy(Qt::StrongFocus);
    bt_pesquisar->setGeometry(536, 27, 90, 40);
}

void TFrm_pesquisa::createResultArea()
{
    Panel2 = makePanel(this, QStringLiteral("Panel2"));

    DBGrid1 = new TDBGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setTitleFont(tahoma(formFontPixels));
    DBGrid1->setAccessibleName(QStringLiteral("Resultado da consulta"));

    DBNavigator1 = new TDBNavigator(this); // over Panel2, drawn above the grid's rows
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setFocusPolicy(Qt::NoFocus);
    DBNavigator1->setGeometry(184, 438, 372, 39);
    DBNavigator1->raise();
}

void TFrm_pesquisa::bindToRegister()
{
    if (!Frm_cadastro)
        return;
    DBGrid1->setDataSource(Frm_cadastro->Ds_cadastro);
    DBNavigator1->setDataSource(Frm_cadastro->Ds_cadastro);
    new ReadOnlyTitle(this, Frm_cadastro->Conexao);
}

void TFrm_pesquisa::arrangeTabOrder()
{
    setTabOrder(ed_pesquisa, bt_pesquisar);
    setTabOrder(bt_pesquisar, cb_opcao);
    setTabOrder(cb_opcao, DBGrid1);
}

// Ctrl+F: back to the search box, its text selected for the next search.
void TFrm_pesquisa::addSearchBoxKey()
{
    auto *key = new QShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_F), this);
    key->setObjectName(QStringLiteral("searchBoxKey"));
    key->setContext(Qt::WindowShortcut);
    connect(key, &QShortcut::activated, this, [this] { guarded([&] { backToSearchBox(); }); });
}

void TFrm_pesquisa::backToSearchBox()
{
    ed_pesquisa->setFocus(Qt::ShortcutFocusReason);
    ed_pesquisa->selectAll();
}

// The panels keep their heights at the top and bottom edges and the grid fills the
// space between; every other control keeps its place from the top-left corner.
void TFrm_pesquisa::dockPanels()
{
    const int w = width();
    const int h = height();
    Panel1->setGeometry(0, 0, w, topPanelHeight);
    Panel2->setGeometry(0, h - bottomPanelHeight, w, bottomPanelHeight);
    DBGrid1->setGeometry(0, topPanelHeight, w, std::max(0, h - topPanelHeight - bottomPanelHeight));
}

// A cell still being typed in is stored before the form closes; a value the field
// refuses is reported and the form stays open for its correction.
void TFrm_pesquisa::closeEvent(QCloseEvent *event)
{
    bool stored = false;
    guarded([&] {
        DBGrid1->storePendingEdit();
        stored = true;
    });
    if (stored)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

// However the form is closed, the grid's column widths are kept for the next run.
void TFrm_pesquisa::done(int result)
{
    guarded([&] { GridWidthsFile::save(DBGrid1->chosenColumnWidths()); });
    QDialog::done(result);
}

void TFrm_pesquisa::resizeEvent(QResizeEvent *event)
{
    guarded([&] {
        QDialog::resizeEvent(event);
        dockPanels();
    });
}

// Enter presses no button and Escape does not close the form.
void TFrm_pesquisa::keyPressEvent(QKeyEvent *event)
{
    guarded([&] {
        const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const int key = event->key();
        if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    });
}

int TFrm_pesquisa::ShowModal()
{
    setWindowState(windowState() | Qt::WindowMaximized);
    return exec();
}

// The search: the register query gets the search's SQL text and the typed value as a
// typed parameter, and is opened; what it finds is what the record form shows next.
void TFrm_pesquisa::bt_pesquisarClick(QObject * /*Sender*/)
{
    TADOQuery *query = Frm_cadastro->Q_Cadastro;
    query->Close();
    query->Parameters().Clear();
    query->SQL().Clear();
    query->SQL().Add(QStringLiteral("select *from CadastroCompanhiaAerea2"));
    switch (cb_opcao->currentIndex()) {
    case 0:
        query->SQL().Add(QStringLiteral("WHERE codigo = :cod"));
        query->Parameters().ParamByName(QStringLiteral("cod")).setValue(StrToInt(ed_pesquisa->text()));
        break;
    case 1:
        query->SQL().Add(QStringLiteral("WHERE cidadeSede = :pcidadeSede"));
        query->Parameters().ParamByName(QStringLiteral("pcidadeSede")).setValue(ed_pesquisa->text());
        break;
    default:
        break;
    }
    query->Open();
}
