/*
 * Drives the record form in tests. A DialogAnswerer polls every 10 ms for the active modal
 * QMessageBox and records it as "<kind>: <text>", keeping its window title apart. It answers each
 * box once, with the next queued callback in first-in, first-out order, or with OK when the queue
 * is empty. The free helpers click buttons, press accelerators, type into edit boxes and fill the
 * register from registerFixtureRows(). Others turn the navigator and the dataset state into words
 * that tests compare.
 */
#include "FormDriver.h"

#include "DBNavigator.h"

#include <QApplication>
#include <QKeySequence>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <optional>

namespace
{

// The box's icon picks the kind. Any icon other than Question, Information or Critical, such as
// Warning or none, becomes "dialog".
QString kindOf(const QMessageBox *box)
{
    switch (box->icon()) {
    case QMessageBox::Question:
        return QStringLiteral("question");
    case QMessageBox::Information:
        return QStringLiteral("notice");
    case QMessageBox::Critical:
        return QStringLiteral("error");
    default:
        return QStringLiteral("dialog");
    }
}

// Removes every '&' and trims spaces, so a caption "&Ok " compares as "Ok".
QString withoutAccelerator(QString text)
{
    return text.remove(QLatin1Char('&')).trimmed();
}

// Prefers the box's standard Ok or No button. For boxes built with custom buttons, it falls back
// to a case-insensitive caption match against "OK" or "No". Returns null when neither is found.
QAbstractButton *buttonFor(QMessageBox *box, DialogAnswerer::Answer answer)
{
    const QMessageBox::StandardButton standard =
        answer == DialogAnswerer::Ok ? QMessageBox::Ok : QMessageBox::No;
    if (QAbstractButton *button = box->button(standard))
        return button;
    const QString caption = answer == DialogAnswerer::Ok ? QStringLiteral("OK") : QStringLiteral("No");
    for (QAbstractButton *button : box->buttons())
        if (withoutAccelerator(button->text()).compare(caption, Qt::CaseInsensitive) == 0)
            return button;
    return nullptr;
}

} // namespace

DialogAnswerer::DialogAnswerer()
{
    // A 10 ms poll lets a box opened by a blocking exec() be answered from inside that box's own
    // event loop.
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &DialogAnswerer::answerOpenBox);
    m_timer.start();
}

void DialogAnswerer::queue(std::initializer_list<Answer> answers)
{
    // Each Answer is wrapped in a callback, so both queue() overloads feed the same first-in,
    // first-out list.
    for (const Answer answer : answers)
        m_answers.append([this, answer](QMessageBox *box) { pressButton(box, answer); });
}

void DialogAnswerer::queue(std::function<void(QMessageBox *)> answer)
{
    m_answers.append(std::move(answer));
}

void DialogAnswerer::pressButton(QMessageBox *box, Answer answer)
{
    QAbstractButton *button = buttonFor(box, answer);
    // Without a matching button, the box is noted in seen() and rejected, so a test never waits
    // forever on a modal box.
    if (!button) {
        m_seen << QStringLiteral("(no button to answer with)");
        box->reject();
        return;
    }
    QTest::mouseClick(button, Qt::LeftButton);
}

QStringList DialogAnswerer::takeSeen()
{
    QStringList seen;
    // Swapping leaves m_seen empty, so the next box starts a fresh list.
    seen.swap(m_seen);
    return seen;
}

void DialogAnswerer::answerOpenBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // m_answered stops a box that is still visible after its answer from being recorded and
    // answered again on later ticks. Because it is a QPointer, it turns null once that box is
    // destroyed.
    if (!box || box == m_answered || !box->isVisible())
        return;
    m_answered = box;
    // The box is written down before its answer runs, so seen() keeps the order in which boxes
    // opened.
    m_seen << kindOf(box) + QStringLiteral(": ") + box->text();
    m_captions << box->windowTitle();
    if (m_answers.isEmpty())
        pressButton(box, Ok);
    else
        m_answers.takeFirst()(box);
}

std::unique_ptr<TFrm_cadastro> showRecordForm(const TestDatabase &db, DialogAnswerer * /*answerer*/)
{
    db.exportToEnvironment();
    auto form = std::make_unique<TFrm_cadastro>();
    Frm_cadastro = form.get();
    form->show();
    // Only warns; the form is returned even if it never became active.
    if (!QTest::qWaitForWindowActive(form.get()))
        qWarning("the record form did not become active");
    return form;
}

void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

bool pressAccelerator(QAbstractButton *button)
{
    QWidget *window = button->window();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return false;
    // For "&Gravar" this gives G, sent with Alt to the focused widget so the window's shortcut
    // handling clicks the button.
    const QKeyCombination mnemonic = QKeySequence::mnemonic(button->text())[0];
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    QTest::keyClick(target, mnemonic.key(), Qt::AltModifier);
    // The click may already have happened during keyClick; if not, it waits up to 2 s for it.
    return !clicked.isEmpty() || clicked.wait(2000);
}

void typeInto(QLineEdit *edit, const QString &text)
{
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, text);
}

QStringList registerFixtureRows()
{
    return {QStringLiteral("1|10|RIO DE JANEIRO|GALEAO|50"), QStringLiteral("5|30|BRASILIA|JK|20"),
            QStringLiteral("2|20|SAO PAULO|GUARULHOS|80")};
}

void fillRegister(const TestDatabase &db)
{
    for (const QString &row : registerFixtureRows()) {
        const QStringList values = row.split(QLatin1Char('|'));
        // Text fields are quoted and numbers left bare; "1|10|RIO DE JANEIRO|GALEAO|50" becomes
        // values (1, 10, 'RIO DE JANEIRO', 'GALEAO', 50).
        db.exec(QStringLiteral("insert into CadastroCompanhiaAerea2 values (%1, %2, '%3', '%4', %5)")
                    .arg(values[0], values[1], values[2], values[3], values[4]));
    }
}

QString enabledNavigatorButtons(const TFrm_cadastro &form)
{
    // names[which] only matches when nbFirst to nbLast have the values 0 to 3.
    static const char *const names[] = {"first", "prior", "next", "last"};
    QStringList enabled;
    for (TNavigateBtn which : {nbFirst, nbPrior, nbNext, nbLast})
        if (form.DBNavigator1->button(which)->isEnabled())
            enabled << QLatin1String(names[which]);
    return enabled.join(QLatin1Char(' '));
}

QString stateName(const TADOQuery &query)
{
    switch (query.State()) {
    case TDataSetState::dsInactive:
        return QStringLiteral("closed");
    case TDataSetState::dsBrowse:
        return QStringLiteral("browse");
    case TDataSetState::dsEdit:
        return QStringLiteral("edit");
    case TDataSetState::dsInsert:
        return QStringLiteral("insert");
    }
    // Any state not listed above gives an empty string.
    return {};
}
