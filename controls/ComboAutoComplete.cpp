#include "ComboAutoComplete.h"

#include "Application.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

ComboAutoComplete::ComboAutoComplete(QComboBox *combo) : QObject(combo), m_combo(combo)
{
    combo->setCompleter(nullptr);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->installEventFilter(this); // keys sent to the combo box reach its edit part directly
    combo->lineEdit()->installEventFilter(this);
    // Only typing chooses an item: the combo box's own choosing of the item whose text
    // equals the edit text, when Enter is pressed or the focus leaves, is switched off.
    disconnect(combo->lineEdit(), &QLineEdit::editingFinished, combo, nullptr);
    disconnect(combo->lineEdit(), &QLineEdit::returnPressed, combo, nullptr);
    connect(combo->lineEdit(), &QLineEdit::textEdited, this,
            [this](const QString &text) { guarded([&] { textEdited(text); }); });
}

bool ComboAutoComplete::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        m_deleting = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete ||
                     key->matches(QKeySequence::Cut);
    }
    return QObject::eventFilter(watched, event);
}

void ComboAutoComplete::textEdited(const QString &text)
{
    QLineEdit *edit = m_combo->lineEdit();
    const int index = m_deleting ? -1 : firstItemStartingWith(text);
    m_deleting = false;
    if (index < 0) {
        const int cursor = edit->cursorPosition();
        choose(-1, text);
        edit->setCursorPosition(cursor);
        return;
    }
    const QString item = m_combo->itemText(index);
    const QString completed = text + item.mid(text.size());
    choose(index, completed);
    edit->setSelection(static_cast<int>(completed.size()), -static_cast<int>(completed.size() - text.size()));
}

int ComboAutoComplete::firstItemStartingWith(const QString &prefix) const
{
    if (prefix.isEmpty())
        return -1;
    for (int i = 0; i < m_combo->count(); ++i)
        if (m_combo->itemText(i).startsWith(prefix, Qt::CaseInsensitive))
            return i;
    return -1;
}

// Choosing an item rewrites the edit text; the text the user sees is put back.
void ComboAutoComplete::choose(int index, const QString &text)
{
    m_combo->setCurrentIndex(index);
    m_combo->lineEdit()->setText(text);
}
