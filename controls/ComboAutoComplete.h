#pragma once
// Completion of an editable combo box while the user types: the text is completed to the
// first item that begins with what was typed (letter case ignored), keeping the typed
// letters, with the completed part selected, and that item is chosen. Deleting (Backspace,
// Delete, cut) leaves no item chosen; a text that begins no item chooses none either.
// Enter and leaving the box choose nothing: the item chosen is the one typing chose.

#include <QObject>
#include <QString>

class QComboBox;

class ComboAutoComplete : public QObject
{
    Q_OBJECT
public:
    // Completes `combo` (editable) for as long as it lives; owned by it.
    explicit ComboAutoComplete(QComboBox *combo);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textEdited(const QString &text);
    int firstItemStartingWith(const QString &prefix) const;
    void choose(int index, const QString &text);

    QComboBox *m_combo;
    bool m_deleting = false;
};
