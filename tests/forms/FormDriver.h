#pragma once
// Drives the record form as a user does: real clicks and keys on the real widgets, and
// the modal boxes it opens answered by pressing their buttons.

#include "ADOQuery.h"
#include "TestDatabase.h"
#include "U_Cadastro.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

// Watches for modal message boxes while it lives; each one is written down as
// "<kind>: <text>" (kind: question, notice, error or dialog) and answered with the next
// queued answer (OK once the queue is empty).
class DialogAnswerer : public QObject
{
public:
    enum Answer { Ok, No };

    DialogAnswerer();
    void queue(std::initializer_list<Answer> answers);
    // The next box is answered by `answer` (the test's own clicks or keys on it).
    void queue(std::function<void(QMessageBox *)> answer);
    const QStringList &seen() const { return m_seen; }
    QStringList takeSeen();
    QStringList captionsSeen() const { return m_captions; }

private:
    void answerOpenBox();
    void pressButton(QMessageBox *box, Answer answer);

    QTimer m_timer;
    QPointer<QWidget> m_answered;
    QList<std::function<void(QMessageBox *)>> m_answers;
    QStringList m_seen;
    QStringList m_captions;
};

// Makes the process settings point at `db`, creates the record form (its creation handler
// connects), stores it in Frm_cadastro, shows it and waits until it is active. `answerer`,
// when given, is already answering the dialogs the creation may show.
std::unique_ptr<TFrm_cadastro> showRecordForm(const TestDatabase &db, DialogAnswerer *answerer = nullptr);

// Clicks a button with the mouse.
void click(QAbstractButton *button);
// Presses Alt with the button's accelerator key in the button's window and waits until
// the button has been clicked (accelerators click after a short animation). False when
// the button was not clicked.
[[nodiscard]] bool pressAccelerator(QAbstractButton *button);
// Clicks into an edit box, moves to its end and types `text` key by key.
void typeInto(QLineEdit *edit, const QString &text);

// The register rows inserted by fillRegister(), in the order they were inserted, so that
// the last row the server returns (id 2) does not hold the highest id.
QStringList registerFixtureRows();
void fillRegister(const TestDatabase &db);

// The navigator's enabled buttons, e.g. "first prior next last", "" when none.
QString enabledNavigatorButtons(const TFrm_cadastro &form);

// The dataset's state as a word: "closed", "browse", "edit" or "insert".
QString stateName(const TADOQuery &query);
