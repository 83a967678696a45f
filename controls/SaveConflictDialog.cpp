/*
 * Builds and runs the warning box that settles a save conflict. askPostConflict picks one of two
 * shapes. For a row deleted elsewhere, it shows a fixed explanation with Save as new, Discard and
 * Keep editing. Otherwise it shows a rich-text table that fieldTable builds from each conflicting
 * field's three values, with Store mine, Use the other desk's and Keep editing. Both go through
 * ask, which maps each added button back to its choice. ask returns Keep editing when no mapped
 * button was clicked or when the box no longer exists after exec returns.
 */
#include "SaveConflictDialog.h"

#include "ModalMessageBox.h"

#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <map>

namespace
{

// An invalid or null value shows as an italic, translated "(empty)". Anything else shows as its
// string form, HTML-escaped so that a value such as "a<b" appears literally in the rich-text
// table.
QString shownValue(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("<i>%1</i>")
            .arg(QCoreApplication::translate("SaveConflictDialog", "(empty)").toHtmlEscaped());
    return value.toString().toHtmlEscaped();
}

QString cell(const QString &html, const char *tag = "td")
{
    // Each value on one line: a city name broken in two reads as two values.
    QString unbroken = html;
    // The callers have already escaped the text, so the inserted entities stay markup; for example
    // "São Paulo" becomes "São&nbsp;Paulo".
    unbroken.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
    // The tag is "th" for the header row and "td" for the value rows; the right padding is what
    // separates one column from the next.
    return QStringLiteral("<%1 align=\"left\" style=\"padding: 2px 12px 2px 0\">%2</%1>")
        .arg(QLatin1String(tag), unbroken);
}

// The conflicting fields as a table: field, as read, this desk's, the other desk's.
QString fieldTable(const PostConflict &conflict, const FieldCaption &captionOf)
{
    // The header row comes first, followed by one row per conflicting field, in the order of
    // conflict.fields.
    QString html =
        QStringLiteral("<table><tr>") +
        cell(QCoreApplication::translate("SaveConflictDialog", "Field").toHtmlEscaped(), "th") +
        cell(QCoreApplication::translate("SaveConflictDialog", "As read").toHtmlEscaped(), "th") +
        cell(QCoreApplication::translate("SaveConflictDialog", "Yours").toHtmlEscaped(), "th") +
        cell(QCoreApplication::translate("SaveConflictDialog", "Other desk's").toHtmlEscaped(), "th") +
        QStringLiteral("</tr>");
    for (const ConflictingField &field : conflict.fields) {
        // When there is no caption function, or it returns an empty caption, the raw field name is
        // shown instead.
        const QString caption = captionOf ? captionOf(field.fieldName) : QString();
        html += QStringLiteral("<tr>") +
                cell(QStringLiteral("<b>%1</b>")
                         .arg((caption.isEmpty() ? field.fieldName : caption).toHtmlEscaped())) +
                cell(shownValue(field.asRead)) + cell(shownValue(field.mine)) +
                cell(shownValue(field.theirs)) + QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// One button of the box: the answer it stands for, its label, and the role QMessageBox uses to
// place it.
struct Choice {
    PostConflictChoice choice;
    QString text;
    QMessageBox::ButtonRole role;
};

PostConflictChoice ask(const QString &caption, const QString &text, const QString &details,
                       const std::vector<Choice> &choices)
{
    // On the heap with a guard: the owner may be destroyed while the dialog is shown.
    QPointer<QMessageBox> box =
        new QMessageBox(QMessageBox::Warning, caption, text, QMessageBox::NoButton, activeOwnerWindow());
    box->setObjectName(QStringLiteral("SaveConflictDialog"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(details);
    // Application-modal, so no other window of the program takes input while the conflict is open.
    box->setWindowModality(Qt::ApplicationModal);
    // QMessageBox only reports which button was clicked, so each button is mapped back to its
    // choice here.
    std::map<QAbstractButton *, PostConflictChoice> answers;
    QPushButton *keepEditing = nullptr;
    for (const Choice &choice : choices) {
        QPushButton *button = box->addButton(choice.text, choice.role);
        answers[button] = choice.choice;
        if (choice.choice == PostConflictChoice::KeepEditing)
            keepEditing = button;
    }
    // Both callers pass a Keep editing choice, so Enter and Escape both leave the record unsaved
    // and the form as it is.
    box->setDefaultButton(keepEditing);
    box->setEscapeButton(keepEditing);
    box->exec();
    PostConflictChoice answer = PostConflictChoice::KeepEditing;
    // A null guard means the box was deleted along with its owner during exec; the answer then
    // stays Keep editing.
    if (box) {
        const auto found = answers.find(box->clickedButton());
        if (found != answers.end())
            answer = found->second;
        // The box is deleted explicitly because it has a parent and would otherwise live until
        // that owner is destroyed.
        delete box.data();
    }
    return answer;
}

} // namespace

// A row deleted elsewhere has no values to compare, so its box explains the choices in text
// instead of showing a table.
PostConflictChoice askPostConflict(const PostConflict &conflict, const FieldCaption &captionOf)
{
    // This is the last button in both variants, and its RejectRole marks it as the answer that
    // changes nothing.
    const Choice keepEditing{PostConflictChoice::KeepEditing,
                             QCoreApplication::translate("SaveConflictDialog", "Keep editing"),
                             QMessageBox::RejectRole};
    if (conflict.rowGone)
        return ask(
            QCoreApplication::translate("SaveConflictDialog", "Record deleted at another desk"),
            QCoreApplication::translate("SaveConflictDialog",
                                        "Another desk deleted this record while you were editing it."),
            QCoreApplication::translate(
                "SaveConflictDialog",
                "Your values are still in the form. Save them as a new record under the same id, "
                "or discard them."),
            {{PostConflictChoice::StoreAsNew,
              QCoreApplication::translate("SaveConflictDialog", "Save as new"), QMessageBox::AcceptRole},
             {PostConflictChoice::Discard, QCoreApplication::translate("SaveConflictDialog", "Discard"),
              QMessageBox::DestructiveRole},
             keepEditing});
    // For a changed row, the field table goes into the informative text, below the fixed sentence.
    return ask(
        QCoreApplication::translate("SaveConflictDialog", "Record changed at another desk"),
        QCoreApplication::translate(
            "SaveConflictDialog",
            "Another desk changed this record while you were editing it. These fields differ:"),
        fieldTable(conflict, captionOf),
        {{PostConflictChoice::StoreMine, QCoreApplication::translate("SaveConflictDialog", "Store mine"),
          QMessageBox::AcceptRole},
         {PostConflictChoice::TakeTheirs,
          QCoreApplication::translate("SaveConflictDialog", "Use the other desk's"), QMessageBox::ActionRole},
         keepEditing});
}
