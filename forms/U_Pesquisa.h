#pragma once
// The search form: looks the register up by code or home city; its grid and navigator
// show the record form's register dataset. Ctrl+F brings the keyboard back to the search
// box from anywhere on the form; the grid's column widths are kept between runs.

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class QCloseEvent;
class QKeyEvent;
class QResizeEvent;
class TDBGrid;
class TDBNavigator;

class TFrm_pesquisa : public QDialog
{
    Q_OBJECT
public:
    explicit TFrm_pesquisa(QWidget *Owner);
    ~TFrm_pesquisa() override;

    // Shows the form maximized and modal; returns when the user closes it.
    int ShowModal();

    QFrame *Panel1;
    QLabel *Label2;
    QComboBox *cb_opcao;
    QLabel *Label1;
    QLineEdit *ed_pesquisa;
    QPushButton *bt_pesquisar;
    QFrame *Panel2;
    TDBGrid *DBGrid1;
    TDBNavigator *DBNavigator1;

    void bt_pesquisarClick(QObject *Sender);

protected:
    void done(int result) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createLayout();
    void createSearchPanel();
    void createResultArea();
    void bindToRegister();
    void arrangeTabOrder();
    void addSearchBoxKey();
    void backToSearchBox();
    void dockPanels();
};

extern TFrm_pesquisa *Frm_pesquisa;
