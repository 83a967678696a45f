#pragma once
// The record form: the main window, one record of the airline register at a time.

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QResizeEvent;
class QShowEvent;

class TADOConnection;
class TADOQuery;
class TDataSource;
class TDBEdit;
class TDBNavigator;
class TIntegerField;
class TReadOnlyNotice;
class TRecordChangeNotice;
class TStringField;

class TFrm_cadastro : public QWidget
{
    Q_OBJECT
public:
    explicit TFrm_cadastro(QWidget *Owner = nullptr);
    ~TFrm_cadastro() override;

    // Components.
    QFrame *Panel1;
    QPushButton *bt_novo;
    QPushButton *bt_editar;
    QPushButton *bt_deletar;
    QPushButton *bt_gravar;
    QPushButton *bt_cancelar;
    QPushButton *bt_atualizar;
    QPushButton *bt_sair;
    QLabel *Label6;
    TDBEdit *id;
    QLabel *Label1;
    TDBEdit *db_cod;
    QLabel *Label2;
    TDBEdit *DBEdit2;
    QLabel *Label3;
    TDBEdit *DBEdit3;
    QLabel *Label4;
    TDBEdit *DBEdit4;
    // The one-line notice that the shown record was changed or deleted elsewhere.
    TRecordChangeNotice *lb_outraMesa;
    QFrame *Panel2;
    TDBNavigator *DBNavigator1;
    QPushButton *bt_pesquisar;
    // Shown only while the connection reads from a standby.
    TReadOnlyNotice *lb_somenteLeitura;

    // The register dataset and its connection.
    TADOConnection *Conexao = nullptr;
    TADOQuery *Q_Cadastro;
    TIntegerField *Q_Cadastroid;
    TIntegerField *Q_Cadastrocodigo;
    TStringField *Q_CadastrocidadeSede;
    TStringField *Q_CadastroaeroportoSede;
    TIntegerField *Q_CadastroquantidadeDeAvioes;
    TDataSource *Ds_cadastro;

    // Handlers.
    void FormCreate(QObject *Sender);
    void SetupConnection(const QString &DataBase);
    void bt_novoClick(QObject *Sender);
    void bt_editarClick(QObject *Sender);
    void bt_deletarClick(QObject *Sender);
    void bt_gravarClick(QObject *Sender);
    void bt_cancelarClick(QObject *Sender);
    void bt_atualizarClick(QObject *Sender);
    void bt_sairClick(QObject *Sender);
    void bt_pesquisarClick(QObject *Sender);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createDataset();
    void createLayout();
    void createCommandPanel();
    void createRecordBoxes();
    void createChangeNotice();
    void createNavigationPanel();
    void arrangeTabOrder();
    void connectHandlers();
    void dockPanels();
    void centreOnScreen();
    void unbindControls();
    QString fieldCaption(const QString &fieldName) const; // the label of the box showing it

    bool m_shownBefore = false;
};

extern TFrm_cadastro *Frm_cadastro;
